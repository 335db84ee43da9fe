// Foreign keys. A FOREIGN KEY of a table names the referenced table and the
// action constraint created for it there; the action constraint (kept by
// the referenced table) names the referencing table and the key, so that
// deletes and updates of referenced rows can be tested or propagated. Both
// list the key's columns in the referencing table and its ON DELETE, ON
// UPDATE and MATCH settings.
#pragma once

#include "engine/storage/definitions/ZYRConstraintDef.h"

namespace kv::engine {

// ON DELETE and ON UPDATE.
enum TZYRForeignKeyAction : uint8_t {
  fkaNotSpecified = 0,
  fkaCascade = 1,
  fkaSetNull = 2,
  fkaSetDefault = 3,
  fkaNoAction = 4,
  fkaLast = fkaNoAction
};

// MATCH; not specified means simple matching.
enum TZYRForeignKeyMatch : uint8_t { fkmNotSpecified = 0, fkmFull = 1, fkmPartial = 2, fkmLast = fkmPartial };

// The reverse side of a foreign key, kept in the referenced table. Reference
// 1 is the referencing table, reference 2 the foreign key.
class TZYRConstraintDefForeignKeyAction : public TZYRConstraintDef {
 public:
  TZYRConstraintDefForeignKeyAction() : TZYRConstraintDef(ctForeignKeyAction) {}
  // Copies the references, the columns and the three settings.
  void Assign(const TZYRMetaObjectDef& Source) override;
  // Meta object; reference 1 as int32 L, L characters and int32 id;
  // reference 2 likewise; uint8 ON DELETE, ON UPDATE, MATCH; int32 column
  // count and per column int32 field id, int32 L and L characters.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) const override;
  void Validate() const override;

  TZYRConstraintColumns& GetColumns() { return FColumns; }
  const TZYRConstraintColumns& GetColumns() const { return FColumns; }
  TZYRForeignKeyAction GetOnDelete() const { return FOnDelete; }
  void SetOnDelete(TZYRForeignKeyAction V) { FOnDelete = V; }
  TZYRForeignKeyAction GetOnUpdate() const { return FOnUpdate; }
  void SetOnUpdate(TZYRForeignKeyAction V) { FOnUpdate = V; }
  TZYRForeignKeyMatch GetMatch() const { return FMatch; }
  void SetMatch(TZYRForeignKeyMatch V) { FMatch = V; }

 protected:
  explicit TZYRConstraintDefForeignKeyAction(TZYRConstraintType Kind) : TZYRConstraintDef(Kind) {}

 private:
  TZYRConstraintColumns FColumns;                    // the key's columns in the referencing table
  TZYRForeignKeyAction FOnDelete = fkaNotSpecified;  // ON DELETE
  TZYRForeignKeyAction FOnUpdate = fkaNotSpecified;  // ON UPDATE
  TZYRForeignKeyMatch FMatch = fkmNotSpecified;      // MATCH
};

// FOREIGN KEY of this table. Reference 1 is the referenced table, reference
// 2 the action constraint made for this key in it.
class TZYRConstraintDefForeignKey : public TZYRConstraintDefForeignKeyAction {
 public:
  TZYRConstraintDefForeignKey() : TZYRConstraintDefForeignKeyAction(ctForeignKey) {}
};

}  // namespace kv::engine
