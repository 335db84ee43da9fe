// TZYRConstraintDef: the common base of a table's constraint definitions. A
// constraint refers to other schema objects by name and object id (up to
// three references, their meaning set by the kind) and many also list the
// columns they cover. The six kinds are ZYRConstraintDefField.h (NOT NULL,
// CHECK), ZYRConstraintDefUnique.h (UNIQUE, PRIMARY KEY) and
// ZYRConstraintDefForeignKey.h (FOREIGN KEY and its action in the
// referenced table).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine {

// Kind of a constraint; stored in front of every constraint in a collection stream.
enum TZYRConstraintType : uint8_t {
  ctPrimaryKey = 0,
  ctForeignKey = 1,
  ctUnique = 2,
  ctNotNull = 3,
  ctCheck = 4,
  ctForeignKeyAction = 5
};

// A schema object named by a constraint. An unused reference is empty with id 0.
struct TZYRObjectReference {
  std::string Name;
  int32_t ObjectID = 0;
};

// One column of a constraint: the field's name and, once looked up, its id.
struct TZYRConstraintColumn {
  std::string FieldName;
  int32_t FieldID = NoObjectID;
};

// The column list of a UNIQUE, PRIMARY KEY or foreign-key constraint.
class TZYRConstraintColumns {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  // A position outside the list raises the platform range error.
  const TZYRConstraintColumn& GetColumn(int32_t N) const;
  // Raises 10239 for a name longer than MaxObjectNameLength.
  void Add(std::string_view FieldName, int32_t FieldID = NoObjectID);
  void SetFieldID(int32_t N, int32_t FieldID);
  void Clear() { FItems.clear(); }
  void Validate() const;

 private:
  friend class TZYRConstraintDef;
  std::vector<TZYRConstraintColumn> FItems;  // in key order
};

// Native codes of the three-reference stream form: the three ids, then each
// name as its size N = length + 1 and N bytes (uint8 length and the characters).
struct TConstraintReferenceCodes {
  int32_t Id[3];
  int32_t NameSize[3];
  int32_t NameBytes[3];
};

// Native codes of a column list's stream form: the count, then per column three elements.
struct TConstraintColumnCodes {
  int32_t Count;
  int32_t Element[3];
};

class TZYRConstraintDef : public TZYRMetaObjectDef {
 public:
  static constexpr int ReferenceCount = 3;

  TZYRConstraintType GetKind() const { return FKind; }

  // Copies name, object id and the references; descendants copy the rest.
  void Assign(const TZYRMetaObjectDef& Source) override;
  void Validate() const override;

  // I from 0 to 2; outside raises the platform range error.
  const TZYRObjectReference& GetReference(int I) const;
  // Raises 10239 for a name longer than this kind's stream can carry.
  void SetReference(int I, std::string_view Name, int32_t ObjectID);

 protected:
  explicit TZYRConstraintDef(TZYRConstraintType Kind) : FKind(Kind) {}

  // Longest reference name this kind's stream can carry.
  virtual int32_t MaxReferenceNameLength() const { return MaxObjectNameLength; }

  // The three-reference form, with a uint8 or an int32 size N; reference 1,
  // unused by the kinds of this form, is written empty with id 0.
  void WriteReferences(os::TStream& Stream, bool Size32, const TConstraintReferenceCodes& Codes) const;
  void ReadReferences(os::TStream& Stream, bool Size32, const TConstraintReferenceCodes& Codes);

  // Each column as int32 field id, then its name as int32 N = length + 1 and
  // N bytes (uint8 length and the characters) when Sized, else as int32 L and L characters.
  static void WriteColumns(os::TStream& Stream, const TZYRConstraintColumns& Columns, bool Sized,
                           const TConstraintColumnCodes& Codes);
  static void ReadColumns(os::TStream& Stream, TZYRConstraintColumns& Columns, bool Sized,
                          const TConstraintColumnCodes& Codes);

  std::array<TZYRObjectReference, ReferenceCount> FReferences;  // meaning set by the kind

 private:
  TZYRConstraintType FKind;  // fixed by the class
};

}  // namespace kv::engine
