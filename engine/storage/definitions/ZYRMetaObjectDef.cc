/*
 * Copies, streams and checks the name and object id that a definition starts with.
 * TZYRSequenceDef, for one, calls these methods first and then handles its own data, so the name
 * and id stay at the front of its stream.
 */
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

#include <algorithm>

#include "common/Collation.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

void CheckObjectName(std::string_view Name, std::string_view What, int32_t MaxLength) {
  if (Name.size() > static_cast<size_t>(MaxLength))
    throw EZYRException::CreateFmt(10239, "Error - %s '%s' is %d characters long, at most %d are allowed",
                                   What, Name, static_cast<int64_t>(Name.size()), MaxLength);
}

bool SameObjectName(std::string_view A, std::string_view B) { return CollateEqualUtf8(A, B, true); }

std::string_view CutObjectName(std::string_view Name, int32_t MaxLength) {
  // A negative MaxLength counts as 0. Cutting the bytes 61 C3 A9 to 2 finds the continuation byte
  // A9 at position 2, backs off to C3 at position 1 and keeps only 61.
  size_t n = std::min<size_t>(Name.size(), size_t(std::max(MaxLength, 0)));
  // Back off to the start of a UTF-8 sequence when the cut falls inside one.
  if (n < Name.size())
    while (n > 0 && (uint8_t(Name[n]) & 0xC0) == 0x80) --n;
  return Name.substr(0, n);
}

void TZYRMetaObjectDef::Assign(const TZYRMetaObjectDef& Source) {
  FName = Source.FName;
  FObjectID = Source.FObjectID;
}

void TZYRMetaObjectDef::LoadFromStream(os::TStream& Stream) {
  FName = ReadStreamText8(Stream, 10166, 10167);
  FObjectID = ReadStreamI32(Stream, 10169);
}

void TZYRMetaObjectDef::SaveToStream(os::TStream& Stream) const {
  // Validate is virtual, so a descendant's own checks run here too.
  Validate();  // the whole definition, before its first byte
  WriteStreamText8(Stream, FName, 10164, 10165);
  WriteStreamI32(Stream, FObjectID, 10168);
}

void TZYRMetaObjectDef::Validate() const { CheckObjectName(FName, "name"); }

void TZYRMetaObjectDef::SetName(std::string_view Name) {
  CheckObjectName(Name, "name");
  FName = Name;
}

}  // namespace kv::engine
