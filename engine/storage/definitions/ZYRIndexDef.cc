/*
 * Holds, copies and streams the definition of one index with its ordered key columns. Each column
 * is a separate heap object, and SetColumnCount is where they are created, so every position
 * within the count has one. Assign and LoadFromStream set the count first and then fill the
 * columns in place. Loading checks the kind, root page and column count before it allocates
 * columns.
 */
#include "engine/storage/definitions/ZYRIndexDef.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

// Smallest column stream: an empty name and the two flags.
constexpr int64_t MinColumnStreamSize = 3;

}  // namespace

void TZYRIndexColumn::SetFieldName(std::string_view Name) {
  // The check comes first, so a rejected name leaves the old one in place.
  CheckObjectName(Name, "index column");
  FFieldName = Name;
}

void TZYRIndexColumn::Assign(const TZYRIndexColumn& Source) {
  FFieldName = Source.FFieldName;
  FDescending = Source.FDescending;
  FCaseInsensitive = Source.FCaseInsensitive;
}

void TZYRIndexColumn::LoadFromStream(os::TStream& Stream) {
  FFieldName = ReadStreamText8(Stream, 10358, 10359);
  FDescending = ReadStreamBool(Stream, 10360);
  FCaseInsensitive = ReadStreamBool(Stream, 10361);
}

void TZYRIndexColumn::SaveToStream(os::TStream& Stream) const {
  WriteStreamText8(Stream, FFieldName, 10354, 10355);
  WriteStreamBool(Stream, FDescending, 10356);
  WriteStreamBool(Stream, FCaseInsensitive, 10357);
}

void TZYRIndexDef::Assign(const TZYRMetaObjectDef& Source) {
  TZYRMetaObjectDef::Assign(Source);
  auto* s = dynamic_cast<const TZYRIndexDef*>(&Source);
  if (s == nullptr || s == this) return;
  FIndexKind = s->FIndexKind;
  FUnique = s->FUnique;
  FPrimary = s->FPrimary;
  FRootPage = s->FRootPage;
  FTemporary = s->FTemporary;
  // Makes both lists equally long, so the loop below can index the source with the same positions.
  SetColumnCount(s->GetColumnCount());
  for (int32_t i = 0; i < GetColumnCount(); ++i) FColumns[size_t(i)]->Assign(*s->FColumns[size_t(i)]);
}

void TZYRIndexDef::LoadFromStream(os::TStream& Stream) {
  TZYRMetaObjectDef::LoadFromStream(Stream);
  // The flag is not part of the stream, so an object that is reused must have it reset.
  FTemporary = false;
  FIndexKind = ReadStreamU8(Stream, 10349);
  if (FIndexKind != BTreeIndexKind)
    throw EZYRException::CreateFmt(10349, "Unknown index kind %d of index '%s' in stream", FIndexKind, GetName());
  FUnique = ReadStreamBool(Stream, 10350);
  FPrimary = ReadStreamBool(Stream, 10351);
  // The count is judged only after the root page behind it has been read, so its position is kept
  // for the message. With 30 bytes then left, at most 10 columns of 3 bytes fit.
  const int64_t countAt = Stream.Position();
  const int32_t count = ReadStreamI32(Stream, 10352);
  FRootPage = ReadStreamI32(Stream, 10353);
  // The value -1 is valid and means a tree without pages.
  if (FRootPage < -1)
    throw EZYRException::CreateFmt(10353, "Invalid root page %d of index '%s' in stream", FRootPage, GetName());
  // The columns must be there before the list is sized for them.
  if (count < 0 || count > (Stream.Size() - Stream.Position()) / MinColumnStreamSize)
    throw EZYRException::CreateFmt(10352, "Invalid column count %d of index '%s' in stream at position %d", count,
                                   GetName(), countAt);
  // Dropping to zero first replaces all column objects, so references obtained earlier from
  // GetColumn are no longer valid.
  SetColumnCount(0);
  SetColumnCount(count);
  for (auto& column : FColumns) column->LoadFromStream(Stream);
}

void TZYRIndexDef::SaveToStream(os::TStream& Stream) const {
  TZYRMetaObjectDef::SaveToStream(Stream);
  WriteStreamU8(Stream, FIndexKind, 10344);
  WriteStreamBool(Stream, FUnique, 10345);
  WriteStreamBool(Stream, FPrimary, 10346);
  WriteStreamI32(Stream, GetColumnCount(), 10347);
  WriteStreamI32(Stream, FRootPage, 10348);
  for (const auto& column : FColumns) column->SaveToStream(Stream);
}

void TZYRIndexDef::Validate() const {
  TZYRMetaObjectDef::Validate();
  // Names that came in through LoadFromStream did not pass SetFieldName's check.
  for (const auto& column : FColumns) CheckObjectName(column->GetFieldName(), "index column");
}

TZYRIndexColumn& TZYRIndexDef::GetColumn(int32_t N) {
  if (N < 0 || N >= GetColumnCount()) throw ERangeError();
  return *FColumns[size_t(N)];
}

const TZYRIndexColumn& TZYRIndexDef::GetColumn(int32_t N) const {
  if (N < 0 || N >= GetColumnCount()) throw ERangeError();
  return *FColumns[size_t(N)];
}

void TZYRIndexDef::SetColumnCount(int32_t N) {
  if (N < 0) throw ERangeError();
  // Growing adds null pointers that the loop then fills: going from 2 to 4 keeps columns 0 and 1
  // and creates 2 and 3. Kept columns do not move, so references to them stay valid.
  FColumns.resize(size_t(N));
  for (auto& column : FColumns)
    if (!column) column = std::make_unique<TZYRIndexColumn>();
}

}  // namespace kv::engine
