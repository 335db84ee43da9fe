/*
 * Row changes on an in-memory table take the table's lock, run the shared row steps inherited from
 * TZYRTableData, then hand the touched index pages to the page store through ApplyChanges, which
 * postpones that inside a cascade. Rows, index pages and BLOB blocks are three separate stores
 * tied together by slot numbers and block handles, so the order in which they change or go away
 * matters. Before a row is stored, OwnBLOBs makes its BLOB handles its own, and the release
 * methods later free blocks on that assumption. Several methods call FreeAllRecords with the lock
 * already held, so FLock must allow re-entry by the same thread.
 */
#include "engine/storage/memory/ZYRMemoryTableData.h"

#include <exception>
#include <vector>
#include <mutex>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/memory/ZYRMemoryRecordManager.h"
#include "engine/storage/tabledata/ZYRCascadeUndo.h"

namespace kv::engine {

namespace {

using Guard = std::lock_guard<os::CriticalSection>;

// A table without an index manager counts as having no indexes, so DeleteTable can use the manager
// unchecked after this test.
bool HasIndexes(const TZYRTableData& Table) {
  return Table.GetIndexManager() != nullptr && Table.GetIndexManager()->GetIndexDefs().GetCount() > 0;
}

int32_t SessionOf(TZYRCursor* Cursor) { return Cursor ? Cursor->GetSessionID() : SystemSessionID; }

}  // namespace

TZYRMemoryTableData::TZYRMemoryTableData(TZYRDatabaseData* DatabaseData, int32_t AllocationStep)
    : TZYRTableData(DatabaseData),
      FAllocationStep(AllocationStep >= 1 ? AllocationStep : DefaultMemoryTableAllocStep),
      FPageStore(std::make_unique<TZYRMemoryPageManager>()) {
  FIsMemoryTable = true;
  FCurrentSessionID = SystemSessionID;
}

TZYRMemoryTableData::~TZYRMemoryTableData() { DiscardState(); }

// FPageStore is null afterwards, while other methods here use it unchecked, so the object is then
// fit only for destruction or for receiving a new state. An exception escaping from here would end
// the process.
void TZYRMemoryTableData::DiscardState() noexcept {
  // The index manager reads the field definitions and the page store as it
  // closes; the rows free their BLOB blocks into FBLOBDataBlocks.
  FIndexManager.reset();
  FRecordManager.reset();
  FConstraintManager.reset();
  // The field manager has to outlive the rows: ReleaseRowBLOBs finds the BLOB columns through it
  // and returns without freeing anything once it is null.
  FFieldManager.reset();
  FSequenceManager.reset();
  FBLOBDataBlocks = TZYRBLOBDataBlocks();
  FPageStore.reset();
}

void TZYRMemoryTableData::Close() {
  Guard lock(FLock);
  // Runs outside the guarded steps, so a refusal because of attached cursors leaves the table
  // untouched.
  CheckClosed();
  std::exception_ptr first;
  // Runs one part of the shutdown and keeps only the earliest exception, so a failure does not
  // stop the later parts. If dropping the indexes and the final page check both fail, the caller
  // gets the index failure.
  auto step = [&](auto&& Body) {
    try {
      Body();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  step([&] {
    if (FRecordManager) FreeAllRecords();
  });
  step([&] {
    if (FIndexManager) {
      FIndexManager->DeleteAllIndexes(SystemSessionID);
      FIndexManager->Close();
    }
  });
  step([&] { FPageStore->ApplyChanges(SystemSessionID); });
  // Stays last: pages still held by the indexes or waiting for ApplyChanges would otherwise be
  // taken for leaks.
  step([&] { FPageStore->CheckReleased(); });
  if (first) std::rethrow_exception(first);
}

// Gives null when there is no record manager; FreeAllRecords and GetMaxRecordPosition rely on
// that. The cast holds as long as FRecordManager is only given a TZYRMemoryRecordManager, as
// CreateRecordManager does.
TZYRMemoryRecordManager* TZYRMemoryTableData::GetMemoryRecordManager() const {
  return static_cast<TZYRMemoryRecordManager*>(FRecordManager.get());
}

// Code lets each caller report a missing record manager under its own error number, since the
// message text is the same for all.
TZYRMemoryRecordManager& TZYRMemoryTableData::Rows(int32_t Code) const {
  if (!FRecordManager) throw EZYRException(Code, "Nil pointer occured");
  return *GetMemoryRecordManager();
}

void TZYRMemoryTableData::ApplyChanges(TZYRCursor* Cursor) {
  const int32_t session = SessionOf(Cursor);
  if (TZYRCascadeUndo* log = TZYRCascadeUndo::Active()) {
    // Part of a cascade: the index pages are applied once the whole change stands.
    TZYRMemoryPageManager* pages = FPageStore.get();
    // The callback captures the session number, not the cursor, so it does not depend on the
    // cursor's lifetime. It does hold a plain pointer to the page store, which must therefore
    // outlive the log entry.
    log->Add(nullptr, [pages, session] { pages->ApplyChanges(session); });
    return;
  }
  FPageStore->ApplyChanges(session);
}

// ---- Structure ----

void TZYRMemoryTableData::CreateRecordManager() {
  // The old rows go before the new manager is built. If construction raises, for instance on a
  // record size of 0, the table is left without a manager and Rows reports that.
  FRecordManager.reset();
  FRecordManager = std::make_unique<TZYRMemoryRecordManager>(this, GetRecordBufferSize(), FAllocationStep);
}

void TZYRMemoryTableData::CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs,
                                      const TZYRIndexDefs& IndexDefs, const TZYRConstraintDefs& ConstraintDefs) {
  Guard lock(FLock);
  if (FieldDefs.GetCount() == 0) throw EZYRException(10025, "Error creating table - no fields were specified");
  if (Cursor) FTableName = std::string(CutObjectName(Cursor->GetTableName()));
  ValidateDefinitions(FieldDefs, IndexDefs, ConstraintDefs);
  InstallDefinitions(FieldDefs, IndexDefs, ConstraintDefs, true);
  if (FConstraintManager && FConstraintManager->GetConstraintDefs().GetHasForeignKeys()) LinkForeignKeys(Cursor);
  // The record size is fixed when the manager is built, so the definitions must be installed by
  // now.
  CreateRecordManager();
  if (Cursor) GetRecordLayout(*Cursor);
}

void TZYRMemoryTableData::DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool Force) {
  bool keep = false;
  {
    // The lock is a member of this object, so the guard sits in an inner block and is released
    // before the object can be destroyed below.
    Guard lock(FLock);
    // Read before the base drop, so that the decision rests on the cursors attached at the time of
    // the call.
    const bool attached = GetCursorCount() > 0;
    TZYRTableData::DeleteTable(Session, IgnoreForeignKeys, Force);
    const int32_t session = Session ? Session->GetSessionID() : SystemSessionID;
    if (HasIndexes(*this)) {
      FIndexManager->DeleteAllIndexes(session);
      // Applied directly instead of through ApplyChanges: a callback left in a cascade log would
      // point at a page store that may be gone when this method returns.
      FPageStore->ApplyChanges(session);
    }
    // With Force and two attached cursors the object stays for them; with Force and no cursor, or
    // without Force, it leaves the database.
    keep = Force && attached;
  }
  if (keep || FDatabaseData == nullptr) return;
  // The owner's entry goes, and with it this object: nothing is touched after.
  std::unique_ptr<TZYRTableData> self = FDatabaseData->ExtractTableData(*this);
}

void TZYRMemoryTableData::EmptyTable(TZYRCursor* Cursor) {
  Guard lock(FLock);
  // The rows are dropped wholesale below, with no per-row step that could carry out a foreign
  // key's delete action.
  if (FConstraintManager && FConstraintManager->GetConstraintDefs().HasDeleteActions())
    throw EZYRException::CreateFmt(
        11494, "Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists",
        FTableName);
  TZYRTableData::EmptyTable(Cursor);
  FreeAllRecords();
  // FreeAllRecords applies only the system session's page changes; those made under the cursor's
  // session need this call.
  if (Cursor) ApplyChanges(Cursor);
}

void TZYRMemoryTableData::RenameTable(TZYRCursor* Cursor, const std::string& NewName) {
  Guard lock(FLock);
  CheckNameFree(NewName);
  TZYRTableData::RenameTable(Cursor, NewName);
}

// The table skips itself, so renaming it to a name that compares equal to its present one passes.
// Without a database there is nothing to clash with.
void TZYRMemoryTableData::CheckNameFree(const std::string& NewName) const {
  if (FDatabaseData != nullptr)
    for (TZYRTableData* other : FDatabaseData->GetTableDatas())
      if (other != this && SameObjectName(other->GetTableName(), NewName))
        throw EZYRException::CreateFmt(11491, "Cannot rename table '%s' to '%s' - table with such name already exists",
                                       FTableName, NewName);
}

void TZYRMemoryTableData::DeleteConstraint(TZYRCursor* Cursor, const std::string& Name, bool Force,
                                           bool KeepPartner) {
  Guard lock(FLock);
  TZYRTableData::DeleteConstraint(Cursor, Name, Force, KeepPartner);
  ApplyChanges(Cursor);
}

void TZYRMemoryTableData::OpenTable(TZYRCursor* Cursor) {
  Guard lock(FLock);
  FTableName = std::string(CutObjectName(Cursor->GetTableName()));
  TZYRTableData::OpenTable(Cursor);
}

void TZYRMemoryTableData::AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor) {
  Guard lock(FLock);
  TZYRTableData::AddIndex(Index, Cursor);
  ApplyChanges(Cursor);
}

// ---- Record positions ----

int64_t TZYRMemoryTableData::GetMaxRecordPosition() {
  Guard lock(FLock);
  // Positions are slots, so this is a bound and not a row count: live rows in slots 0 and 5 give
  // 6. An empty table with a manager gives 1, because its last slot is then 0.
  return FRecordManager ? GetMemoryRecordManager()->GetMaxPosition() : 0;
}

// Only PageNo is compared because it holds the slot and the other half of a row's id is 0; {3, 0}
// against {7, 0} gives -1.
int TZYRMemoryTableData::CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) {
  return A.PageNo == B.PageNo ? 0 : A.PageNo > B.PageNo ? 1 : -1;
}

void TZYRMemoryTableData::GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) {
  Guard lock(FLock);
  // RecNo counts from 1 and ranks from 0. With live slots 0, 2 and 5, RecNo 2 is rank 1 and lands
  // on slot 2, while RecNo 0 or 4 gives -1 and the cursor is left alone.
  const int32_t slot = Rows(10074).RankToSlot(RecNo - 1);
  if (slot >= 0) Cursor->SetRecordID({slot, 0});
}

int64_t TZYRMemoryTableData::GetPhysicalRecNo(TZYRCursor* Cursor) {
  Guard lock(FLock);
  // The reverse of GotoPhysicalRecNo: with live slots 0, 2 and 5, slot 5 gives 3.
  return Rows(10033).SlotToRank(Cursor->GetRecordID().PageNo);
}

int64_t TZYRMemoryTableData::GetTableRecordCount() {
  Guard lock(FLock);
  // Asked by shared code before a table has rows; no manager means no rows.
  return FRecordManager ? FRecordManager->GetRecordCount() : 0;
}

int64_t TZYRMemoryTableData::GetLastAutoIncValue(int32_t FieldNo, TZYRCursor*) {
  Guard lock(FLock);
  const TZYRFieldDefs& fields = GetFieldDefs();
  // FieldNo is a zero-based index into the definitions, so the field count itself is already out
  // of range.
  if (FieldNo < 0 || FieldNo >= fields.GetCount())
    throw EZYRException::CreateFmt(30335, "Field #%d not found", FieldNo);
  if (!FSequenceManager) throw EZYRException(10015, "Nil pointer occured");
  return FSequenceManager->GetSequence(fields.GetItem(FieldNo)->GetSequenceObjectID()).GetLastValue();
}

void TZYRMemoryTableData::SetAutoIncValue(int32_t FieldNo, TZYRCursor*, int64_t Value) {
  Guard lock(FLock);
  const TZYRFieldDefs& fields = GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= fields.GetCount())
    throw EZYRException::CreateFmt(10575, "Field #%d not found", FieldNo);
  if (!FSequenceManager) throw EZYRException(10015, "Nil pointer occured");
  FSequenceManager->GetSequence(fields.GetItem(FieldNo)->GetSequenceObjectID()).SetLastValue(Value);
}

// ---- Row changes ----

void TZYRMemoryTableData::InsertRecord(TZYRCursor* Cursor) {
  Guard lock(FLock);
  TZYRMemoryRecordManager& rows = Rows(10010);
  if (Cursor->GetRecordBuffer().Data() == nullptr) throw EZYRException(10018, "Nil pointer occured");
  const TZYRRecordID oldID = Cursor->GetRecordID();
  // The count and the first and last slots are kept so that a failed insert can be detected and
  // taken back exactly.
  const int64_t before = rows.GetRecordCount();
  const int32_t first = rows.GetFirstSlot();
  const int32_t last = rows.GetLastSlot();
  // The row takes over the buffer's BLOB blocks; a refusal gives them back.
  OwnBLOBs(Cursor->GetRecordBuffer().Data(), nullptr);
  // Has to follow OwnBLOBs, which uses these marks to tell the buffer's new blocks from blocks
  // borrowed from another row.
  MarkBLOBFields(false, Cursor);
  try {
    InsertRecordSteps(Cursor);
    // A refusal that raised nothing shows as an unchanged count and is turned into an exception,
    // so it takes the same way back as any other failure.
    if (rows.GetRecordCount() == before) throw EZYRException(10010, "Cannot insert record into memory table");
  } catch (...) {
    // The index pages went back with the statement; the row goes too.
    if (rows.GetRecordCount() != before) rows.UndoInsert(Cursor->GetRecordID().PageNo, first, last);
    MarkBLOBFields(true, Cursor);
    Cursor->SetRecordID(oldID);
    throw;
  }
  // The shared steps placed the row in the cursor's bitmap when it sees it.
  ApplyChanges(Cursor);
}

void TZYRMemoryTableData::DeleteRecord(TZYRCursor* Cursor) {
  Guard lock(FLock);
  TZYRMemoryRecordManager& rows = Rows(10013);
  if (!rows.RecordExists(Cursor->GetRecordID(), SessionOf(Cursor)))
    throw EZYRException(10525, "Cannot delete record - record is deleted");
  DeleteRecordSteps(Cursor);
  // No row left to stand on: the cursor stands after the last one.
  if (Cursor->GetBeforeFirst()) Cursor->CursorSetToEnd();
  ApplyChanges(Cursor);
}

void TZYRMemoryTableData::UpdateRecord(TZYRCursor* Cursor) {
  Guard lock(FLock);
  TZYRMemoryRecordManager& rows = Rows(10014);
  if (Cursor->GetRecordBuffer().Data() == nullptr) throw EZYRException(10017, "Nil pointer occured");
  // A row that is gone is refused before the indexes move.
  if (!rows.RecordExists(Cursor->GetRecordID(), SessionOf(Cursor)))
    throw EZYRException(10525, "Cannot update record - record is deleted");
  // Passing the stored row lets fields that still name its blocks keep them without a copy.
  OwnBLOBs(Cursor->GetRecordBuffer().Data(), rows.SlotData(Cursor->GetRecordID().PageNo));
  UpdateRecordSteps(Cursor);
  // Done only after the steps succeed; if they raise, this call is not reached and does not clear
  // the marks on the buffer's new blocks.
  MarkBLOBFields(false, Cursor);
  ApplyChanges(Cursor);
}

void TZYRMemoryTableData::DeleteAllRecords(TZYRCursor* Cursor) {
  Guard lock(FLock);
  if (Cursor == nullptr) throw EZYRException(11509, "Nil pointer occured");
  TZYRMemoryRecordManager& rows = Rows(11312);
  // Only the records the cursor sees go, its filters and range applied.
  PrepareRecordBitmap(Cursor);
  const TZYRRecordBitmap* bitmap = Cursor->GetRecordBitmap();
  const int64_t count = rows.GetRecordCount();
  // Without an active bitmap the cursor is taken to see the whole table.
  const int64_t n = bitmap != nullptr && bitmap->GetActive() ? bitmap->GetCount() : count;
  if (n > 0) {
    if (n > count)
      throw EZYRException::CreateFmt(11311, "Invalid record count = %d. Limit is %d", n, count);
    const bool deletes = FConstraintManager && FConstraintManager->GetConstraintDefs().HasDeleteActions();
    // The short way needs both conditions. With 100 rows and 40 visible, only those 40 may go, and
    // delete actions need the row-by-row path even when all 100 are visible.
    if (n == count && !deletes) {
      FreeAllRecords();
      EmptyAllIndexes(Cursor->GetSessionID());
    } else {
      TZYRTableData::DeleteAllRecords(Cursor);
    }
    ApplyChanges(Cursor);
  }
  // The cursor ends up after the last row even when there was nothing to delete.
  Cursor->SetBeforeFirst(false);
  Cursor->SetAfterLast(true);
}

void TZYRMemoryTableData::UpdateAllRecords(TZYRCursor* Cursor, const std::vector<std::string>& FieldNames,
                                           bool SkipForeignKeys, int32_t LastValueIndex,
                                           const std::vector<const TZYRVariant*>& Values) {
  Guard lock(FLock);
  // Called only for its check: it raises 11450 when the table has no record manager.
  Rows(11450);
  TZYRTableData::UpdateAllRecords(Cursor, FieldNames, SkipForeignKeys, LastValueIndex, Values);
  MarkBLOBFields(false, Cursor);
  ApplyChanges(Cursor);
}

void TZYRMemoryTableData::FreeAllRecords() {
  Guard lock(FLock);
  if (TZYRMemoryRecordManager* rows = GetMemoryRecordManager()) {
    // The block handles are stored in the row bytes, so the blocks must be freed while the rows
    // are still there.
    if (FHasBLOBFields) rows->FreeAllBLOBData();
    rows->EmptyTable(SystemSessionID);
  }
  FPageStore->ApplyChanges(SystemSessionID);
}

void TZYRMemoryTableData::OwnBLOBs(uint8_t* Record, const uint8_t* Stored) {
  if (!FHasBLOBFields || Record == nullptr) return;
  const TZYRFieldDefs& fields = GetFieldDefs();
  // Collects the fields to copy before changing any, so a missing block found on a later field
  // leaves Record as it was.
  std::vector<const TZYRFieldDef*> borrowed;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    // A set bit means null. Say field A holds new data, B names block 7 as Stored does, and C
    // names block 9 that Stored does not: A and B are passed over and only C is copied.
    if (!IsBLOBType(f.GetBaseType()) || IsBitSet(i, Record) || IsBLOBDataAssigned(Record, f)) continue;
    const uint32_t handle = TZYRBLOBDataBlocks::GetHandle(Record, f);
    if (Stored != nullptr && !IsBitSet(i, Stored) && TZYRBLOBDataBlocks::GetHandle(Stored, f) == handle) continue;
    if (FBLOBDataBlocks.Find(handle) == nullptr) throw EZYRException(10118, "Nil pointer occured");
    borrowed.push_back(&f);
  }
  for (const TZYRFieldDef* f : borrowed) {
    // Looked up again instead of kept from the first pass, so no block pointer is carried over an
    // Add made for an earlier field.
    const TZYRMemoryBlock& block = *FBLOBDataBlocks.Find(TZYRBLOBDataBlocks::GetHandle(Record, *f));
    const uint32_t copy =
        FBLOBDataBlocks.Add(TZYRBLOBDataBlocks::ReadHeader(block), TZYRBLOBDataBlocks::StoredBytes(block));
    TZYRBLOBDataBlocks::SetHandle(Record, *f, copy);
    // The copy now counts as the buffer's own new data, so another OwnBLOBs call would not copy it
    // again.
    SetBLOBDataMark(true, Record, *f);
  }
}

void TZYRMemoryTableData::ReleaseRowBLOBs(uint8_t* Row) noexcept {
  // The field manager is tested and used directly because this also runs during teardown, where
  // nothing may be raised.
  if (!FHasBLOBFields || Row == nullptr || !FFieldManager) return;
  const TZYRFieldDefs& fields = FFieldManager->GetFieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    // The handle of a null field is not used. Freed handles stay written in Row, so the caller
    // must not go on using them.
    if (IsBLOBType(f.GetBaseType()) && !IsBitSet(i, Row)) FBLOBDataBlocks.Free(TZYRBLOBDataBlocks::GetHandle(Row, f));
  }
}

void TZYRMemoryTableData::ReleaseReplacedBLOBs(uint8_t* Stored, uint8_t* New, bool Free) {
  if (!FHasBLOBFields || Stored == nullptr || New == nullptr) return;
  const TZYRFieldDefs& fields = GetFieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    if (!IsBLOBType(f.GetBaseType())) continue;
    const bool storedNull = IsBitSet(i, Stored);
    const bool newNull = IsBitSet(i, New);
    const uint32_t storedHandle = TZYRBLOBDataBlocks::GetHandle(Stored, f);
    // If Stored names block 7, a new 7 keeps it, while a new 9 or a null frees it. A stored null
    // frees nothing, even if its leftover handle happens to match.
    const bool shared = !newNull && TZYRBLOBDataBlocks::GetHandle(New, f) == storedHandle;
    if (Free && !storedNull && !shared) FBLOBDataBlocks.Free(storedHandle);
    // Done whether or not Free is set, because the new row's blocks belong to the storage in both
    // cases.
    if (!newNull) SetBLOBDataMark(false, New, f);
  }
}

}  // namespace kv::engine
