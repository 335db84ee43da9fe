// TZYRTableLocksFile: the cross-process half of a table's table and record
// locks. A locked internal file of 11 x N bytes, N the session count fixed
// when the table was created:
//   t x N + s     (t = 0 "IS", 1 "S", 2 "IRW", 3 "RW") session s holds type t
//   4 x N + s     session s holds a record lock
//   5 x N + 6 x s the 6-byte record id of that lock (AllRecordsID: every
//                 record of the table, see LockAllRecords)
// "X" is the file mutex itself (byte 0 of the first page), held from grant to
// release. Every lock decision is taken under the mutex, and the mutex is
// given back on every path that does not grant "X"; only a reader's "S" may
// be taken beside it (LockSBesideMutex), when nobody holds it.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalLockedDBFile.h"

namespace kv::engine {

enum TZYRTableLockType : int32_t {
  TableLockIS = 0,
  TableLockS = 1,
  TableLockIRW = 2,
  TableLockRW = 3,
  TableLockRecord = 4,
  TableLockX = 5
};

class TZYRTableLocksFile {
 public:
  static constexpr int kBytesPerSession = 11;
  // The record id of a session's record slot that stands for every record.
  static constexpr TZYRRecordID AllRecordsID{-1, 0xFFFF};

  TZYRTableLocksFile(TZYRDiskPageManager* DiskPageManager, const TZYRLockParams& LockParams);

  int32_t CreateFile(int32_t SessionCount, int32_t OwnerID);
  int32_t OpenFile(int32_t FirstPageNo);
  void DeleteFile(int32_t SessionID, int32_t FirstPageNo);
  int32_t GetSessionCount() const { return FSessionCount; }
  // The file's pages, taken outside any session (see CreateFile).
  const std::vector<int32_t>& GetPageList() const { return FFile.GetPageList(); }
  int64_t GetLockPosition(int32_t SessionID, int32_t LockType, bool RecordSlot) const;

  bool LockTable(int32_t Attempt, int32_t SessionID, int32_t LockType);
  bool UnlockTable(int32_t SessionID, int32_t LockType);
  // OnlyIfFree: refused while another session holds the same record, checked
  // under the same hold of the file's mutex as the taking. SlotHeld: the
  // session holds its record byte already, whose record id then changes
  // without the byte ever being free.
  bool LockRecord(int32_t SessionID, const TZYRRecordID& RecordID, bool OnlyIfFree = false, bool SlotHeld = false);
  // Like UnlockTable, never waits for the mutex: a release cannot be refused.
  bool UnlockRecord(int32_t SessionID, const TZYRRecordID& RecordID);
  // The session's record slot comes to stand for every record of the table,
  // refused at once (no waiting) while another session holds any record
  // lock. SlotHeld: the session holds its record byte already (for one
  // record), which then only changes its id. Released with UnlockRecord.
  bool LockAllRecords(int32_t SessionID, bool SlotHeld);
  bool IsRecordLocked(int32_t SessionID, const TZYRRecordID& RecordID);

  // How long LockTable keeps trying for the file mutex and, on the last
  // attempt, for conflicts to go (milliseconds).
  void SetWaitLimits(int32_t FileLockMs, int32_t ConflictMs) {
    FFileLockWaitMs = FileLockMs;
    FConflictWaitMs = ConflictMs;
  }

 private:
  TZYRInternalLockedDBFile& Opened(const char* Operation);
  // Whether another session than s holds a byte of plane Plane.
  bool OthersHold(int32_t Plane, int32_t SessionID);
  bool HasConflict(int32_t SessionID, int32_t LockType);
  // The session's "S" byte taken without the mutex when no writer holds or
  // is deciding on the table; false, holding nothing more, otherwise.
  bool LockSBesideMutex(int32_t SessionID);
  // Whether another session than s holds RecordID (the mutex is held).
  bool RecordHeldByOthers(int32_t SessionID, const TZYRRecordID& RecordID);
  // Under the mutex, unless Refused(): the session's record byte with
  // RecordID in its slot.
  template <class F>
  bool TakeRecordSlot(int32_t SessionID, const TZYRRecordID& RecordID, bool SlotHeld, F&& Refused);
  void UnlockFileOrRaise(int32_t Code);

  TZYRDiskPageManager* FDiskPageManager;  // not owned
  TZYRInternalLockedDBFile FFile;         // page type 9
  int32_t FSessionCount = 0;              // N
  TZYRLockParams FLockParams;
  int32_t FFileLockWaitMs = 2500;
  int32_t FConflictWaitMs = 2000;
};

}  // namespace kv::engine
