// TZYRConstraintDefs: a table's constraints of every kind, with two flags
// kept in step with the items: has foreign keys (a FOREIGN KEY item) and is
// referenced (a foreign-key action item). Its stream stores each item's kind
// byte in front of the item.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/storage/definitions/ZYRConstraintDef.h"
#include "engine/storage/definitions/ZYRConstraintDefField.h"
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "engine/storage/definitions/ZYRMetaObjectDefs.h"

namespace kv::engine {

class TZYRConstraintDefs : public TZYRMetaObjectDefsOf<TZYRConstraintDef> {
 public:
  // Each creates a definition of its kind, appends it and returns it.
  TZYRConstraintDefPrimary* AddPrimary();
  TZYRConstraintDefForeignKey* AddForeignKey();
  TZYRConstraintDefUnique* AddUnique();
  TZYRConstraintDefNotNull* AddNotNull();
  TZYRConstraintDefCheck* AddCheck();
  TZYRConstraintDefForeignKeyAction* AddForeignKeyAction();
  // The Add operation of Kind; nil for a kind above 5.
  TZYRConstraintDef* AddOfKind(int Kind);

  // Copies every item of Source through the Add operation of its kind (no
  // test of duplicate names); an item of no kind raises 30035 "Not implemented yet".
  void Assign(const TZYRMetaObjectDefs& Source) override;
  // LoadFromStream reads per item the kind byte and the item; a kind above 5
  // raises 30316 "Unknown Constraint Type: '%d'".

  bool GetHasForeignKeys() const { return FHasForeignKeys; }
  bool GetIsReferenced() const { return FIsReferenced; }
  // Whether a foreign-key action item asks for anything on delete (on
  // update) other than NO ACTION.
  bool HasDeleteActions() const;
  bool HasUpdateActions() const;

  // Names the table in every constraint that refers to it (PRIMARY KEY,
  // UNIQUE, NOT NULL, CHECK), as when the constraints are attached to it.
  void SetTableName(std::string_view TableName);

 protected:
  const char* ClassName() const override { return "TZYRConstraintDefs"; }
  void ItemsChanged() override;
  int64_t MinItemStreamSize() const override;
  void SaveItems(os::TStream& Stream) const override;
  void LoadItems(os::TStream& Stream, int32_t Count) override;

 private:
  template <class T>
  T* AddCreated();
  bool HasActions(TZYRForeignKeyAction (TZYRConstraintDefForeignKeyAction::*Setting)() const) const;

  bool FHasForeignKeys = false;  // a FOREIGN KEY item is present
  bool FIsReferenced = false;    // a foreign-key action item is present
};

}  // namespace kv::engine
