// TZYRMetaObjectDef: the common base of every schema definition (fields,
// indexes, sequences, constraints): a name and an object id, and the meta
// object stream that begins every definition stream.
//
// Invariants every definition keeps: a name never holds more bytes than its
// stream form can carry (longer names are refused, never cut), and
// SaveToStream validates the whole definition before it writes the first
// byte, so a refused definition leaves no half-written stream behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/Stream.h"

namespace kv::engine {

// Longest name (in bytes) a definition or reference may hold.
constexpr int32_t MaxObjectNameLength = 255;
// Object id of a definition that has not been numbered yet.
constexpr int32_t NoObjectID = -1;

// Raises 10239 when Name holds more than MaxLength bytes; What says whose name it is.
void CheckObjectName(std::string_view Name, std::string_view What, int32_t MaxLength = MaxObjectNameLength);
// Schema names compare without regard to case.
bool SameObjectName(std::string_view A, std::string_view B);
// Name cut to at most MaxLength bytes, never inside a UTF-8 sequence.
std::string_view CutObjectName(std::string_view Name, int32_t MaxLength = MaxObjectNameLength);

class TZYRMetaObjectDef {
 public:
  TZYRMetaObjectDef() = default;
  TZYRMetaObjectDef(const TZYRMetaObjectDef&) = delete;
  TZYRMetaObjectDef& operator=(const TZYRMetaObjectDef&) = delete;
  virtual ~TZYRMetaObjectDef() = default;

  // Virtual operations, in this order. Assign copies name and object id;
  // descendants copy their own data when Source is of their class.
  virtual void Assign(const TZYRMetaObjectDef& Source);
  // Meta object stream: uint8 name length, the name, int32 object id.
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream) const;

  // Raises the error of the first value the stream form cannot hold.
  virtual void Validate() const;

  const std::string& GetName() const { return FName; }
  // Raises 10239 for a name longer than MaxObjectNameLength.
  void SetName(std::string_view Name);
  int32_t GetObjectID() const { return FObjectID; }
  void SetObjectID(int32_t ObjectID) { FObjectID = ObjectID; }

 private:
  std::string FName;             // the object's name, at most MaxObjectNameLength bytes
  int32_t FObjectID = NoObjectID;  // from the database's id sequence
};

}  // namespace kv::engine
