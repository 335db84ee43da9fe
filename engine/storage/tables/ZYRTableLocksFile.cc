#include "engine/storage/tables/ZYRTableLocksFile.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"

namespace kv::engine {

namespace {

// Short waits poll every millisecond: bounded, and without burning a core.
TZYRLockParams Polling(int32_t Milliseconds) { return {std::max(Milliseconds, 1), 1}; }

}  // namespace

TZYRTableLocksFile::TZYRTableLocksFile(TZYRDiskPageManager* DiskPageManager, const TZYRLockParams& LockParams)
    : FDiskPageManager(DiskPageManager), FFile(DiskPageManager, PageTypeIDTableLocks), FLockParams(LockParams) {}

int32_t TZYRTableLocksFile::CreateFile(int32_t SessionCount, int32_t OwnerID) {
  if (SessionCount < 1 || SessionCount > INT32_MAX / kBytesPerSession - 1)
    throw EZYRException::CreateFmt(10809, "Error - invalid session ID = %d", SessionCount);
  FFile.CreateFile(int64_t(kBytesPerSession) * SessionCount, OwnerID);
  FSessionCount = SessionCount;
  return FFile.GetFirstPageNo();
}

int32_t TZYRTableLocksFile::OpenFile(int32_t FirstPageNo) {
  FFile.OpenFile(FirstPageNo);
  FSessionCount = int32_t(FFile.GetSize() / kBytesPerSession);
  return FSessionCount;
}

void TZYRTableLocksFile::DeleteFile(int32_t, int32_t) { FFile.DeleteFile(); }

int64_t TZYRTableLocksFile::GetLockPosition(int32_t SessionID, int32_t LockType, bool RecordSlot) const {
  if (RecordSlot) return int64_t(SessionID) * 6 + int64_t(LockType + 1) * FSessionCount;
  return int64_t(LockType) * FSessionCount + SessionID;
}

bool TZYRTableLocksFile::OthersHold(int32_t Plane, int32_t s) {
  const int64_t base = int64_t(Plane) * FSessionCount;
  return FSessionCount > 1 && FFile.IsRegionLocked(base, FSessionCount, base + s);
}

bool TZYRTableLocksFile::HasConflict(int32_t s, int32_t t) {
  if (t == TableLockIS) return false;
  // The planes a lock type is refused by (S: RW; IRW: IRW and RW; RW: S, IRW
  // and RW) lie side by side: when no byte of them is held at all (this
  // session's own included), one query answers for all of them.
  const int32_t first = t == TableLockRW ? TableLockS : t == TableLockIRW ? TableLockIRW : TableLockRW;
  if (!FFile.IsRegionLocked(int64_t(first) * FSessionCount, int64_t(TableLockRW + 1 - first) * FSessionCount))
    return false;
  if (t != TableLockS && OthersHold(TableLockIRW, s)) return true;
  if (OthersHold(TableLockRW, s)) return true;
  return t == TableLockRW && OthersHold(TableLockS, s);
}

void TZYRTableLocksFile::UnlockFileOrRaise(int32_t Code) {
  if (!FFile.UnlockFile()) throw EZYRException(Code, "Error - cannot unlock table locks file");
}

bool TZYRTableLocksFile::LockTable(int32_t Attempt, int32_t s, int32_t t) {
  // Arguments are checked before the mutex is taken, so an error holds nothing.
  if (s < 0 || s >= FSessionCount) throw EZYRException::CreateFmt(10809, "Error - invalid session ID = %d", s);
  if (t < TableLockIS || (t > TableLockRW && t != TableLockX))
    throw EZYRException::CreateFmt(10753, "Error - invalid lock type = %d", t);
  if (t == TableLockS && LockSBesideMutex(s)) return true;
  if (!RetryWithDelay(Polling(FFileLockWaitMs), [this] { return FFile.LockFile(); })) return false;
  bool granted = false;
  try {
    if (t == TableLockX) {
      if (!OthersHold(TableLockIS, s)) return true;  // the mutex stays held: it is the lock
    } else {
      bool conflict = HasConflict(s, t);
      if (conflict && Attempt >= FLockParams.RetryCount)
        conflict = !RetryWithDelay(Polling(FConflictWaitMs), [&] { return !HasConflict(s, t); });
      granted = !conflict && FFile.LockByte(GetLockPosition(s, t, false));
    }
  } catch (...) {
    FFile.UnlockFile();
    throw;
  }
  UnlockFileOrRaise(10752);
  return granted;
}

bool TZYRTableLocksFile::LockSBesideMutex(int32_t s) {
  // A writer decides under the mutex: it looks at the "S" bytes and then
  // takes its "RW" byte. Taking the "S" byte first and then finding the
  // mutex free and no "RW" byte held, a reader knows that any writer that
  // missed its byte had already taken "RW" or still holds the mutex, so the
  // two never both hold the table. A waiting writer holds the mutex, so
  // readers that meet it take the way through the mutex and queue behind it.
  const int64_t byte = GetLockPosition(s, TableLockS, false);
  if (!FFile.LockByte(byte)) return false;
  bool granted = false;
  try {
    granted = !FFile.IsFileLocked() && !OthersHold(TableLockRW, s);
  } catch (...) {
    FFile.UnlockByte(byte);
    throw;
  }
  if (!granted && !FFile.UnlockByte(byte)) throw EZYRException(10752, "Error - cannot unlock table locks file");
  return granted;
}

bool TZYRTableLocksFile::UnlockTable(int32_t s, int32_t t) {
  if (t == TableLockX) return FFile.UnlockFile();
  if (s < 0 || s >= FSessionCount) throw EZYRException::CreateFmt(10809, "Error - invalid session ID = %d", s);
  if (t < TableLockIS || t > TableLockRW) throw EZYRException::CreateFmt(10753, "Error - invalid lock type = %d", t);
  return FFile.UnlockByte(GetLockPosition(s, t, false));
}

template <class F>
bool TZYRTableLocksFile::TakeRecordSlot(int32_t s, const TZYRRecordID& RecordID, bool SlotHeld, F&& Refused) {
  if (s < 0 || s >= FSessionCount) throw EZYRException::CreateFmt(10809, "Error - invalid session ID = %d", s);
  if (!RetryWithDelay(FLockParams, [this] { return FFile.LockFile(); })) return false;
  const int64_t byte = GetLockPosition(s, TableLockRecord, false);
  bool taken = false;
  bool locked = false;
  try {
    if (!Refused()) {
      taken = !SlotHeld && FFile.LockByte(byte);
      locked = SlotHeld || taken;
    }
    if (locked) {
      uint8_t slot[TZYRRecordID::StoredSize];
      RecordID.Store(slot);
      FFile.DirectWriteBuffer(slot, sizeof slot, GetLockPosition(s, TableLockRecord, true));
    }
  } catch (...) {
    if (taken) FFile.UnlockByte(byte);
    FFile.UnlockFile();
    throw;
  }
  UnlockFileOrRaise(10771);
  return locked;
}

bool TZYRTableLocksFile::LockRecord(int32_t s, const TZYRRecordID& RecordID, bool OnlyIfFree, bool SlotHeld) {
  return TakeRecordSlot(s, RecordID, SlotHeld, [&] { return OnlyIfFree && RecordHeldByOthers(s, RecordID); });
}

bool TZYRTableLocksFile::LockAllRecords(int32_t s, bool SlotHeld) {
  return TakeRecordSlot(s, AllRecordsID, SlotHeld, [&] { return OthersHold(TableLockRecord, s); });
}

bool TZYRTableLocksFile::UnlockRecord(int32_t s, const TZYRRecordID&) {
  if (s < 0 || s >= FSessionCount) throw EZYRException::CreateFmt(10809, "Error - invalid session ID = %d", s);
  // A release decides nothing, so like a mode's byte the record byte goes
  // without the mutex: waiting for it could fail behind a session that
  // holds it while it waits for this one's locks to go. A slot's record id
  // is written only under the mutex with its byte held, so one read there
  // is the holder's id, or a stale one that refuses one attempt at most.
  return FFile.UnlockByte(GetLockPosition(s, TableLockRecord, false));
}

bool TZYRTableLocksFile::RecordHeldByOthers(int32_t s, const TZYRRecordID& RecordID) {
  if (!OthersHold(TableLockRecord, s)) return false;
  for (int32_t i = 0; i < FSessionCount; ++i) {
    if (i == s || !FFile.IsByteLocked(GetLockPosition(i, TableLockRecord, false))) continue;
    uint8_t slot[TZYRRecordID::StoredSize];
    FFile.DirectReadBuffer(slot, sizeof slot, GetLockPosition(i, TableLockRecord, true));
    const TZYRRecordID held = TZYRRecordID::Load(slot);
    if (held == RecordID || held == AllRecordsID) return true;
  }
  return false;
}

bool TZYRTableLocksFile::IsRecordLocked(int32_t s, const TZYRRecordID& RecordID) {
  if (s < 0 || s >= FSessionCount) throw EZYRException::CreateFmt(10809, "Error - invalid session ID = %d", s);
  if (!RetryWithDelay(FLockParams, [this] { return FFile.LockFile(); }))
    throw EZYRException(10774, "Error - cannot lock table locks file");
  bool answer = false;
  try {
    answer = RecordHeldByOthers(s, RecordID);
  } catch (...) {
    FFile.UnlockFile();
    throw;
  }
  UnlockFileOrRaise(10773);
  return answer;
}

}  // namespace kv::engine
