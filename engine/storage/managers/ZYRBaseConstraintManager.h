// TZYRBaseConstraintManager: a table's constraint definitions bound to the
// table: the fields and indexes they name are looked up by name and their
// object ids recorded, unnamed constraints get generated names, and the
// PRIMARY KEY or UNIQUE constraint of an index follows that index.
//
// Checking records against the constraints and the reverse side of foreign
// keys belong to the record-change and foreign-key code of the table data.
#pragma once

#include <cstdint>

#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRTableData;
class TZYRIndexDef;
class TZYRIndexDefs;
class TZYRFieldDefs;

class TZYRBaseConstraintManager {
 public:
  // TableData: borrowed, may be nil for definitions not bound to a table.
  explicit TZYRBaseConstraintManager(TZYRTableData* TableData);
  TZYRBaseConstraintManager(const TZYRBaseConstraintManager&) = delete;
  TZYRBaseConstraintManager& operator=(const TZYRBaseConstraintManager&) = delete;
  virtual ~TZYRBaseConstraintManager();

  void LoadFromStream(os::TStream& Stream) { FConstraintDefs.LoadFromStream(Stream); }
  void SaveToStream(os::TStream& Stream) const { FConstraintDefs.SaveToStream(Stream); }

  // Records the object ids of the fields and index Def names; the codes of
  // each kind when one is missing (30325/30326, 30331/30332, 11419, 30027).
  void ResolveConstraint(TZYRConstraintDef& Def);
  void ResolveAll();
  // The same lookups against definitions not installed yet (nil: none), so
  // a new table's constraints are checked before anything changes.
  static void ResolveConstraint(TZYRConstraintDef& Def, const TZYRFieldDefs* FieldDefs,
                                const TZYRIndexDefs* IndexDefs);
  // Names every unnamed constraint after its kind, table and field (30038
  // for kinds that cannot be unnamed), made unique with a random number.
  void NameConstraints();
  // The PRIMARY KEY or UNIQUE constraint a primary or unique index implies,
  // numbered and resolved; nothing for another index.
  void AddIndexConstraint(const TZYRIndexDef& IndexDef);
  // Removes the PRIMARY KEY or UNIQUE constraint bound to the index.
  void DeleteIndexConstraint(int32_t IndexID);

  TZYRConstraintDefs& GetConstraintDefs() { return FConstraintDefs; }
  const TZYRConstraintDefs& GetConstraintDefs() const { return FConstraintDefs; }

 private:
  TZYRConstraintDefs FConstraintDefs;  // owned
  TZYRTableData* FTableData;           // borrowed
};

}  // namespace kv::engine
