/*
 * Gives constraints their common copying and checking, and streams the two parts they share: a
 * block of three references and a column list. Derived classes call the stream helpers after their
 * base part and in the same order for loading and saving, since nothing in the stream marks where
 * a part begins. Add and SetReference check a name before storing it, while the readers fill the
 * fields directly within the limits of the stream form, so Validate goes over the stored names
 * again.
 */
#include "engine/storage/definitions/ZYRConstraintDef.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

// A name stored as its size N = length + 1 (uint8 or int32), then N bytes:
// uint8 length and the characters.
void WriteSizedName(os::TStream& Stream, std::string_view Name, bool Size32, int32_t SizeCode,
                    int32_t BytesCode) {
  // The length byte caps a name at 255 bytes. N counts that byte too, so a 255-byte name has N =
  // 256, which fits the int32 size but not the uint8 one; there the limit is 254.
  if (Name.size() > UINT8_MAX || (!Size32 && Name.size() + 1 > UINT8_MAX)) throw ERangeError();
  const int32_t size = static_cast<int32_t>(Name.size()) + 1;
  if (Size32)
    WriteStreamI32(Stream, size, SizeCode);
  else
    WriteStreamU8(Stream, static_cast<uint8_t>(size), SizeCode);
  WriteStreamText8(Stream, Name, BytesCode, BytesCode);
}

std::string ReadSizedName(os::TStream& Stream, bool Size32, int32_t SizeCode, int32_t BytesCode) {
  const int64_t at = Stream.Position();
  const int32_t size = Size32 ? ReadStreamI32(Stream, SizeCode) : ReadStreamU8(Stream, SizeCode);
  // N runs from 1, an empty name's lone length byte, to 256.
  if (size < 1 || size > UINT8_MAX + 1)
    throw EZYRException::CreateFmt(SizeCode, "Invalid name size %d in stream at position %d", size, at);
  CheckStreamBytesLeft(Stream, size, BytesCode);
  std::string name = ReadStreamText8(Stream, BytesCode, BytesCode);
  // The length is stored twice and both must agree: "abc" has N = 4 and a length byte of 3.
  if (static_cast<int32_t>(name.size()) != size - 1)
    throw EZYRException::CreateFmt(BytesCode, "Invalid name length %d for a size of %d in stream at position %d",
                                   static_cast<int64_t>(name.size()), size, at);
  return name;
}

// Smallest column streams: an id and an empty name (sized: size 1 and the length byte).
constexpr int64_t MinColumnSize(bool Sized) { return Sized ? 9 : 8; }

}  // namespace

const TZYRConstraintColumn& TZYRConstraintColumns::GetColumn(int32_t N) const {
  if (N < 0 || N >= GetCount()) throw ERangeError();
  return FItems[size_t(N)];
}

// The check comes before the append, so a refused name leaves the list unchanged. A repeated name
// is appended as a further column.
void TZYRConstraintColumns::Add(std::string_view FieldName, int32_t FieldID) {
  CheckObjectName(FieldName, "constraint column");
  FItems.push_back({std::string(FieldName), FieldID});
}

void TZYRConstraintColumns::SetFieldID(int32_t N, int32_t FieldID) {
  if (N < 0 || N >= GetCount()) throw ERangeError();
  FItems[size_t(N)].FieldID = FieldID;
}

// Needed for columns that came from ReadColumns, which bypasses Add.
void TZYRConstraintColumns::Validate() const {
  for (const auto& c : FItems) CheckObjectName(c.FieldName, "constraint column");
}

// Any constraint kind can be the source, and this object keeps its own kind. Names are copied
// without a length check, so a 255-byte name taken from a UNIQUE constraint into a NOT NULL one is
// refused only by Validate.
void TZYRConstraintDef::Assign(const TZYRMetaObjectDef& Source) {
  TZYRMetaObjectDef::Assign(Source);
  if (auto* s = dynamic_cast<const TZYRConstraintDef*>(&Source)) FReferences = s->FReferences;
}

void TZYRConstraintDef::Validate() const {
  TZYRMetaObjectDef::Validate();
  for (const auto& r : FReferences) CheckObjectName(r.Name, "reference", MaxReferenceNameLength());
}

const TZYRObjectReference& TZYRConstraintDef::GetReference(int I) const {
  if (I < 0 || I >= ReferenceCount) throw ERangeError();
  return FReferences[size_t(I)];
}

void TZYRConstraintDef::SetReference(int I, std::string_view Name, int32_t ObjectID) {
  if (I < 0 || I >= ReferenceCount) throw ERangeError();
  CheckObjectName(Name, "reference", MaxReferenceNameLength());
  // The new value is built in full before it is assigned, so Name may be a view of the very name
  // it replaces.
  FReferences[size_t(I)] = {std::string(Name), ObjectID};
}

void TZYRConstraintDef::WriteReferences(os::TStream& Stream, bool Size32, const TConstraintReferenceCodes& Codes) const {
  // The kinds of this form do not use reference 1; the format keeps its
  // place, which is always written empty with id 0.
  const TZYRObjectReference unused;
  // Reference 1 is index 0 here. Its place is filled with id 0, then N = 1 and a zero length byte,
  // whatever FReferences[0] holds.
  const TZYRObjectReference* refs[ReferenceCount] = {&unused, &FReferences[1], &FReferences[2]};
  // All three ids precede the first name; ReadReferences depends on this grouping.
  for (int i = 0; i < ReferenceCount; ++i) WriteStreamI32(Stream, refs[i]->ObjectID, Codes.Id[i]);
  for (int i = 0; i < ReferenceCount; ++i)
    WriteSizedName(Stream, refs[i]->Name, Size32, Codes.NameSize[i], Codes.NameBytes[i]);
}

// Reference 1 is kept as read, but WriteReferences does not write it back. An error part way
// leaves the references read so far in place.
void TZYRConstraintDef::ReadReferences(os::TStream& Stream, bool Size32, const TConstraintReferenceCodes& Codes) {
  for (int i = 0; i < ReferenceCount; ++i) FReferences[size_t(i)].ObjectID = ReadStreamI32(Stream, Codes.Id[i]);
  for (int i = 0; i < ReferenceCount; ++i)
    FReferences[size_t(i)].Name = ReadSizedName(Stream, Size32, Codes.NameSize[i], Codes.NameBytes[i]);
}

void TZYRConstraintDef::WriteColumns(os::TStream& Stream, const TZYRConstraintColumns& Columns, bool Sized,
                                     const TConstraintColumnCodes& Codes) {
  WriteStreamI32(Stream, Columns.GetCount(), Codes.Count);
  for (const auto& c : Columns.FItems) {
    WriteStreamI32(Stream, c.FieldID, Codes.Element[0]);
    if (Sized)
      WriteSizedName(Stream, c.FieldName, true, Codes.Element[1], Codes.Element[2]);
    else
      WriteStreamText32(Stream, c.FieldName, Codes.Element[1], Codes.Element[2]);
  }
}

void TZYRConstraintDef::ReadColumns(os::TStream& Stream, TZYRConstraintColumns& Columns, bool Sized,
                                    const TConstraintColumnCodes& Codes) {
  // Taken before the count is read, so that the error gives the position of the count itself. With
  // 20 bytes left after it, sized columns of at least 9 bytes allow a count of 2, and 3 is
  // refused.
  const int64_t at = Stream.Position();
  const int32_t count = ReadStreamI32(Stream, Codes.Count);
  // Every column takes bytes of the stream, so a count beyond them is damage.
  if (count < 0 || count > (Stream.Size() - Stream.Position()) / MinColumnSize(Sized))
    throw EZYRException::CreateFmt(Codes.Count, "Invalid column count %d in stream at position %d", count, at);
  // Cleared only once the count is accepted: a bad count keeps the old columns, a later error
  // leaves those read so far. The check also bounds the memory reserved next.
  Columns.Clear();
  Columns.FItems.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    TZYRConstraintColumn c;
    c.FieldID = ReadStreamI32(Stream, Codes.Element[0]);
    c.FieldName = Sized ? ReadSizedName(Stream, true, Codes.Element[1], Codes.Element[2])
                        : ReadStreamText32(Stream, Codes.Element[1], Codes.Element[2], MaxObjectNameLength);
    Columns.FItems.push_back(std::move(c));
  }
}

}  // namespace kv::engine
