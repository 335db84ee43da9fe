/*
 * Copies, checks and streams the two sides of a foreign key, which share one implementation and
 * one stream form. That form writes its two references itself, each name followed by its id,
 * instead of using the base class's block of three, and ends with the settings and the column
 * list.
 */
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

// Column names are stored as an int32 length and the characters, without the extra length byte.
constexpr bool SizedNames = false;
constexpr TConstraintColumnCodes ColumnsWrite{11414, {11415, 11416, 11417}};
constexpr TConstraintColumnCodes ColumnsRead{11404, {11405, 11406, 11407}};

// A stored setting outside its values would be applied as something else.
uint8_t ReadSetting(os::TStream& Stream, int32_t Code, uint8_t Last, const char* What) {
  const uint8_t v = ReadStreamU8(Stream, Code);
  // Last is itself allowed: with fkaLast = 4, a stored 4 is NO ACTION and a 5 raises an error
  // under the setting's own code.
  if (v > Last) throw EZYRException::CreateFmt(Code, "Invalid foreign key %s %d in stream", What, v);
  return v;
}

}  // namespace

void TZYRConstraintDefForeignKeyAction::Assign(const TZYRMetaObjectDef& Source) {
  TZYRConstraintDef::Assign(Source);
  auto* s = dynamic_cast<const TZYRConstraintDefForeignKeyAction*>(&Source);
  // The key and its action constraint both pass this cast, so either can be copied from the other;
  // the kind of the target does not change.
  if (s == nullptr || s == this) return;
  FColumns = s->FColumns;
  FOnDelete = s->FOnDelete;
  FOnUpdate = s->FOnUpdate;
  FMatch = s->FMatch;
}

void TZYRConstraintDefForeignKeyAction::LoadFromStream(os::TStream& Stream) {
  TZYRConstraintDef::LoadFromStream(Stream);
  // Indexes 0 and 1 are references 1 and 2. Reference 3 has no place in this form and is left
  // untouched by loading.
  FReferences[0].Name = ReadStreamText32(Stream, 11398, 11399, MaxObjectNameLength);
  FReferences[0].ObjectID = ReadStreamI32(Stream, 11400);
  FReferences[1].Name = ReadStreamText32(Stream, 11439, 11440, MaxObjectNameLength);
  FReferences[1].ObjectID = ReadStreamI32(Stream, 11441);
  FOnDelete = TZYRForeignKeyAction(ReadSetting(Stream, 11402, fkaLast, "ON DELETE action"));
  FOnUpdate = TZYRForeignKeyAction(ReadSetting(Stream, 11403, fkaLast, "ON UPDATE action"));
  // MATCH comes after both actions although its code is the lowest of the three; SaveToStream
  // keeps the same order.
  FMatch = TZYRForeignKeyMatch(ReadSetting(Stream, 11401, fkmLast, "match type"));
  ReadColumns(Stream, FColumns, SizedNames, ColumnsRead);
}

void TZYRConstraintDefForeignKeyAction::SaveToStream(os::TStream& Stream) const {
  TZYRConstraintDef::SaveToStream(Stream);
  WriteStreamText32(Stream, FReferences[0].Name, 11408, 11409);
  WriteStreamI32(Stream, FReferences[0].ObjectID, 11410);
  WriteStreamText32(Stream, FReferences[1].Name, 11436, 11437);
  WriteStreamI32(Stream, FReferences[1].ObjectID, 11438);
  WriteStreamU8(Stream, FOnDelete, 11412);
  WriteStreamU8(Stream, FOnUpdate, 11413);
  WriteStreamU8(Stream, FMatch, 11411);
  WriteColumns(Stream, FColumns, SizedNames, ColumnsWrite);
}

// The base class checks only the reference names, so the columns need their own pass.
void TZYRConstraintDefForeignKeyAction::Validate() const {
  TZYRConstraintDef::Validate();
  FColumns.Validate();
}

}  // namespace kv::engine
