// The table-level operations of the table component. Each works on a
// closed table through a cursor of its own, taken exclusively, and holds
// use flag 3 (5 for indexes) while it runs; the cursor and the flag go also
// when the operation fails. Indexes may also change through the open cursor.
#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/definitions/ZYRFieldDefConversions.h"
#include "engine/sql/definitions/ZYRForeignKeyConversions.h"
#include "engine/sql/definitions/ZYRIndexDefConversions.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/sql/table/ZYRTableOperationScope.h"

namespace kv::engine::sql {

namespace {

// The operations' cursor: exclusive, writable, closed at the end.
template <class F>
void RunOnCursor(std::unique_ptr<TZYRLocalCursor> Cursor, F&& Work) {
  // Both modes are set before Work runs, because Work may open the cursor. The cursor is owned by
  // the parameter, so it is destroyed on return and on an exception alike.
  Cursor->SetReadOnly(false);
  Cursor->SetExclusive(true);
  Work(*Cursor);
}

}  // namespace

void TZYRTable::CheckDatabaseWritable() {
  // A table without a database component passes this check.
  if (GetDatabase() != nullptr && GetDatabase()->GetReadOnly()) DatabaseError("Error - database is in read only mode");
}

void TZYRTable::CreateTable() {
  CheckInactive();
  // Taken before the checks, so the database component is held while they run, and released if one
  // of them throws.
  TZYRTableOperationScope scope(*this, 3);
  CheckDatabaseWritable();
  CheckTableName();
  RunOnCursor(NewCursor(10919), [&](TZYRLocalCursor& cursor) {
    // This cursor is gone as soon as the table is made; the mark lets a temporary table outlive
    // it.
    cursor.SetKeepTable(1);
    cursor.SetMemoryTableAllocStep(FMemoryTableAllocBy);
    TZYRDataSetDefs& defs = GetDefs();
    // The advanced definitions win when there are any, and the plain ones are rebuilt from them.
    // Only when there are none are they derived from the plain ones. ImportTable relies on the
    // first case: it clears FieldDefs and assigns AdvFieldDefs alone.
    if (defs.AdvFieldDefs.GetCount() == 0)
      FieldDefsToAdvFieldDefs(defs.FieldDefs, defs.AdvFieldDefs);
    else
      AdvFieldDefsToFieldDefs(defs.AdvFieldDefs, defs.FieldDefs);
    if (defs.IndexDefs.GetCount() > 0)
      IndexDefsToEngine(defs.IndexDefs, defs.EngineIndexDefs, &defs.FieldDefs, &defs.AdvFieldDefs);
    else
      defs.EngineIndexDefs.Clear();
    // Comes after the index conversion because EngineIndexDefs is passed in here too.
    AdvFieldDefsToEngine(defs.AdvFieldDefs, defs.EngineFieldDefs, defs.EngineIndexDefs, defs.ConstraintDefs,
                         FTemporary);
    ForeignKeyDefsToConstraints(defs.ForeignKeyDefs, defs.ConstraintDefs);
    cursor.CreateTable(defs.EngineFieldDefs, defs.EngineIndexDefs, defs.ConstraintDefs);
  });
  // Marks the index definitions as out of date, so that they are not taken for those of the table
  // just made.
  FIndexDefsUpdated = false;
}

void TZYRTable::DeleteTable(bool DropForeignKeys) {
  CheckInactive();
  TZYRTableOperationScope scope(*this, 3);
  CheckDatabaseWritable();
  CheckTableName();
  RunOnCursor(NewCursor(10920), [&](TZYRLocalCursor& cursor) { cursor.DeleteTable(DropForeignKeys); });
  FIndexDefsUpdated = false;
}

void TZYRTable::EmptyTable() {
  CheckInactive();
  TZYRTableOperationScope scope(*this, 3);
  CheckDatabaseWritable();
  CheckTableName();
  RunOnCursor(NewCursor(10921), [&](TZYRLocalCursor& cursor) { cursor.EmptyTable(); });
}

void TZYRTable::RenameTable(const std::string& NewName) {
  CheckInactive();
  TZYRTableOperationScope scope(*this, 3);
  CheckDatabaseWritable();
  CheckTableName();
  RunOnCursor(NewCursor(10922), [&](TZYRLocalCursor& cursor) { cursor.RenameTable(NewName); });
  // The component follows only after the cursor has renamed the table; on failure it still names
  // the old one.
  FTableName = NewName;
}

void TZYRTable::RenameField(const std::string& OldName, const std::string& NewName) {
  CheckInactive();
  TZYRTableOperationScope scope(*this, 3);
  CheckTableName();
  RunOnCursor(NewCursor(10959), [&](TZYRLocalCursor& cursor) { cursor.RenameField(OldName, NewName); });
  // Index definitions refer to fields by name, so a renamed field makes them out of date.
  FIndexDefsUpdated = false;
}

void TZYRTable::AddForeignKey(const TZYRForeignKeyDef& Key) {
  CheckInactive();
  TZYRTableOperationScope scope(*this, 3);
  if (!GetExists()) DatabaseError("Table '" + FTableName + "' does not exist");
  TZYRConstraintDefForeignKey constraint;
  ForeignKeyDefToConstraint(Key, constraint);
  RunOnCursor(NewCursor(11580), [&](TZYRLocalCursor& cursor) {
    // The key is added through an open cursor with its field definitions loaded, so these two
    // calls must come first, in this order. The open is exclusive, since RunOnCursor has already
    // set the mode.
    cursor.Open();
    cursor.InitFieldDefs();
    cursor.AddForeignKey(constraint);
  });
}

void TZYRTable::DeleteForeignKey(const std::string& Name, bool Force) {
  CheckInactive();
  TZYRTableOperationScope scope(*this, 3);
  if (!GetExists()) DatabaseError("Table '" + FTableName + "' does not exist");
  RunOnCursor(NewCursor(11579), [&](TZYRLocalCursor& cursor) {
    cursor.Open();
    cursor.InitFieldDefs();
    cursor.DeleteConstraint(Name, Force, false);
  });
}

// ---- indexes

void TZYRTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
  // IndexDefFromSpec below needs the field definitions, which a closed table may not have loaded
  // yet.
  if (GetCursor() == nullptr) UpdateFieldDefs();
  TZYRTableOperationScope scope(*this, 5);
  const bool wasExclusive = FExclusive;
  struct TRestore {
    TZYRTable& T;
    bool Exclusive;
    ~TRestore() { T.FExclusive = Exclusive; }
  } restore{*this, wasExclusive};
  // Owns the cursor only when the table is closed; otherwise the open cursor is borrowed and must
  // survive this call. Being declared last, it is destroyed first: the cursor goes, then
  // FExclusive is restored, then use flag 5 is released.
  std::unique_ptr<TZYRLocalCursor> made;
  TZYRLocalCursor* cursor = GetCursor();
  if (cursor != nullptr) {
    CheckBrowseMode();
    PlaceCursor();
  } else {
    FExclusive = true;
    made = CreateCursor();
    cursor = made.get();
  }
  if (Name.empty()) throw EZYRException::CreateFmt(20046, "Invalid index name '%s'", Name);
  if (Fields.empty()) throw EZYRException::CreateFmt(20047, "Cannot find index field '%s'", Fields);
  TZYRIndexDef index;
  IndexDefFromSpec(index, Name, Fields, Options, DescFields, CaseInsFields, &GetDefs().FieldDefs,
                   &GetDefs().AdvFieldDefs);
  const bool cursorExclusive = cursor->GetExclusive();
  // A cursor made here is exclusive in any case, while a borrowed one keeps its mode: shared stays
  // shared.
  cursor->SetExclusive(made != nullptr || cursorExclusive);
  try {
    cursor->AddIndex(index);
  } catch (...) {
    cursor->SetExclusive(cursorExclusive);
    // Set on failure as well, since a failed attempt gives no assurance that the definitions read
    // earlier still hold.
    FIndexDefsUpdated = false;
    throw;
  }
  cursor->SetExclusive(cursorExclusive);
  FIndexDefsUpdated = false;
}

void TZYRTable::DeleteIndex(const std::string& Name) {
  TZYRTableOperationScope scope(*this, 5);
  std::unique_ptr<TZYRLocalCursor> made;
  TZYRLocalCursor* cursor = GetCursor();
  if (cursor != nullptr) {
    CheckBrowseMode();
  } else {
    made = CreateCursor();
    cursor = made.get();
  }
  // Set before the deletion, so it also holds when DeleteIndex throws and no catch block is
  // needed, unlike in AddIndex.
  FIndexDefsUpdated = false;
  cursor->DeleteIndex(Name);
}

std::string TZYRTable::GetIndexInfo(const std::vector<std::string>& FieldNames,
                                    const std::vector<std::string>& Directions, const std::vector<std::string>& Cases) {
  if (GetCursor() == nullptr) throw EZYRException(11382, "Nil pointer occured");
  return GetCursor()->GetIndexNameForFields(FieldNames, Directions, Cases);
}

int64_t TZYRTable::GetLastAutoIncValue(const std::string& FieldName) {
  CheckActive();
  // The cursor knows fields by table field number, so the name is resolved through the data set's
  // fields first. SetAutoIncValue skips that step and passes its number on unchanged.
  return GetCursor()->GetLastAutoIncValue(FieldByName(FieldName).GetTableFieldNo());
}

void TZYRTable::SetAutoIncValue(int32_t FieldNo, int64_t Value) {
  CheckActive();
  GetCursor()->SetAutoIncValue(FieldNo, Value);
}

}  // namespace kv::engine::sql
