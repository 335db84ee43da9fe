#include "engine/storage/transactions/ZYRTransaction.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

constexpr const char* kCannotLock = "Error - cannot lock table in '%s' mode, table name = '%s'";

}  // namespace

TZYRTransaction::TZYRTransaction(TZYRBaseSession& Session, TZYRDatabaseData& DatabaseData)
    : FSession(Session), FSessionID(Session.GetSessionID()), FDatabaseData(DatabaseData) {
  std::vector<TZYRTableLockItemForSession> held;
  FDatabaseData.GetLockedTables(FSessionID, held);
  try {
    for (const TZYRTableLockItemForSession& item : held) TakeOverTableLock(item);
    StartTableTransactions();
    SaveRecordBuffers();
  } catch (...) {
    AbandonStart();
    throw;
  }
  FStartedTables.clear();
}

TZYRTransaction::~TZYRTransaction() {
  if (FFinished) return;
  // Neither committed nor rolled back (CheckFinished told the owner): its
  // changes and locks must not outlive it.
  try {
    Rollback();
  } catch (...) {
  }
}

void TZYRTransaction::CheckFinished() const {
  if (!FFinished) throw EZYRException(10819, "Transaction is not finished");
}

void TZYRTransaction::CheckNotFinished(int32_t Code) const {
  // A second end would commit or cancel changes the session made after it.
  if (FFinished)
    throw EZYRException::CreateFmt(Code, "Transaction is not started in database '%s'",
                                   FDatabaseData.GetDatabaseFileName());
}

// ---- Start ----

void TZYRTransaction::TakeOverTableLock(const TZYRTableLockItemForSession& Held) {
  const TZYRTableLockCounters& c = Held.Counters;
  // The session's own read or write locks would keep the table from others
  // outside the transaction's count, and could not be given back at its end.
  if (c.SCount > 0 || c.IRWCount > 0 || c.RWCount > 0 || c.RecordLocked || c.AllRecordsLocked)
    throw EZYRException::CreateFmt(10824, "Cannot start transaction due to remaining table locks in table '%s'",
                                   Held.TableName);
  AddTableLock(Held.TableName, c.XCount > 0);
}

void TZYRTransaction::StartTableTransactions() {
  for (TZYRTableData* table : SessionTables()) {
    table->StartTransaction(FSessionID);
    FStartedTables.push_back(table);
  }
}

void TZYRTransaction::SaveRecordBuffers() {
  for (TZYRCursor* cursor : SessionCursors()) cursor->SaveRecordBuffer();
}

void TZYRTransaction::AbandonStart() noexcept {
  TZYRFirstFailure steps;
  for (TZYRTableData* table : FStartedTables) steps.Step([&] { table->RollbackTransaction(FSessionID); });
  FStartedTables.clear();
  steps.Step([&] {
    for (TZYRCursor* cursor : SessionCursors()) cursor->DiscardSavedRecord();
  });
  FFinished = true;
  steps.Step([&] { ReleaseLocks(); });
}

// ---- Locks ----

TZYRTableLockItemForSession* TZYRTransaction::FindItem(const std::string& TableName) {
  // The bytes first, as in the table locks: no two items have names the
  // collation takes for one, and a table is mostly named as its item was.
  for (TZYRTableLockItemForSession& item : FTransactionLocks)
    if (item.TableName == TableName) return &item;
  for (TZYRTableLockItemForSession& item : FTransactionLocks)
    if (TZYRTableListFile::SameName(item.TableName, TableName)) return &item;
  return nullptr;
}

bool TZYRTransaction::Lock(TZYRTableLockItemForSession& Item, TZYRTableLockMode Mode) {
  return FDatabaseData.LockTable(Item.TableName, FSessionID, Mode, &Item.Counters);
}

void TZYRTransaction::AddTableLock(const std::string& TableName, bool Exclusive) {
  TZYRTableLockItemForSession* item = FindItem(TableName);
  const bool added = item == nullptr;
  // Every lock lasts to the transaction's end, so one it holds already is
  // not taken again: each taking reads the table list and the locks file,
  // and a table opened once per row (a foreign key's parent) paid that each time.
  if (!added) {
    const TZYRTableLockCounters& held = item->Counters;
    if (held.XCount > 0 || (!Exclusive && held.ISCount > 0 && held.SCount > 0)) return;
  }
  if (added) {
    FTransactionLocks.push_back({TableName, {}});
    item = &FTransactionLocks.back();
  }
  int32_t code = 0;
  const char* mode = nullptr;
  if (Exclusive) {
    if (!Lock(*item, TableLockX)) code = 10827, mode = "X";
  } else if (!Lock(*item, TableLockIS)) {
    code = 10828, mode = "IS";
  } else if (!Lock(*item, TableLockS)) {
    code = 10829, mode = "S";
  }
  if (code == 0) return;
  // An item that holds nothing would make the release ask to unlock a table
  // the session never locked.
  if (added && item->Counters.Empty()) FTransactionLocks.pop_back();
  throw EZYRException::CreateFmt(code, kCannotLock, mode, TableName);
}

void TZYRTransaction::AddWriteLock(const std::string& TableName) {
  TZYRTableLockItemForSession* item = FindItem(TableName);
  if (!item) throw EZYRException::CreateFmt(10830, "Error - table '%s' is not opened", TableName);
  if (item->Counters.IRWCount > 0) return;
  if (!Lock(*item, TableLockIRW)) throw EZYRException::CreateFmt(10831, kCannotLock, "IRW", TableName);
}

bool TZYRTransaction::LockAllRecords(const std::string& TableName) {
  TZYRTableLockItemForSession* item = FindItem(TableName);
  if (item == nullptr || item->Counters.IRWCount == 0) return false;  // not written yet
  if (item->Counters.AllRecordsLocked) return true;
  // One try per table: a refused one is not paid for again on every row.
  if (std::any_of(FAllRecordsTried.begin(), FAllRecordsTried.end(),
                  [&](const std::string& t) { return TZYRTableListFile::SameName(t, TableName); }))
    return false;
  FAllRecordsTried.push_back(TableName);
  return FDatabaseData.LockAllRecords(item->TableName, FSessionID, &item->Counters);
}

bool TZYRTransaction::CanCommit() {
  for (TZYRTableLockItemForSession& item : FTransactionLocks)
    if (item.Counters.IRWCount > 0 && !Lock(item, TableLockRW)) return false;
  return true;
}

void TZYRTransaction::ReleaseLocks() {
  std::vector<TZYRTableLockItemForSession> items = std::move(FTransactionLocks);
  FTransactionLocks.clear();
  TZYRFirstFailure steps;
  for (TZYRTableLockItemForSession& item : items)
    steps.Step([&] {
      if (!FDatabaseData.UnlockTable(item.TableName, FSessionID, &item.Counters))
        throw EZYRException::CreateFmt(10825, "Cannot unlock table '%s' in transaction", item.TableName);
    });
  steps.Raise();
}

// ---- Tables and cursors of the session ----

std::vector<TZYRTableData*> TZYRTransaction::SessionTables() {
  std::vector<TZYRTableData*> tables;
  for (TZYRTableData* table : FDatabaseData.GetTableDatas()) {
    std::lock_guard lock(table->GetLock());
    const auto& cursors = table->GetCursors();
    if (table->KeptForTransaction(FSessionID) ||
        std::any_of(cursors.begin(), cursors.end(), [&](TZYRCursor* c) { return c->GetSessionID() == FSessionID; }))
      tables.push_back(table);
  }
  return tables;
}

std::vector<TZYRCursor*> TZYRTransaction::SessionCursors() {
  std::vector<TZYRCursor*> result;
  for (TZYRTableData* table : FDatabaseData.GetTableDatas()) {
    std::lock_guard lock(table->GetLock());
    for (TZYRCursor* cursor : table->GetCursors())
      if (cursor->GetSessionID() == FSessionID) result.push_back(cursor);
  }
  return result;
}

void TZYRTransaction::CommitTableTransactions() {
  for (TZYRTableData* table : SessionTables()) table->CommitTransaction(FSessionID);
}

void TZYRTransaction::RollbackTableTransactions() {
  for (TZYRTableData* table : SessionTables()) table->RollbackTransaction(FSessionID);
}

void TZYRTransaction::RestoreRecordBuffers() {
  TZYRFirstFailure steps;
  for (TZYRCursor* cursor : SessionCursors()) steps.Step([&] { cursor->RestoreRecordBuffer(); });
  steps.Raise();
}

// ---- Commit and rollback ----

void TZYRTransaction::Commit(bool Flush) {
  CheckNotFinished(10816);
  TZYRPageManager* store = FDatabaseData.GetPageManager();
  bool applied = false;
  try {
    if (!CanCommit()) {
      Rollback();
      throw EZYRException(10826,
                          "Commit operation failed - rollback called. Some of modified tables are locked by other "
                          "sessions");
    }
    CommitTableTransactions();
    if (store) store->ApplyChanges(FSessionID);
    applied = true;
    if (Flush && store) store->Flush();
  } catch (...) {
    if (!FFinished) {
      // Pages not applied would otherwise wait in the page store for the
      // session's next commit, without the locks that made them safe.
      TZYRFirstFailure steps;
      if (!applied) steps.Step([&] { RollbackSteps(); });
      FFinished = true;
      steps.Step([&] { ReleaseLocks(); });
    }
    throw;
  }
  FFinished = true;
  ReleaseLocks();
}

void TZYRTransaction::Rollback() {
  CheckNotFinished(10818);
  TZYRFirstFailure steps;
  steps.Step([&] { RollbackSteps(); });
  FFinished = true;
  steps.Step([&] { ReleaseLocks(); });
  steps.Raise();
}

void TZYRTransaction::RollbackSteps() {
  TZYRFirstFailure steps;
  steps.Step([&] {
    // Cancelled first: the tables reload their working copies from pages,
    // which must then be the committed ones.
    if (TZYRPageManager* store = FDatabaseData.GetPageManager()) store->CancelChanges(FSessionID);
    RollbackTableTransactions();
  });
  steps.Step([&] { RestoreRecordBuffers(); });
  steps.Raise();
}

}  // namespace kv::engine
