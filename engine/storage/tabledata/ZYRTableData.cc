/*
 * Carries the table logic that is the same wherever rows are stored: attaching cursors, dropping,
 * emptying and renaming the table, and changing its fields and indexes. The definitions live in
 * the managers, and an operation here checks the table's state, then passes the work to them.
 * FCursors is the shared state that decides much of this: emptying, renaming and streaming need it
 * empty, and the work buffer is allocated and freed with its first and last entry. Table locks,
 * transactions and record locks have neutral bodies here, for storage kinds to override.
 */
#include "engine/storage/tabledata/ZYRTableData.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"

namespace kv::engine {

TZYRTableData::TZYRTableData(TZYRDatabaseData* DatabaseData) : FDatabaseData(DatabaseData) {}

TZYRTableData::~TZYRTableData() {
  // The index manager drops temporary indexes, which reads the field
  // definitions: it goes first. None of these destructors raises.
  FIndexManager.reset();
  FFieldManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
  FSequenceManager.reset();
  FCursors.clear();
}

// ---- Virtual operations with a base body ----

int32_t TZYRTableData::GetTableID() { return -1; }

void TZYRTableData::CreateIndexManager(const TZYRIndexDefs& IndexDefs) {
  TZYRIndexDefs numbered;
  numbered.Assign(IndexDefs);
  AssignObjectIDs(numbered);
  // The copy is numbered before the old manager goes, so a failure in numbering leaves that
  // manager in place.
  FIndexManager.reset();
  FIndexManager = std::make_unique<TZYRBaseIndexManager>(this);
  FIndexManager->AssignIndexDefs(numbered);
}

void TZYRTableData::GetRecordLayout(TZYRCursor& Cursor) {
  Cursor.SetFirstFieldOffset(GetFieldDefs().GetNullBitmapSize());
  Cursor.SetRecordSize(GetRecordBufferSize());
}

// The refusals come first, before anything changes. The partners in other tables are removed next,
// while this table's own keys still exist to lead to them; only then do the keys, the cursor list
// and the work buffer go.
void TZYRTableData::DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool Force) {
  std::lock_guard lock(FLock);
  if (!Force) CheckClosed();
  CheckForeignKeysForDrop(IgnoreForeignKeys);
  // The other side of each key leaves the tables that keep it.
  if (Session != nullptr) DeletePartnerConstraints(Session);
  // The foreign keys go with the table, and the flags kept from them.
  if (FConstraintManager) {
    TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
    // Backwards, so that a deletion does not move entries still to be visited: with foreign keys
    // at 1 and 2, 2 goes first and 1 keeps its place.
    for (int32_t i = defs.GetCount() - 1; i >= 0; --i)
      if (defs.GetItem(i)->GetKind() == ctForeignKey || defs.GetItem(i)->GetKind() == ctForeignKeyAction)
        defs.Delete(i);
  }
  // Cursors still attached (a forced drop) are told the table is gone and
  // forgotten; whatever reaches the table through them later is refused.
  for (TZYRCursor* cursor : FCursors) cursor->SetIsOpen(false);
  FCursors.clear();
  FWorkRecordBuffer = TZYRMemoryBlock();
  // Set by an unforced drop as well, and last: a drop that raised further up leaves the table
  // unmarked.
  FDropped = true;
}

void TZYRTableData::CheckForeignKeysForDrop(bool IgnoreForeignKeys) const {
  if (IgnoreForeignKeys || !FConstraintManager) return;
  const TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
  if (defs.GetHasForeignKeys() || defs.GetIsReferenced())
    throw EZYRException::CreateFmt(11481, "Cannot delete table '%s' - foreign key constraint(s) violated", FTableName);
}

void TZYRTableData::EmptyTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  // Needed beside the cursor check, because a drop clears FCursors and a dropped table would pass
  // that check.
  CheckNotDropped();
  if (!FCursors.empty())
    throw EZYRException::CreateFmt(10072, "Cannot delete table '%s'. Table is open by another dataset", FTableName);
  // Cursor only supplies the session; it cannot be attached itself, as the list has to be empty to
  // get here. The rows are not touched by this body.
  EmptyAllIndexes(Cursor ? Cursor->GetSessionID() : SystemSessionID);
}

void TZYRTableData::RenameTable(TZYRCursor* /*Cursor*/, const std::string& NewName) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (!FCursors.empty())
    throw EZYRException::CreateFmt(10150, "Cannot rename table '%s'. Table is open by another dataset", FTableName);
  FTableName = CutObjectName(NewName);
  // Only this table's own definitions learn the name here; RenameReferencedTable carries a rename
  // to the other tables.
  if (FConstraintManager) FConstraintManager->GetConstraintDefs().SetTableName(FTableName);
}

void TZYRTableData::LoadFromStream(os::TStream&) {
  if (!FCursors.empty())
    throw EZYRException::CreateFmt(10152, "Cannot load table '%s'. Table is open by another dataset", FTableName);
}

void TZYRTableData::SaveToStream(os::TStream&) {
  if (!FCursors.empty())
    throw EZYRException::CreateFmt(10153, "Cannot save table '%s'. Table is open by another dataset", FTableName);
}

void TZYRTableData::OpenTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  // A buffer of a cursor's record size (record, identifier and flag byte),
  // so that searches may keep a record identifier beside the record.
  if (FWorkRecordBuffer.Data() == nullptr) FWorkRecordBuffer = TZYRMemoryBlock(GetFieldDefs().GetRecordBufferSize(), true);
  // A cursor is listed once however often it opens the table, so a single CloseTable detaches it.
  for (TZYRCursor* attached : FCursors)
    if (attached == Cursor) return;
  FCursors.push_back(Cursor);
}

// A cursor that is not attached is no error, and a dropped table is not refused: a cursor that a
// forced drop has detached can still be closed.
void TZYRTableData::CloseTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  for (auto it = FCursors.begin(); it != FCursors.end(); ++it)
    if (*it == Cursor) {
      FCursors.erase(it);
      // The erase has invalidated the iterator, and OpenTable lists no cursor twice, so the search
      // ends here.
      break;
    }
  // Free reports a buffer that was written past its end.
  if (FCursors.empty()) FWorkRecordBuffer.Free();
}

// Every refusal comes before the first change, so a refused rename leaves field, indexes and
// constraints as they were. Fields used by an index or a foreign key are refused; NOT NULL and
// CHECK constraints are carried along.
void TZYRTableData::RenameField(TZYRCursor* /*Cursor*/, const std::string& OldName, const std::string& NewName) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  TZYRFieldDefs& fields = GetFieldDefs();
  TZYRFieldDef* field = fields.FindByName(OldName);
  if (field == nullptr) throw EZYRException::CreateFmt(30343, "Field '%s' not found", OldName);
  const TZYRFieldDef* other = fields.FindByName(NewName);
  // A change of letter case only renames the field onto itself.
  if (other != nullptr && other != field)
    throw EZYRException::CreateFmt(30344, "Cannot rename field '%s'. Field '%s' already exists", OldName, NewName);
  // Index columns hold their field by name, so they would still ask for the old name after a
  // rename.
  if (FIndexManager) {
    const TZYRIndexDefs& indexes = FIndexManager->GetIndexDefs();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const TZYRIndexDef& index = *indexes.GetItem(i);
      for (int32_t c = 0; c < index.GetColumnCount(); ++c)
        if (SameObjectName(index.GetColumn(c).GetFieldName(), field->GetName()))
          throw EZYRException::CreateFmt(11489, "Cannot rename field '%s' in table '%s' - index '%s' includes this field",
                                         OldName, FTableName, index.GetName());
    }
  }
  if (FConstraintManager && FConstraintManager->GetConstraintDefs().GetHasForeignKeys()) {
    const TZYRConstraintDefs& constraints = FConstraintManager->GetConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      const auto* key = dynamic_cast<const TZYRConstraintDefForeignKeyAction*>(constraints.GetItem(i));
      if (key == nullptr) continue;
      // Key columns are compared by the field's object id, not by name as index columns are.
      for (int32_t c = 0; c < key->GetColumns().GetCount(); ++c)
        if (key->GetColumns().GetColumn(c).FieldID == field->GetObjectID())
          throw EZYRException::CreateFmt(11488,
                                         "Cannot rename field '%s' in table '%s' - foreign key '%s' includes this field",
                                         OldName, FTableName, key->GetName());
    }
  }
  const std::string name(CutObjectName(NewName));
  // NOT NULL and CHECK constraints name their field: they follow it, or the
  // table's constraints would no longer resolve when it is next opened.
  if (FConstraintManager) {
    TZYRConstraintDefs& constraints = FConstraintManager->GetConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      TZYRConstraintDef& c = *constraints.GetItem(i);
      // Reference 2 of these two kinds is the field. It is matched by id and keeps that id; only
      // the name in it changes.
      if ((c.GetKind() == ctNotNull || c.GetKind() == ctCheck) && c.GetReference(2).ObjectID == field->GetObjectID())
        c.SetReference(2, name, field->GetObjectID());
    }
  }
  // The object id stays the same, so whatever refers to the field by id needs no change.
  field->SetName(name);
}

void TZYRTableData::AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (!FIndexManager) throw EZYRException(10380, "Nil pointer occured");
  std::unique_ptr<TZYRCursorPosition> saved = Cursor->SavePosition();
  // Puts the cursor back on every way out, also when adding the index or its constraint raises. It
  // refers to saved, which is declared earlier and therefore still exists when this destructor
  // runs.
  struct TRestore {
    TZYRCursor* Cursor;
    std::unique_ptr<TZYRCursorPosition>& Saved;
    ~TRestore() { Cursor->RestorePosition(*Saved); }
  } restore{Cursor, saved};
  FIndexManager->AddIndex(Cursor, Index);
  // Follows the index manager's step, in which Index gets its object id; an index that fails to
  // build thus leaves no constraint behind.
  if (!Cursor->GetTemporary() && FConstraintManager) FConstraintManager->AddIndexConstraint(Index);
}

void TZYRTableData::RemoveIndex(int32_t IndexID, TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (!FIndexManager) throw EZYRException(10380, "Nil pointer occured");
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  // Goes before the index, so that the constraint is looked up while the definition of IndexID
  // still exists.
  if (Cursor && !Cursor->GetTemporary() && FConstraintManager) FConstraintManager->DeleteIndexConstraint(IndexID);
  FIndexManager->DeleteIndex(session, IndexID);
}

void TZYRTableData::DeleteIndex(int32_t IndexID, TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  RemoveIndex(IndexID, Cursor);
  if (Cursor) {
    // Only a call with a cursor commits. With nil, the changes made under the system session are
    // not applied here.
    if (TZYRPageManager* pages = GetPageManager()) pages->ApplyChanges(Cursor->GetSessionID());
  }
}

void TZYRTableData::EmptyIndex(int32_t Session, int32_t IndexID) {
  std::lock_guard lock(FLock);
  if (!FIndexManager) throw EZYRException(10380, "Nil pointer occured");
  FIndexManager->EmptyIndex(Session, IndexID);
}

void TZYRTableData::DeleteAllIndexes(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!FIndexManager) return;
  // Item 0 is taken until none is left, so the loop ends only because each DeleteIndex removes its
  // definition. With a cursor every index is committed on its own: if the third of five fails, the
  // first two stay deleted.
  while (FIndexManager->GetIndexDefs().GetCount() > 0)
    DeleteIndex(FIndexManager->GetIndexDefs().GetItem(0)->GetObjectID(), Cursor);
}

void TZYRTableData::EmptyAllIndexes(int32_t Session) {
  // Without an index manager there is nothing to empty and no error, unlike EmptyIndex. Takes no
  // lock itself; EmptyTable calls it with the lock held.
  if (FIndexManager) FIndexManager->EmptyAllIndexes(Session);
}

void TZYRTableData::SaveMetadata(int32_t) {}

int64_t TZYRTableData::GetMaxRecordPosition() { return GetTableRecordCount(); }

bool TZYRTableData::RecordExists(TZYRCursor* Cursor) {
  CheckNotDropped();
  if (!FRecordManager) throw EZYRException(10015, "Nil pointer occured");
  return FRecordManager->RecordExists(Cursor->GetRecordID(), Cursor->GetSessionID());
}

void TZYRTableData::LockRecordForEdit(TZYRCursor*) {}

int64_t TZYRTableData::GetLastAutoIncValue(int32_t, TZYRCursor*) { return 0; }

void TZYRTableData::SetAutoIncValue(int32_t, TZYRCursor*, int64_t) {}

// Batches nest: two calls make the count 2, and it takes two EndBatch calls to return to 0.
void TZYRTableData::BeginBatch(TZYRCursor*) { ++FBatchCount; }

void TZYRTableData::EndBatch(TZYRCursor*) { --FBatchCount; }

bool TZYRTableData::LockTableS() { return true; }
bool TZYRTableData::UnlockTableS() { return true; }
bool TZYRTableData::LockTableIRW() { return true; }
bool TZYRTableData::UnlockTableIRW() { return true; }
bool TZYRTableData::LockTableRW() { return true; }
bool TZYRTableData::UnlockTableRW() { return true; }
bool TZYRTableData::LockTableX() { return true; }
bool TZYRTableData::UnlockTableX() { return true; }
bool TZYRTableData::LockTableIS() { return true; }
bool TZYRTableData::UnlockTableIS() { return true; }

void TZYRTableData::StartTransaction(int32_t) {}
void TZYRTableData::CommitTransaction(int32_t) {}
void TZYRTableData::RollbackTransaction(int32_t) {}

bool TZYRTableData::IsPageVisible(int32_t) { return false; }

// ---- Non-virtual operations ----

TZYRFieldDefs& TZYRTableData::GetFieldDefs() const {
  if (!FFieldManager) throw EZYRException(10015, "Nil pointer occured");
  return FFieldManager->GetFieldDefs();
}

TZYRIndexDefs& TZYRTableData::GetIndexDefs() const {
  if (!FIndexManager) throw EZYRException(10380, "Nil pointer occured");
  return FIndexManager->GetIndexDefs();
}

int32_t TZYRTableData::GetRecordBufferSize() const {
  if (!FFieldManager || FFieldManager->GetFieldDefs().GetCount() == 0)
    throw EZYRException(10131, "Error creating table - no fields were specified");
  // The memory record size, not the definitions' own GetRecordBufferSize, by which OpenTable sizes
  // the work buffer.
  return FFieldManager->GetFieldDefs().GetMemoryRecordSize();
}

void TZYRTableData::CheckClosed() const {
  if (!FCursors.empty())
    throw EZYRException::CreateFmt(20017, "Cannot delete table '%s'. Table is open by another dataset", FTableName);
}

void TZYRTableData::CheckNotDropped() const {
  if (FDropped) throw EZYRException::CreateFmt(20016, "Cannot use table '%s'. The table was dropped", FTableName);
}

void TZYRTableData::RaiseNotSupported(TZYRCursor*) { throw EZYRException(11392, "Error - operation is not supported"); }

std::string TZYRTableData::FindIndexNameForFields(TZYRCursor*, const std::vector<std::string>& FieldNames,
                                                  const std::vector<std::string>& Orders,
                                                  const std::vector<std::string>& Cases) {
  // Held over both steps, so that the id found still has its definition when the name is read.
  std::lock_guard lock(FLock);
  if (!FIndexManager) return {};
  const int32_t id = FIndexManager->FindIndexForFields(&FieldNames, &Orders, &Cases);
  if (id == -1) return {};
  const TZYRIndexDef* def = FIndexManager->GetIndexDefs().FindByObjectID(id);
  // The index manager has just answered this id, so a missing definition is raised as an error
  // instead of passing for no index found.
  if (def == nullptr) throw EZYRException::CreateFmt(11384, "Cannot find index by ID = %d", id);
  return def->GetName();
}

}  // namespace kv::engine
