// UNIQUE and PRIMARY KEY constraints: the columns whose values must not
// repeat, and the unique index that enforces them. Reference 2 is the table
// (named when the constraints are attached to it), reference 3 the index;
// reference 1 is unused.
#pragma once

#include "engine/storage/definitions/ZYRConstraintDef.h"

namespace kv::engine {

class TZYRConstraintDefUnique : public TZYRConstraintDef {
 public:
  TZYRConstraintDefUnique() : TZYRConstraintDef(ctUnique) {}
  // Copies the references and the columns.
  void Assign(const TZYRMetaObjectDef& Source) override;
  // Meta object, the three reference ids, the three names (int32 size N =
  // length + 1 and N bytes: uint8 length and the characters), int32 column
  // count and per column int32 field id and the name in the same form.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) const override;
  void Validate() const override;

  const std::string& GetTableName() const { return FReferences[1].Name; }
  void SetTableName(std::string_view Name) { SetReference(1, Name, FReferences[1].ObjectID); }
  const std::string& GetIndexName() const { return FReferences[2].Name; }
  int32_t GetIndexID() const { return FReferences[2].ObjectID; }
  void SetIndex(std::string_view Name, int32_t IndexID = 0) { SetReference(2, Name, IndexID); }
  TZYRConstraintColumns& GetColumns() { return FColumns; }
  const TZYRConstraintColumns& GetColumns() const { return FColumns; }

 protected:
  explicit TZYRConstraintDefUnique(TZYRConstraintType Kind) : TZYRConstraintDef(Kind) {}

 private:
  TZYRConstraintColumns FColumns;  // the key columns
};

// PRIMARY KEY: a UNIQUE constraint enforced by the table's primary index.
class TZYRConstraintDefPrimary : public TZYRConstraintDefUnique {
 public:
  TZYRConstraintDefPrimary() : TZYRConstraintDefUnique(ctPrimaryKey) {}
};

}  // namespace kv::engine
