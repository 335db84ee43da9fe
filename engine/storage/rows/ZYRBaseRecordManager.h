// TZYRBaseRecordManager: the contract every storage kind's row store keeps
// for one table (disk, temporary and memory rows). The table data calls it
// under its own lock; the manager's lock guards its own counters for the
// calls that other threads may make without the table lock (count,
// existence, navigation).
//
// A row operation changes pages only through the page store, inside the
// calling session's change lists, so a statement savepoint of the store can
// wrap it: a failed call leaves nothing the caller cannot take back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/base/runtime/ZYRRecordID.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Stream.h"

namespace kv::engine {

struct TZYRNavigationInfo;

class TZYRBaseRecordManager {
 public:
  TZYRBaseRecordManager(const TZYRBaseRecordManager&) = delete;
  TZYRBaseRecordManager& operator=(const TZYRBaseRecordManager&) = delete;
  virtual ~TZYRBaseRecordManager() = default;

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  // Rows stored in the table.
  virtual int64_t GetRecordCount();
  // Removes every row.
  virtual void EmptyTable(int32_t Session) = 0;
  // Stores Record (a memory record) and answers where it went. The record
  // may change: a BLOB field's value becomes the reference of its stored item.
  virtual bool InsertRecord(uint8_t* Record, TZYRRecordID& RecordID, int32_t Session) = 0;
  // Rewrites the row; the base changes nothing and answers false.
  virtual bool UpdateRecord(uint8_t* Record, const TZYRRecordID& RecordID, int32_t Session);
  // Removes the row; the base changes nothing and answers false.
  virtual bool DeleteRecord(const TZYRRecordID& RecordID, int32_t Session);
  // The delete of a row whose stored values others must see first (its
  // index entries go): the row is read into Record (a memory record) as a
  // re-read of it does, BeforeDelete runs unless the row is gone, and then
  // DeleteRecord's work follows. A kind that reads the row for its delete
  // anyway reads it once for both. Without OutOfRow, BeforeDelete looks at
  // no field stored apart from the row: a kind may leave such fields NULL.
  virtual void DeleteStoredRecord(const TZYRRecordID& RecordID, int32_t Session, uint8_t* Record, bool OutOfRow,
                                  const std::function<void()>& BeforeDelete);
  virtual bool RecordExists(const TZYRRecordID& RecordID, int32_t Session) = 0;
  // One step in physical order (Info.Mode next or prior) or a re-read of
  // Info.RecordID (current), the row into Info.RecordBuffer; the result in Info.Status.
  virtual void GetNextRecord(TZYRNavigationInfo& Info) = 0;
  // The row's 1-based position in physical order, as far as it is cheap to know.
  virtual int64_t GetApproxRecNo(const TZYRRecordID& RecordID, int32_t Session) = 0;
  // Table streams of the memory and temporary kinds; the base reads and writes nothing.
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream);
  // Appends a row read from a table stream; the base does nothing.
  virtual void AppendLoadedRecord(const uint8_t* Record, int32_t& Slot);

  int32_t GetMemoryRecordSize() const { return FMemoryRecordSize; }
  // Set by the table data for one natural-order read of a table being
  // repaired: damaged values then read as NULL instead of failing the read.
  bool GetRepairRead() const { return FRepairRead != 0; }
  void SetRepairRead(bool V) { FRepairRead = V ? 1 : 0; }

 protected:
  // MemoryRecordSize: the table's record buffer size.
  explicit TZYRBaseRecordManager(int32_t MemoryRecordSize) : FMemoryRecordSize(MemoryRecordSize) {}

  os::CriticalSection FLock;      // re-entrant; the subclasses' counters and navigation
  int32_t FMemoryRecordSize = 0;  // bytes of one memory record
  // Kept by subclasses that count their own rows, changed under FLock; read
  // without it (a row change asks for it several times).
  std::atomic<int64_t> FRecordCount{0};
  int32_t FRepairRead = 0;        // 1 during a repair read
};

}  // namespace kv::engine
