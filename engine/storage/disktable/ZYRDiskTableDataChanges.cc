// TZYRDiskTableData, row changes under locks and transactions: the write
// lock, the record lock of an edit or delete, batches, the table's part in a
// session transaction, autoincrement values, and the foreign-key slots.
//
// Invariants:
// - a row change holds the table's write lock from start to end: RW outside
//   a transaction, the transaction's IRW inside one (kept until it ends);
// - a shared table outside a transaction reloads its working copies (page
//   maps, index roots and sequences) after the write lock is granted, when
//   anything was committed since it last read them, and saves them before
//   the change commits, so another process's commit is never overwritten;
// - the outermost row change of a session is one statement of the page
//   store, the working copies' saves included, and outside a transaction one
//   commit: a failure at any step, the commit included, leaves neither a
//   page change pending for a later commit nor working copies that differ
//   from the pages, and gives the cursor its record (BLOB data included)
//   and position back. A change inside another (a foreign-key cascade)
//   belongs to the outer one and neither commits nor rolls back by itself;
//   when the outer one fails, the copies of every table it reached go back
//   with the pages;
// - a record lock taken for an edit is given back by the update that ends
//   the edit or by the cancel; a delete holds its own only while it runs.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRSequenceDef.h"
#include "engine/storage/disktable/ZYRDiskTableData.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "engine/storage/transactions/ZYRTransaction.h"

namespace kv::engine {

namespace {

const char* const kCannotLockRecord =
    "Error editing record - cannot lock record in '%s' mode. TableName = '%s', PageNo = %d, PageItemNo = %d";
const char* const kCannotUnlockRecord =
    "Error editing or deleting record - cannot unlock record in '%s' mode. TableName = '%s', PageNo = %d, "
    "PageItemNo = %d";

TZYRTransaction* TransactionOf(TZYRCursor* Cursor) {
  TZYRBaseSession* session = Cursor ? Cursor->GetSession() : nullptr;
  return session != nullptr && session->InTransaction() ? session->GetTransaction() : nullptr;
}

// The cursor's record, position and record bitmap before a row change,
// with the BLOB data blocks its buffer owns: storing a row hands those
// blocks to the row, so a change that fails afterwards would leave the
// buffer referring to items that were taken back, and the bitmap naming a
// row that is not there (or missing one that is). The blocks are not
// copied: while the change runs, the table's blocks hand every block they
// free to this record, which puts back the ones its buffer named.
class TKeptRecord {
 public:
  // Room: where the memory record is kept (the table's own for its
  // outermost change, so no row asks the heap for it).
  TKeptRecord(TZYRTableData& Table, TZYRBLOBDataBlocks& Blocks, TZYRCursor& Cursor, std::vector<uint8_t>& Room)
      : FCursor(Cursor), FBlocks(Blocks), FFields(Table.GetFieldDefs()), FPosition(Cursor.SavePosition()),
        FRecord(Room) {
    FRecord.clear();
    if (TZYRRecordBitmap* bitmap = Cursor.GetRecordBitmap()) {
      FBitmapMark = bitmap->BeginUndo();
      FBitmap = bitmap;
    }
    const uint8_t* record = Cursor.GetRecordBuffer().Data();
    if (record == nullptr) return;
    FRecord.assign(record, record + Table.GetRecordBufferSize());
    if (!Table.HasBLOBFields()) return;
    for (int32_t i = 0; i < FFields.GetCount(); ++i) {
      const TZYRFieldDef& f = *FFields.GetItem(i);
      if (!IsBLOBType(f.GetBaseType()) || IsBitSet(i, record) || !IsBLOBDataAssigned(record, f)) continue;
      const uint32_t handle = TZYRBLOBDataBlocks::GetHandle(record, f);
      if (Blocks.Find(handle) != nullptr) FKept.push_back({i, handle});
    }
    // Room for the record's own blocks: keeping them cannot fail.
    FTaken.reserve(FKept.size());
    FPreviousKeeper = Blocks.SetKeeper(&FTaken);
    FKeeping = true;
  }

  TKeptRecord(const TKeptRecord&) = delete;
  TKeptRecord& operator=(const TKeptRecord&) = delete;
  ~TKeptRecord() {
    if (BitmapKept()) FBitmap->EndUndo(FBitmapMark);
    if (!FKeeping) return;
    FBlocks.SetKeeper(FPreviousKeeper);
    // An outer change may still want back what this one freed.
    for (auto& [handle, block] : FTaken) {
      if (FPreviousKeeper != nullptr) {
        try {
          FPreviousKeeper->emplace_back(handle, std::move(block));
          continue;
        } catch (...) {
        }
      }
      FBlocks.Recycle(std::move(block));
    }
  }

  // Puts record, blocks, bitmap and position back; a block the change freed
  // comes back under a new handle.
  void Restore() noexcept {
    try {
      if (BitmapKept()) FBitmap->RollbackTo(FBitmapMark);
    } catch (...) {
      // Out of memory: the bitmap is built again when it is next needed.
      try {
        FBitmap->Reset(false);
      } catch (...) {
      }
    }
    try {
      uint8_t* record = FCursor.GetRecordBuffer().Data();
      if (record != nullptr && !FRecord.empty()) {
        std::memcpy(record, FRecord.data(), FRecord.size());
        for (const TKept& k : FKept) {
          // A block the change freed comes back under a new handle (its old
          // one may have gone to another block meanwhile).
          uint32_t handle = k.Handle;
          for (auto& [taken, block] : FTaken)
            if (taken == k.Handle && block.Data() != nullptr) {
              handle = FBlocks.Adopt(std::move(block));
              break;
            }
          TZYRBLOBDataBlocks::SetHandle(record, *FFields.GetItem(k.FieldNo), handle);
        }
      }
      FCursor.RestorePosition(*FPosition);
    } catch (...) {
      // Out of memory: the cursor keeps what the change left.
    }
  }

 private:
  // The cursor still has the bitmap the change began with (a dropped one
  // went with its record of changes).
  bool BitmapKept() const { return FBitmap != nullptr && FCursor.GetRecordBitmap() == FBitmap; }

  struct TKept {
    int32_t FieldNo;
    uint32_t Handle;                 // the block's handle before the change
  };
  TZYRCursor& FCursor;
  TZYRBLOBDataBlocks& FBlocks;
  const TZYRFieldDefs& FFields;
  std::unique_ptr<TZYRCursorPosition> FPosition;
  std::vector<uint8_t>& FRecord;    // the memory record
  std::vector<TKept> FKept;
  TZYRBLOBDataBlocks::TKeptBlocks FTaken;  // blocks freed while the change ran
  TZYRBLOBDataBlocks::TKeptBlocks* FPreviousKeeper = nullptr;  // an outer change's
  bool FKeeping = false;               // this record is the blocks' keeper
  TZYRRecordBitmap* FBitmap = nullptr;  // the cursor's when the change began
  size_t FBitmapMark = 0;
};

// The working copies of the tables that changes nested in the running
// outermost change of this thread touched, each with a way back.
thread_local std::vector<std::function<void()>>* gOuterChange = nullptr;

// Marks the outermost change of the thread for its lifetime.
class TOuterChange {
 public:
  TOuterChange() : FPrevious(gOuterChange) { gOuterChange = &FRestores; }
  ~TOuterChange() { gOuterChange = FPrevious; }
  TOuterChange(const TOuterChange&) = delete;
  TOuterChange& operator=(const TOuterChange&) = delete;
  // Newest first, so a table changed twice ends as it was before both.
  void RestoreNested() noexcept {
    for (auto it = FRestores.rbegin(); it != FRestores.rend(); ++it) {
      try {
        (*it)();
      } catch (...) {
        // Such a table reloads its copies when it is next used.
      }
    }
  }

 private:
  std::vector<std::function<void()>> FRestores;
  std::vector<std::function<void()>>* FPrevious;
};

// Counts a running change of a table for its lifetime.
class TChangeDepth {
 public:
  explicit TChangeDepth(int32_t& Depth) : FDepth(Depth) { ++FDepth; }
  ~TChangeDepth() { --FDepth; }
  TChangeDepth(const TChangeDepth&) = delete;
  TChangeDepth& operator=(const TChangeDepth&) = delete;

 private:
  int32_t& FDepth;
};

// Gives a table's trusted read stamp back its outer value when a call ends.
class TReadStampScope {
 public:
  explicit TReadStampScope(int32_t& Stamp) : FStamp(Stamp), FOuter(Stamp) {}
  ~TReadStampScope() { FStamp = FOuter; }
  TReadStampScope(const TReadStampScope&) = delete;
  TReadStampScope& operator=(const TReadStampScope&) = delete;
  // Pages read from now on carry Value (see TrustedStateCounter); -1 keeps the outer one.
  void Trust(int32_t Value) {
    if (Value >= 0) FStamp = Value;
  }

 private:
  int32_t& FStamp;
  const int32_t FOuter;
};

std::vector<uint8_t> BytesOf(TZYRMemoryStream& Stream) {
  std::vector<uint8_t> bytes(size_t(Stream.Size()));
  Stream.Seek(0, os::soBeginning);
  if (!bytes.empty()) Stream.Read(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

}  // namespace

// ---- Working copies ----

std::vector<uint8_t> TZYRDiskTableData::MostUpdatedBytes() {
  TZYRMemoryStream stream;
  SaveSequences(stream);
  FIndexManager->SaveToStream(stream);
  return BytesOf(stream);
}

std::vector<int64_t> TZYRDiskTableData::MostUpdatedKey() const {
  std::vector<int64_t> key;
  MostUpdatedKey(key);
  return key;
}

void TZYRDiskTableData::MostUpdatedKey(std::vector<int64_t>& Key) const {
  Key.clear();
  const TZYRFieldDefs& fields = TZYRTableData::GetFieldDefs();
  const TZYRIndexDefs& defs = FIndexManager->GetIndexDefs();
  Key.reserve(size_t(2 + 8 * fields.GetCount() + 7 * defs.GetCount()));
  Key.push_back(fields.GetCount());
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    if (!f.IsAutoInc()) continue;
    const TZYRSequenceDef& s = FSequenceManager->GetSequence(f.GetSequenceObjectID());
    Key.insert(Key.end(), {i, f.GetSequenceObjectID(), s.GetBaseType(), s.GetMinimumValue(), s.GetMaximumValue(),
                           s.GetLastValue(), s.GetIncrement(), s.GetCycled()});
  }
  Key.push_back(defs.GetCount());
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRIndexDef& d = *defs.GetItem(i);
    Key.insert(Key.end(), {d.GetObjectID(), d.GetRootPage(), d.GetColumnCount(), d.GetIndexKind(), d.GetUnique(),
                           d.GetPrimary(), d.GetTemporary()});
  }
}

std::shared_ptr<const std::vector<uint8_t>> TZYRDiskTableData::MostUpdatedSnapshot(const std::vector<int64_t>& Key) {
  if (FMostUpdatedKept && Key == FMostUpdatedKeptKey) return FMostUpdatedKept;
  FMostUpdatedKept.reset();
  auto bytes = std::make_shared<const std::vector<uint8_t>>(MostUpdatedBytes());
  FMostUpdatedKeptKey = Key;
  FMostUpdatedKept = bytes;
  return bytes;
}

void TZYRDiskTableData::RestoreWorkingCopies(const TZYRTablePFSMapState* Map, const std::vector<uint8_t>& MostUpdated) {
  FWorkingCopiesStamp = -1;
  TZYRFirstFailure steps;
  if (TZYRDiskRecordManager* rows = GetDiskRecordManager(); rows != nullptr && Map != nullptr)
    steps.Step([&] { rows->RestoreMapState(Map); });
  steps.Step([&] {
    TZYRMemoryStream stream;
    if (!MostUpdated.empty()) stream.Write(MostUpdated.data(), int64_t(MostUpdated.size()));
    stream.Seek(0, os::soBeginning);
    ApplyMostUpdated(stream);
  });
  steps.Raise();
}

// ---- Locks ----

bool TZYRDiskTableData::WriteLock(TZYRCursor* Cursor, int32_t Code) {
  if (TZYRTransaction* transaction = TransactionOf(Cursor)) {
    transaction->AddWriteLock(FTableName);
    return false;
  }
  if (!LockTableRW()) throw EZYRException::CreateFmt(Code, kCannotLock, "RW", FTableName);
  return true;
}

void TZYRDiskTableData::WriteUnlock(bool Held, int32_t Code) {
  if (Held && !UnlockTableRW()) throw EZYRException::CreateFmt(Code, kCannotUnlock, "RW", FTableName);
}

bool TZYRDiskTableData::TryLockRecord() {
  TZYRTableLocksManager* locks = FDiskDatabaseData->GetTableLocksManager();
  return locks != nullptr && locks->LockRecord(FTableName, FCurrentSessionID, FLockTarget);
}

bool TZYRDiskTableData::ReleaseRecord(bool InTransaction) {
  TZYRTableLocksManager* locks = FDiskDatabaseData->GetTableLocksManager();
  return locks != nullptr && locks->UnlockRecord(FTableName, FCurrentSessionID, FLockTarget, InTransaction);
}

void TZYRDiskTableData::LockRecordOf(TZYRCursor* Cursor, int32_t Code) {
  FLockTarget = Cursor->GetRecordID();
  // A transaction that writes the table may hold all its records at once:
  // the row's own lock is then kept in memory only.
  if (TZYRTransaction* transaction = TransactionOf(Cursor)) transaction->LockAllRecords(FTableName);
  if (!RetryTableLockWithDelay(FLockParams, [&](int32_t) { return TryLockRecord(); }))
    throw EZYRException::CreateFmt(Code, kCannotLockRecord, "U", FTableName, FLockTarget.PageNo,
                                   int32_t(FLockTarget.ItemNo));
}

void TZYRDiskTableData::ReleaseRecordOf(int32_t Session, const TZYRRecordID& RecordID, int32_t Code,
                                        bool InTransaction) {
  FLockTarget = RecordID;
  if (ReleaseRecord(InTransaction)) return;
  // Still held: kept as the session's edit lock, so its next UnlockRecord tries again.
  FEditLocks.emplace_back(Session, RecordID);
  throw EZYRException::CreateFmt(Code, kCannotUnlockRecord, "U", FTableName, RecordID.PageNo,
                                 int32_t(RecordID.ItemNo));
}

void TZYRDiskTableData::CheckNotLockedElsewhere(TZYRCursor* Cursor, int32_t Code) {
  TZYRTableLocksManager* locks = FDiskDatabaseData->GetTableLocksManager();
  if (locks == nullptr) return;
  const TZYRRecordID id = Cursor->GetRecordID();
  std::vector<TZYRTableLockItemForSession> held;
  locks->GetLockedTables(FCurrentSessionID, held);
  for (const TZYRTableLockItemForSession& h : held)
    if (h.TableName == FTableName && h.Counters.RecordLocked && h.Counters.LockedRecord == id)
      return;  // the outer change's own row
  const auto free = [&](int32_t) { return !locks->IsRecordLocked(FTableName, FCurrentSessionID, id); };
  if (!RetryTableLockWithDelay(FLockParams, free))
    throw EZYRException::CreateFmt(Code, kCannotLockRecord, "U", FTableName, id.PageNo, int32_t(id.ItemNo));
}

bool TZYRDiskTableData::TakeEditLock(int32_t Session, TZYRRecordID& RecordID) {
  auto it = std::find_if(FEditLocks.begin(), FEditLocks.end(), [&](const auto& e) { return e.first == Session; });
  if (it == FEditLocks.end()) return false;
  RecordID = it->second;
  FEditLocks.erase(it);
  return true;
}

void TZYRDiskTableData::ReleaseEditLock(int32_t Session, int32_t Code, bool InTransaction) {
  TZYRRecordID edited;
  if (TakeEditLock(Session, edited)) ReleaseRecordOf(Session, edited, Code, InTransaction);
}

// ---- The common frame of row changes ----

template <class F>
void TZYRDiskTableData::WithWriteLock(TZYRCursor* Cursor, int32_t LockCode, int32_t UnlockCode, F&& Body) {
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  const bool held = WriteLock(Cursor, LockCode);
  TZYRFirstFailure steps;
  steps.Step(Body);
  FCurrentSessionID = session;
  steps.Step([&] { WriteUnlock(held, UnlockCode); });
  steps.Raise();
}

template <class F>
void TZYRDiskTableData::RunRowChange(TZYRCursor* Cursor, F&& Body) {
  CheckNotDropped();
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  const bool inTransaction = SessionInTransaction(Cursor);
  // The caller holds the table for writing (RW, or IRW of a transaction):
  // no other writer of its pages runs, so the counter read once here serves
  // every page the change fetches, as in a read call.
  TReadStampScope stamp(FReadStamp);
  if (!FExclusive && !FInTransaction) stamp.Trust(ReloadWorkingCopies(session, true));
  // From here the copies differ from what the file held at that state.
  FWorkingCopiesStamp = -1;
  TZYRDiskRecordManager* rows = GetDiskRecordManager();
  std::shared_ptr<TZYRTablePFSMapState> map;
  if (rows != nullptr) {
    if (!FChangeMapState || FChangeMapState.use_count() > 1) FChangeMapState = std::make_shared<TZYRTablePFSMapState>();
    rows->SaveMapState(*FChangeMapState);
    map = FChangeMapState;
  }
  // Within a row change only the key's roots and sequence values can move:
  // the same key after it means the same bytes.
  std::vector<int64_t> nestedKey;
  std::vector<int64_t>& keyBefore = FChangeDepth == 0 ? FChangeKey : nestedKey;
  MostUpdatedKey(keyBefore);
  std::shared_ptr<const std::vector<uint8_t>> mostUpdated = MostUpdatedSnapshot(keyBefore);
  std::vector<uint8_t> nestedRecord;
  TKeptRecord record(*this, GetBLOBDataBlocks(), *Cursor, FChangeDepth == 0 ? FChangeRecord : nestedRecord);
  const int64_t cachedCount = FCachedRecordCount;
  TChangeDepth depth(FChangeDepth);
  // The change, then its working copies into their pages.
  const auto change = [&] {
    Body();
    FCurrentSessionID = session;
    if (!FInTransaction) {
      SavePFSMap(session);
      // A thread's own scratch: a nested change has compared before this one does.
      thread_local std::vector<int64_t> keyAfter;
      MostUpdatedKey(keyAfter);
      if (keyAfter != keyBefore) SaveMostUpdated(session);
    }
  };
  const auto putBack = [&](TZYRFirstFailure& Steps) {
    Steps.Step([&] { RestoreWorkingCopies(map.get(), *mostUpdated); });
    FCachedRecordCount = cachedCount;
    record.Restore();
  };
  if (FPageManager->InStatement(session)) {
    // A change inside another: should the outer one fail, the statement it
    // rolls back takes this table's pages back too, and so must its copies.
    if (gOuterChange != nullptr)
      gOuterChange->push_back([this, map, mostUpdated, cachedCount] {
        std::lock_guard lock(FLock);
        FCachedRecordCount = cachedCount;
        RestoreWorkingCopies(map.get(), *mostUpdated);
      });
    try {
      change();
    } catch (...) {
      TZYRFirstFailure ignored;
      putBack(ignored);
      throw;
    }
    return;
  }
  TOuterChange outer;
  FPageManager->BeginStatement(session);
  try {
    change();
    FPageManager->EndStatement(session);
    if (!inTransaction) FPageManager->ApplyChanges(session);
  } catch (...) {
    TZYRFirstFailure ignored;
    bool undone = false;
    if (FPageManager->InStatement(session))
      ignored.Step([&] {
        FPageManager->RollbackStatement(session);
        undone = true;
      });
    // A commit that failed, or a statement that could not be taken back:
    // nothing of the change may wait for the session's next commit.
    if (!undone && !inTransaction) ignored.Step([&] { FPageManager->CancelChanges(session); });
    outer.RestoreNested();
    putBack(ignored);
    throw;
  }
}

template <class F>
void TZYRDiskTableData::RunBatchChange(TZYRCursor* Cursor, F&& Body) {
  BeginBatch(Cursor);
  TZYRFirstFailure steps;
  steps.Step([&] { RunRowChange(Cursor, Body); });
  steps.Step([&] { EndBatch(Cursor); });
  steps.Raise();
}

// ---- Row changes ----

void TZYRDiskTableData::InsertRecord(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!FRecordManager) throw EZYRException(10531, "Nil pointer occured");
  if (Cursor->GetRecordBuffer().Data() == nullptr) throw EZYRException(10532, "Nil pointer occured");
  WithWriteLock(Cursor, 10533, 10534, [&] {
    RunRowChange(Cursor, [&] {
      InsertRecordSteps(Cursor);
      if (FBatchCount > 0) ++FCachedRecordCount;
    });
  });
}

void TZYRDiskTableData::DeleteRecord(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!FRecordManager) throw EZYRException(10560, "Nil pointer occured");
  WithWriteLock(Cursor, 10561, 10564, [&] {
    // A row the session is editing is locked already; the delete ends the edit.
    const int32_t session = Cursor->GetSessionID();
    TZYRRecordID locked;
    bool editing = TakeEditLock(session, locked);
    if (editing && !(locked == Cursor->GetRecordID())) {
      FEditLocks.emplace_back(session, locked);  // another row's edit goes on
      editing = false;
    }
    // A cascade inside a change of this same table: the outer change holds
    // the table for writing and the session's one record lock, so the row
    // is only checked against other sessions' locks.
    const bool nested = !editing && FChangeDepth > 0;
    if (nested) CheckNotLockedElsewhere(Cursor, 10562);
    if (!editing && !nested) {
      LockRecordOf(Cursor, 10562);
      locked = FLockTarget;
    }
    const bool release = !nested;
    TZYRFirstFailure steps;
    steps.Step([&] {
      RunRowChange(Cursor, [&] {
        // The step to the next row, the stored row's read and its delete
        // take the same page-map, rows and items pages again and again.
        TZYRDiskRecordManager::TChangeSpan span(*GetDiskRecordManager());
        DeleteRecordSteps(Cursor);
        span.End();
        if (FBatchCount > 0 && FCachedRecordCount > 0) --FCachedRecordCount;
      });
    });
    if (release) steps.Step([&] { ReleaseRecordOf(session, locked, 10563, SessionInTransaction(Cursor)); });
    steps.Raise();
  });
}

void TZYRDiskTableData::UpdateRecord(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!FRecordManager) throw EZYRException(10556, "Nil pointer occured");
  if (Cursor->GetRecordBuffer().Data() == nullptr) throw EZYRException(10557, "Nil pointer occured");
  WithWriteLock(Cursor, 10558, 10559, [&] {
    RunRowChange(Cursor, [&] {
      // The stored row's read and the new row's write, the items' room and
      // their new values take the same page-map, rows and items pages again.
      TZYRDiskRecordManager::TChangeSpan span(*GetDiskRecordManager());
      UpdateRecordSteps(Cursor);
      span.End();
    });
    // The edit is over: its record lock goes (a cascade's update has none).
    ReleaseEditLock(Cursor->GetSessionID(), 10582, SessionInTransaction(Cursor));
  });
}

void TZYRDiskTableData::LockRecordForEdit(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  if (!SessionInTransaction(Cursor)) {
    // No other session may hold the table for writing now.
    if (!LockTableIRW()) throw EZYRException::CreateFmt(10552, kCannotLock, "IRW", FTableName);
    if (!UnlockTableIRW()) throw EZYRException::CreateFmt(10554, kCannotUnlock, "IRW", FTableName);
  }
  LockRecordOf(Cursor, 10583);
  FEditLocks.emplace_back(session, FLockTarget);
}

void TZYRDiskTableData::UnlockRecord(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  TZYRFirstFailure steps;
  steps.Step([&] { TZYRTableData::UnlockRecord(Cursor); });
  // A cancelled insert took no record lock.
  steps.Step([&] { ReleaseEditLock(session, 10581, SessionInTransaction(Cursor)); });
  steps.Raise();
}

void TZYRDiskTableData::DeleteAllRecords(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!FRecordManager) throw EZYRException(11307, "Nil pointer occured");
  WithWriteLock(Cursor, 11308, 11309, [&] {
    RunBatchChange(Cursor, [&] {
      const int32_t session = Cursor->GetSessionID();
      // Only the records the cursor sees go, its filters and range applied.
      PrepareRecordBitmap(Cursor);
      const TZYRRecordBitmap* bitmap = Cursor->GetRecordBitmap();
      const int64_t n = bitmap != nullptr && bitmap->GetActive() ? bitmap->GetCount() : FCachedRecordCount;
      if (n > 0) {
        if (FCachedRecordCount < n)
          throw EZYRException::CreateFmt(11311, "Invalid record count = %d. Limit is %d", n, FCachedRecordCount);
        const bool actions = FConstraintManager && FConstraintManager->GetConstraintDefs().HasDeleteActions();
        if (n == FCachedRecordCount && !actions) {
          // Every row goes: the pages are freed at once.
          FreeChangedBLOBData(Cursor);
          GetDiskRecordManager()->EmptyTable(session);
          EmptyAllIndexes(session);
        } else {
          TZYRTableData::DeleteAllRecords(Cursor);
        }
        FCachedRecordCount = FRecordManager->GetRecordCount();
      }
      Cursor->SetToBegin();
    });
  });
}

void TZYRDiskTableData::UpdateAllRecords(TZYRCursor* Cursor, const std::vector<std::string>& FieldNames,
                                         bool SkipForeignKeys, int32_t LastValueIndex,
                                         const std::vector<const TZYRVariant*>& Values) {
  std::lock_guard lock(FLock);
  if (!FRecordManager) throw EZYRException(11451, "Nil pointer occured");
  WithWriteLock(Cursor, 11452, 11453, [&] {
    RunBatchChange(Cursor, [&] {
      TZYRTableData::UpdateAllRecords(Cursor, FieldNames, SkipForeignKeys, LastValueIndex, Values);
    });
  });
}

// ---- Checks and default values ----

template <class F>
void TZYRDiskTableData::WithTableLock(bool Write, int32_t LockCode, int32_t UnlockCode, F&& Body) {
  const int32_t session = FCurrentSessionID;
  const char* mode = Write ? "RW" : "S";
  if (!(Write ? LockTableRW() : LockTableS())) throw EZYRException::CreateFmt(LockCode, kCannotLock, mode, FTableName);
  TZYRFirstFailure steps;
  steps.Step(Body);
  FCurrentSessionID = session;
  steps.Step([&] {
    if (!(Write ? UnlockTableRW() : UnlockTableS()))
      throw EZYRException::CreateFmt(UnlockCode, kCannotUnlock, mode, FTableName);
  });
  steps.Raise();
}

void TZYRDiskTableData::ValidateRecord(TZYRCursor* Cursor, int32_t Session, bool SkipForeignKeys,
                                       const TZYRRecordID& RecordID, bool IsInsert, const uint8_t* OldRecord,
                                       const uint8_t* NewRecord) {
  std::lock_guard lock(FLock);
  if (!FConstraintManager || FConstraintManager->GetConstraintDefs().GetCount() == 0) return;
  FCurrentSessionID = Session;
  WithTableLock(false, 10832, 10833, [&] {
    if (!FExclusive && !FInTransaction) ReloadWorkingCopies(Session);
    TZYRTableData::ValidateRecord(Cursor, Session, SkipForeignKeys, RecordID, IsInsert, OldRecord, NewRecord);
  });
}

void TZYRDiskTableData::ApplyDefaultValues(TZYRCursor* Cursor, uint8_t* Buffer, bool AssignAutoInc) {
  std::lock_guard lock(FLock);
  if (!FSequenceManager || FSequenceManager->GetSequenceDefs().GetCount() == 0)
    return TZYRTableData::ApplyDefaultValues(Cursor, Buffer, AssignAutoInc);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  // Inside a change of this table its copies are current and its commit is the change's.
  const bool alone = FChangeDepth == 0;
  WithTableLock(true, 10550, 10551, [&] {
    // Under RW one header read serves the pages read and rewritten here.
    TReadStampScope stamp(FReadStamp);
    if (!FExclusive && !FInTransaction && alone) {
      stamp.Trust(FPageManager->GetLockedStateCounter());
      LoadMostUpdated(session);
    }
    TZYRTableData::ApplyDefaultValues(Cursor, Buffer, AssignAutoInc);
    if (!FInTransaction) SaveMostUpdated(session);
    if (!SessionInTransaction(Cursor) && !FExclusive && alone) FPageManager->ApplyChanges(session);
  });
}

int64_t TZYRDiskTableData::GetLastAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const TZYRFieldDefs& fields = TZYRTableData::GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= fields.GetCount())
    throw EZYRException::CreateFmt(10568, "Field #%d not found", FieldNo);
  const int32_t sequence = fields.GetItem(FieldNo)->GetSequenceObjectID();
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  int64_t value = 0;
  WithTableLock(false, 10569, 10570, [&] {
    // A transaction's copy is ahead of the stored one, which would hand its values out again.
    if (!FExclusive && !FInTransaction) LoadMostUpdated(session);
    TZYRBaseSession* owner = Cursor ? Cursor->GetSession() : nullptr;
    value = owner != nullptr ? FSequenceManager->GetLastValue(*owner, sequence)
                             : FSequenceManager->GetSequence(sequence).GetLastValue();
  });
  return value;
}

void TZYRDiskTableData::SetAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor, int64_t Value) {
  std::lock_guard lock(FLock);
  const TZYRFieldDefs& fields = TZYRTableData::GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= fields.GetCount())
    throw EZYRException::CreateFmt(10584, "Field #%d not found", FieldNo);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  const bool alone = FChangeDepth == 0;  // as in ApplyDefaultValues
  WithTableLock(true, 10586, 10585, [&] {
    if (!FExclusive && !FInTransaction && alone) LoadMostUpdated(session);
    FSequenceManager->GetSequence(fields.GetItem(FieldNo)->GetSequenceObjectID()).SetLastValue(Value);
    // Inside a transaction the copy is saved at its commit.
    if (!FInTransaction) SaveMostUpdated(session);
    if (!SessionInTransaction(Cursor) && alone) FPageManager->ApplyChanges(session);
  });
}

// ---- Batches ----

void TZYRDiskTableData::BeginBatch(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  OpenBatch(Cursor, session, LockTableS());
}

void TZYRDiskTableData::OpenBatch(TZYRCursor* Cursor, int32_t Session, bool Locked) {
  if (FBatchCount == 0) {
    // Under a granted S lock one header read serves the working copies and
    // every page the batch reads.
    int32_t stamp = -1;
    if (!FInTransaction && !FExclusive) stamp = ReloadWorkingCopies(Session, Locked);
    FCachedRecordCount = FRecordManager ? FRecordManager->GetRecordCount() : 0;
    FBatchStateCounter = stamp >= 0 ? stamp : Locked ? FPageManager->GetLockedStateCounter() : FPageManager->GetStateCounter();
    FBatchLocked = Locked;
  }
  TZYRTableData::BeginBatch(Cursor);
}

void TZYRDiskTableData::EndBatch(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  FCurrentSessionID = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  TZYRTableData::EndBatch(Cursor);
  UnlockTableS();
}

// ---- Transactions ----

void TZYRDiskTableData::StartTransaction(int32_t Session) {
  std::lock_guard lock(FLock);
  FWorkingCopiesStamp = -1;
  if (FInTransaction) return;
  FCurrentSessionID = Session;
  FInTransaction = true;
  if (FExclusive) return;
  try {
    FTransactionStartStamp = FPageManager->GetStateCounter();
    // Fresh working copies for the transaction.
    LoadMostUpdated(Session);
    LoadPFSMap(Session);
  } catch (...) {
    FInTransaction = false;
    throw;
  }
}

void TZYRDiskTableData::CommitTransaction(int32_t Session) {
  std::lock_guard lock(FLock);
  FWorkingCopiesStamp = -1;
  if (!FInTransaction) {
    FreeKeptStructure();
    return;
  }
  FCurrentSessionID = Session;
  SaveMostUpdated(Session);
  SavePFSMap(Session);
  FInTransaction = false;
  // The database's pages are applied by the transaction, once for all its
  // tables; only temporary index pages live elsewhere.
  if (HasTemporaryIndexes()) FIndexManager->GetTemporaryPageManager().ApplyChanges(Session);
  // Past the transaction's locks others may change the table.
  FreeKeptStructure();
}

void TZYRDiskTableData::RollbackTransaction(int32_t Session) {
  std::lock_guard lock(FLock);
  FWorkingCopiesStamp = -1;
  if (!FInTransaction) {
    FreeKeptStructure();
    return;
  }
  FCurrentSessionID = Session;
  FInTransaction = false;
  TZYRFirstFailure steps;
  if (HasTemporaryIndexes()) steps.Step([&] { FIndexManager->GetTemporaryPageManager().CancelChanges(Session); });
  // The transaction cancelled the session's pages first: what is read now is
  // what is committed. A shared table reloads as well, or its index roots
  // would stay the transaction's until the table next changes.
  if (KeptForTransaction(Session)) {
    steps.Step([&] { FreeStructure(); });
  } else if (FStructureLoaded) {
    steps.Step([&] { LoadMostUpdated(Session); });
    steps.Step([&] { LoadPFSMap(Session); });
  }
  steps.Raise();
}

bool TZYRDiskTableData::HasTemporaryIndexes() const {
  if (!FIndexManager) return false;
  const TZYRIndexDefs& defs = FIndexManager->GetIndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetItem(i)->GetTemporary()) return true;
  return false;
}

// ---- Foreign keys ----

template <class F>
void TZYRDiskTableData::ChangeDefinitions(TZYRCursor* Cursor, F&& Body) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  // Bytes kept by a row change are of the definitions before this one.
  struct TForget {
    TZYRDiskTableData& Table;
    ~TForget() { Table.ForgetMostUpdated(); }
  } forget{*this};
  ForgetMostUpdated();
  Body();
  SaveMetadata(session);
}

void TZYRDiskTableData::AddForeignKey(TZYRCursor* Cursor, const TZYRConstraintDefForeignKey& ForeignKey) {
  ChangeDefinitions(Cursor, [&] { TZYRTableData::AddForeignKey(Cursor, ForeignKey); });
}

void TZYRDiskTableData::DeleteConstraint(TZYRCursor* Cursor, const std::string& Name, bool Force, bool KeepPartner) {
  ChangeDefinitions(Cursor, [&] { TZYRTableData::DeleteConstraint(Cursor, Name, Force, KeepPartner); });
}

void TZYRDiskTableData::RenameTableInForeignKeys(TZYRCursor* Cursor, const std::string& OldName,
                                                 const std::string& NewName) {
  ChangeDefinitions(Cursor, [&] { TZYRTableData::RenameTableInForeignKeys(Cursor, OldName, NewName); });
}

}  // namespace kv::engine
