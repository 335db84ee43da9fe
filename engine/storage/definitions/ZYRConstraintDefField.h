// Constraints on one field: NOT NULL, and CHECK with a lower and an upper
// bound. Reference 2 is the table, reference 3 the field (its id looked up
// from the name when the constraint is attached); reference 1 is unused.
// Their stream stores each reference name with a one-byte size, so these
// names hold at most 254 bytes.
#pragma once

#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/definitions/ZYRConstraintDef.h"

namespace kv::engine {

// The constraint of one field of one table: the common part of NOT NULL and CHECK.
class TZYRFieldConstraintDef : public TZYRConstraintDef {
 public:
  // Longest reference name: the size byte counts the length byte too.
  static constexpr int32_t MaxNameLength = MaxObjectNameLength - 1;

  const std::string& GetTableName() const { return FReferences[1].Name; }
  void SetTableName(std::string_view Name) { SetReference(1, Name, FReferences[1].ObjectID); }
  const std::string& GetFieldName() const { return FReferences[2].Name; }
  int32_t GetFieldID() const { return FReferences[2].ObjectID; }
  void SetField(std::string_view Name, int32_t FieldID = 0) { SetReference(2, Name, FieldID); }

 protected:
  using TZYRConstraintDef::TZYRConstraintDef;
  int32_t MaxReferenceNameLength() const override { return MaxNameLength; }
};

class TZYRConstraintDefNotNull : public TZYRFieldConstraintDef {
 public:
  TZYRConstraintDefNotNull() : TZYRFieldConstraintDef(ctNotNull) {}
  // Meta object, the three reference ids, the three names.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) const override;
};

class TZYRConstraintDefCheck : public TZYRFieldConstraintDef {
 public:
  TZYRConstraintDefCheck() : TZYRFieldConstraintDef(ctCheck) {}
  // Copies the references and both bounds.
  void Assign(const TZYRMetaObjectDef& Source) override;
  // As NOT NULL (with codes of its own), then the minimum and the maximum as value streams.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) const override;

  // Null: no bound.
  TZYRVariant& GetMinValue() { return FMinValue; }
  const TZYRVariant& GetMinValue() const { return FMinValue; }
  TZYRVariant& GetMaxValue() { return FMaxValue; }
  const TZYRVariant& GetMaxValue() const { return FMaxValue; }

 private:
  TZYRVariant FMinValue;  // lower bound, null for none
  TZYRVariant FMaxValue;  // upper bound, null for none
};

}  // namespace kv::engine
