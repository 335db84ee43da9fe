// TZYRTransaction: one session's group of changes to a disk database, made
// safe against other sessions and processes by table locks. The page store
// already keeps the session's changed pages apart until they are applied;
// the transaction adds the locks, tells every table the session works on
// that a transaction starts, commits or rolls back, and keeps each of the
// session's cursors where it was so a rollback can put it back.
//
// Locks, per table the transaction knows (its items):
//   IS + S   from the start or from opening the table (X for an exclusive
//            open): no other session can take RW, so none can commit to it;
//   IRW      from the first change (AddWriteLock): one writer per table;
//   RW       for the moment of the commit, on the tables it changed only;
//   every record of a table it writes (LockAllRecords), when granted at
//   the first try: its rows then need no record locks of their own.
// Each item counts exactly the locks the transaction took, and only those
// are given back, so locks the session's cursors hold stay theirs.
//
// Invariants:
// - locks are held from the moment they are taken until the transaction
//   ends: commit and rollback always end it (finished) and always release
//   every item, reporting the first failure after trying them all;
// - a commit applies the session's pages only after RW was granted on every
//   table it changed; a refused RW, or a failure before the pages are
//   applied, ends the transaction rolled back, so no part of it is left
//   pending in the page store;
// - a rollback cancels the session's page changes before the tables reload
//   their working copies, so they reload what is committed;
// - a failed start releases whatever it took and leaves no table in a
//   transaction;
// - the destructor never raises: owners call CheckFinished first; an
//   unfinished transaction that goes is rolled back quietly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/locks/ZYRTableLockCounters.h"

namespace kv::engine {

class TZYRBaseSession;
class TZYRCursor;
class TZYRDatabaseData;
class TZYRTableData;

class TZYRTransaction {
 public:
  // Takes over the session's table locks (10824 while it holds S, IRW, RW
  // or a record lock on a table), starts the table transactions and saves
  // the session's cursors. Neither argument is owned; both outlive it.
  TZYRTransaction(TZYRBaseSession& Session, TZYRDatabaseData& DatabaseData);
  ~TZYRTransaction();
  TZYRTransaction(const TZYRTransaction&) = delete;
  TZYRTransaction& operator=(const TZYRTransaction&) = delete;

  // Raises 10819 "Transaction is not finished" unless committed or rolled
  // back; owners call it before they free the transaction.
  void CheckFinished() const;

  // Applies the session's changes (and syncs the file when Flush); 10826
  // after rolling back when RW is refused on a changed table. A finished
  // transaction refuses a second end: 10816 (commit), 10818 (rollback).
  void Commit(bool Flush);
  void Rollback();
  // X when Exclusive (10827), else IS (10828) and S (10829) on the table for
  // the transaction. Called at start and when a table opens inside it.
  void AddTableLock(const std::string& TableName, bool Exclusive);
  // IRW on a table of the transaction before its first change, once; 10830
  // when the transaction has not locked the table, 10831 when refused.
  void AddWriteLock(const std::string& TableName);
  // Whether the transaction holds every record of the table: tried once
  // (without waiting) the first time a row of it is to be locked after the
  // transaction's write intent on it (AddWriteLock); a refusal leaves the
  // transaction locking rows one by one on that table.
  bool LockAllRecords(const std::string& TableName);

  bool GetFinished() const { return FFinished; }
  TZYRBaseSession& GetSession() const { return FSession; }
  int32_t GetSessionID() const { return FSessionID; }
  const std::vector<TZYRTableLockItemForSession>& GetTransactionLocks() const { return FTransactionLocks; }

 private:
  // Start: one table the session already holds.
  void TakeOverTableLock(const TZYRTableLockItemForSession& Held);
  void StartTableTransactions();
  void CommitTableTransactions();
  void RollbackTableTransactions();
  void SaveRecordBuffers();
  void RestoreRecordBuffers();
  // RW on every table with IRW, in list order; false at the first refusal.
  bool CanCommit();
  // Unlocks every item (all tried), empties the list, then raises 10825 for
  // the first table refused or the first error met.
  void ReleaseLocks();
  // The rollback's steps; the first failure is raised after all of them.
  void RollbackSteps();
  void CheckNotFinished(int32_t Code) const;
  // Undoes a start that failed half-way; raises nothing.
  void AbandonStart() noexcept;

  TZYRTableLockItemForSession* FindItem(const std::string& TableName);
  bool Lock(TZYRTableLockItemForSession& Item, TZYRTableLockMode Mode);
  // The table datas with a cursor of the session, and the session's cursors.
  std::vector<TZYRTableData*> SessionTables();
  std::vector<TZYRCursor*> SessionCursors();

  TZYRBaseSession& FSession;                                  // not owned
  int32_t FSessionID;                                         // the session's id
  TZYRDatabaseData& FDatabaseData;                            // not owned
  bool FFinished = false;                                     // committed or rolled back
  std::vector<TZYRTableLockItemForSession> FTransactionLocks; // one per table locked
  std::vector<TZYRTableData*> FStartedTables;                 // told of the start, while starting
  std::vector<std::string> FAllRecordsTried;                  // tables LockAllRecords was asked for
};

}  // namespace kv::engine
