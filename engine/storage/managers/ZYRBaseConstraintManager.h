// TZYRBaseConstraintManager: a table's constraint definitions bound to the
// table: the fields and indexes they name are looked up by name and their
// object ids recorded, unnamed constraints get generated names, and the
// PRIMARY KEY or UNIQUE constraint of an index follows that index.
//
// It checks every record a table stores against the constraints, in
// definition order, and makes the reverse side (kind 5) a referenced table
// keeps for each foreign key pointing at it. Called under the table lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRTableData;
class TZYRIndexDef;
class TZYRIndexDefs;
class TZYRFieldDefs;
class TZYRCursor;
class TZYRBaseSession;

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

  // Raises at the first constraint NewRecord violates (codes by kind:
  // 30330/30319 PRIMARY KEY, 11420 FOREIGN KEY unless skipped, 30320
  // UNIQUE, 30026 NOT NULL, 30029/30030 CHECK). Keys are looked up only
  // when they changed; NULL columns of a UNIQUE key are not refused.
  void ValidateRecord(TZYRCursor* Cursor, int32_t Session, bool SkipForeignKeys, const TZYRRecordID& RecordID,
                      bool IsInsert, const uint8_t* OldRecord, const uint8_t* NewRecord);
  // Only the PRIMARY KEY and UNIQUE checks of ValidateRecord.
  void ValidateKeys(int32_t Session, const TZYRRecordID& RecordID, bool IsInsert, const uint8_t* OldRecord,
                    const uint8_t* NewRecord);
  // Adds the reverse side of ForeignKey, a table ReferencingTableName holds:
  // named ForeignKey's name + "_Action" (or + "_Action_" and a random
  // number while taken), numbered, with the key's columns and settings.
  TZYRConstraintDefForeignKeyAction* CreateForeignKeyAction(const TZYRConstraintDefForeignKeyAction& ForeignKey,
                                                            const std::string& ReferencingTableName,
                                                            int32_t ReferencingTableID);

  TZYRConstraintDefs& GetConstraintDefs() { return FConstraintDefs; }
  const TZYRConstraintDefs& GetConstraintDefs() const { return FConstraintDefs; }

 private:
  // The key check of a PRIMARY KEY or UNIQUE constraint.
  void CheckKey(const TZYRConstraintDefUnique& Def, int32_t Session, const TZYRRecordID& RecordID, bool IsInsert,
                const uint8_t* OldRecord, const uint8_t* NewRecord);

  TZYRConstraintDefs FConstraintDefs;  // owned
  TZYRTableData* FTableData;           // borrowed
};

}  // namespace kv::engine
