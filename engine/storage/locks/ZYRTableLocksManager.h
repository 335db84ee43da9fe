// TZYRTableLocksManager: the table and record locks of one open disk
// database inside a process, mirrored across processes in each table's
// table-locks file.
//
// Compatibility (another session's record refuses the mode asked for):
//   IS  <- X             S  <- X, RW          IRW <- X, IRW, RW
//   RW  <- X, IRW, RW, S X  <- any record of another session
// A session's own record never blocks it.
//
// Invariants:
// - a session counts how often it holds each mode; the cross-process lock of
//   a mode is taken with its first count and given back with its last, and
//   the bits of TZYRTableSessionLocks::FileLocks say which cross-process
//   locks are really held. Under "X" the file is not touched (no other
//   process can lock the table meanwhile); when "X" goes, the modes counted
//   under it take their bytes and the record byte is brought in line with
//   the record lock, so no lock is lost and none is left behind;
// - a session holds at most one record lock per table; its record stays
//   while it holds a table lock or that record lock, and an item stays while
//   it has a record; a refused or failed lock leaves no empty record behind;
// - a session that writes a table may hold all its records at once (lock
//   escalation, LockAllRecords): granted only while no other session holds
//   a record lock there, it makes every other session's record lock on the
//   table refused and its own ones cost no call to the table-locks file,
//   whose record slot of the session says "every record" meanwhile;
// - the session's record byte in the file (FileLocks bit 4, FileRecord) may
//   outlive its record lock (UnlockRecord's KeepInFile) until its next
//   record lock or UnlockTableLocks, which bring it in line; likewise it may
//   still say "every record" after that lock went while one record lock
//   stays, when the mutex was busy; releases never wait for the mutex;
// - an exclusive database never touches the table-locks files, yet the
//   in-memory rules still hold between the sessions of the process;
// - every public operation runs inside the manager's critical section, and
//   retries (sleeps) happen outside it, so other sessions can release.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/file/ZYRLockRetry.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/locks/ZYRTableLockCounters.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "platform/os/CriticalSection.h"

namespace kv::engine {

// One locked table.
struct TZYRTableLockItem {
  std::string TableName;                           // as the first locker spelled it
  std::unique_ptr<TZYRTableLocksFile> LocksFile;   // nil until the first cross-process lock
  std::vector<TZYRTableSessionLocks> SessionLocks;  // one per session holding something
};

class TZYRTableLocksManager {
 public:
  // Makes the (unopened) table-locks file object of one table.
  using TableLocksFileFactory = std::function<std::unique_ptr<TZYRTableLocksFile>()>;

  // DatabaseFileName names the database in errors; Exclusive: no other
  // process can open it, so no table-locks file is ever opened.
  TZYRTableLocksManager(std::string DatabaseFileName, bool Exclusive, TableLocksFileFactory Factory);
  // The manager of an open page store: its file name, exclusive flag and
  // lock parameters.
  explicit TZYRTableLocksManager(TZYRDiskPageManager& PageStore);
  // Frees every item; never raises (see CheckAllLocksRemoved).
  ~TZYRTableLocksManager();
  TZYRTableLocksManager(const TZYRTableLocksManager&) = delete;
  TZYRTableLocksManager& operator=(const TZYRTableLocksManager&) = delete;

  // Raises 10811 while any table still has a lock item; owners call it
  // before they free the manager.
  void CheckAllLocksRemoved() const;

  // One attempt at Mode on a table; Record is the table's table-list record
  // (its table-locks file's first page). Counters, when given, count the
  // caller's own share.
  bool LockTable(int32_t Attempt, const TZYRTableListRecord& Record, std::string_view TableName,
                 int32_t SessionID, TZYRTableLockMode Mode, TZYRTableLockCounters* Counters);
  // The database's lock call: a table missing from the table list (Record
  // nil) is never locked; otherwise attempts 1 to RetryCount, sleeping Delay
  // ms after every refusal, the last one included.
  bool LockTableWithRetries(const TZYRLockParams& LockParams, const TZYRTableListRecord* Record,
                            std::string_view TableName, int32_t SessionID, TZYRTableLockMode Mode,
                            TZYRTableLockCounters* Counters);
  bool UnlockTable(std::string_view TableName, int32_t SessionID, TZYRTableLockMode Mode,
                   TZYRTableLockCounters* Counters, bool ReleaseAll);
  // Releases the caller's share (everything without Counters) of every mode;
  // false when any release failed.
  bool UnlockTableLocks(std::string_view TableName, int32_t SessionID, TZYRTableLockCounters* Counters);

  bool LockRecord(std::string_view TableName, int32_t SessionID, const TZYRRecordID& RecordID);
  // KeepInFile: the record stays locked in the table-locks file until the
  // session locks another record of the table or gives back its table locks
  // (UnlockTableLocks), so locking it again costs no system call and the
  // next record only changes the id in the session's slot. For transactions,
  // whose changed rows stay theirs to the end anyway.
  bool UnlockRecord(std::string_view TableName, int32_t SessionID, const TZYRRecordID& RecordID,
                    bool KeepInFile = false);
  bool IsRecordLocked(std::string_view TableName, int32_t SessionID, const TZYRRecordID& RecordID);
  // One attempt, without waiting, at every record of a table the session
  // holds for writing (IRW, RW or X); false while it does not, or while
  // another session holds a record lock on the table. Counters, when given,
  // note the caller's share; UnlockTableLocks gives it back.
  bool LockAllRecords(std::string_view TableName, int32_t SessionID, TZYRTableLockCounters* Counters);

  // Appends what the session holds on each table.
  void GetLockedTables(int32_t SessionID, std::vector<TZYRTableLockItemForSession>& List);
  // Releases everything the session holds; raises 11570 with a log of every
  // failure after trying all tables.
  void ReleaseSessionLocks(int32_t SessionID);

  bool IsExclusive() const { return FExclusive; }
  int32_t GetItemCount() const;

 private:
  TZYRTableLockItem* FindItem(std::string_view TableName);
  TZYRTableLockItem& AddItem(std::string_view TableName, int32_t SessionID);
  void RemoveItem(const TZYRTableLockItem& Item);
  static TZYRTableSessionLocks* FindSessionLocks(TZYRTableLockItem& Item, int32_t SessionID);
  static TZYRTableSessionLocks& GetSessionLocks(TZYRTableLockItem& Item, int32_t SessionID);
  // Removes the session's record when it holds nothing any more, and the
  // item with its last record.
  void RemoveIfUnused(TZYRTableLockItem& Item, int32_t SessionID);
  static bool IsCompatible(const TZYRTableSessionLocks& Other, TZYRTableLockMode Mode);
  // A session's record lock on RecordID, or another session's lock of
  // every record.
  bool RecordLockedInMemory(const TZYRTableLockItem& Item, int32_t SessionID, const TZYRRecordID& RecordID) const;
  bool UnlockAllRecords(TZYRTableLockItem& Item, TZYRTableSessionLocks& Session);
  // The record byte follows the session's record locks: "every record",
  // its one record, or none.
  void RecordByteInLine(TZYRTableLocksFile& File, TZYRTableSessionLocks& Session);

  bool LockTableInFile(TZYRTableLockItem& Item, const TZYRTableListRecord& Record, int32_t Attempt,
                       TZYRTableSessionLocks& Session, TZYRTableLockMode Mode);
  bool UnlockTableInFile(TZYRTableLockItem& Item, TZYRTableSessionLocks& Session, TZYRTableLockMode Mode);
  // After the session gave back "X": the modes it counted meanwhile get
  // bytes of their own and its record byte follows its record lock.
  void CatchUpAfterX(TZYRTableLockItem& Item, TZYRTableSessionLocks& Session);
  TZYRTableLocksFile& LocksFileOf(TZYRTableLockItem& Item, int32_t Code);

  mutable os::CriticalSection FLock;                   // guards everything below
  std::string FDatabaseFileName;                       // for errors
  std::vector<std::unique_ptr<TZYRTableLockItem>> FItems;
  bool FExclusive;                                     // no table-locks file is ever touched
  TableLocksFileFactory FFactory;                      // makes an item's table-locks file
};

}  // namespace kv::engine
