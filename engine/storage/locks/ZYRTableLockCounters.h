// Table lock modes and the counters with which a session (and each nested
// user of a table inside it: cursors, transactions) counts the locks it holds
// on one table.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"

namespace kv::engine {

// One of TableLockIS, TableLockS, TableLockIRW, TableLockRW, TableLockX.
using TZYRTableLockMode = uint8_t;

inline bool IsValidTableLockMode(int32_t Mode) {
  return (Mode >= TableLockIS && Mode <= TableLockRW) || Mode == TableLockX;
}

struct TZYRTableLockCounters {
  int32_t XCount = 0;
  int32_t ISCount = 0;
  int32_t SCount = 0;
  int32_t IRWCount = 0;
  int32_t RWCount = 0;
  bool RecordLocked = false;
  TZYRRecordID LockedRecord;  // valid while RecordLocked
  // The whole-table record lock (TZYRTableLocksManager::LockAllRecords):
  // every record counts as locked by this session, none is locked one by
  // one in the table-locks file, and no other session can lock any.
  bool AllRecordsLocked = false;

  // The count of a valid mode.
  int32_t& Count(TZYRTableLockMode Mode) {
    switch (Mode) {
      case TableLockIS: return ISCount;
      case TableLockS: return SCount;
      case TableLockIRW: return IRWCount;
      case TableLockRW: return RWCount;
      default: return XCount;
    }
  }
  int32_t Count(TZYRTableLockMode Mode) const { return const_cast<TZYRTableLockCounters*>(this)->Count(Mode); }
  // All five counts are 0 (the record lock is not looked at).
  bool Empty() const { return XCount == 0 && ISCount == 0 && SCount == 0 && IRWCount == 0 && RWCount == 0; }
};

// One session's locks on one table.
struct TZYRTableSessionLocks {
  int32_t SessionID = 0;
  TZYRTableLockCounters Counters;
  // Which cross-process locks of the table-locks file the session really
  // holds: bit t for table lock type t (0 to 3, 5 = "X"), bit 4 for its
  // record lock. Under "X" the file is left alone (its mutex is ours): what
  // changes meanwhile is brought into the file when "X" goes.
  uint8_t FileLocks = 0;
  TZYRRecordID FileRecord;  // the record whose byte bit 4 says is held

  bool HoldsInFile(int32_t Type) const { return (FileLocks >> Type) & 1; }
  void SetInFile(int32_t Type, bool Held) {
    FileLocks = Held ? uint8_t(FileLocks | (1u << Type)) : uint8_t(FileLocks & ~(1u << Type));
  }
};

// What a session holds on one table, as handed out to transactions.
struct TZYRTableLockItemForSession {
  std::string TableName;
  TZYRTableLockCounters Counters;
};

}  // namespace kv::engine
