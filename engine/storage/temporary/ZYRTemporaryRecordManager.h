// TZYRTemporaryRecordManager: the rows of a temporary table, an append-only
// store. A row's position is its insertion order from 0; positions below the
// memory limit L live in memory, the rest in the record file (a nameless,
// enciphered temporary file) at byte (position - L) x record size.
//
// Invariants:
// - records in memory = min(record count, L): memory grows only up to L and
//   the file is used only once memory is full;
// - the record file, with the write buffer behind it, holds exactly the
//   positions L .. count - 1; the buffer holds the last positions, written
//   out when it is full and before the file is copied; reads of the file go
//   through a cache of one aligned run of records, dropped at every write;
// - a position fits 48 bits (the 6 bytes of a record id) and its file offset
//   a 64-bit offset: an insert past either is refused with nothing changed;
// - memory is a list of blocks of at most a grow step of records each (the
//   last may be shorter), so growing copies no row and no block outgrows
//   what the memory manager can hand out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/base/streams/ZYRStream.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"

namespace kv::engine {

class TZYRTemporaryRecordManager : public TZYRBaseRecordManager {
 public:
  // Positions end here: a record id carries 48 bits.
  static constexpr int64_t MaxRecordCount = int64_t(1) << 48;
  // A write buffer holds at most this many bytes (and at least one record).
  static constexpr int64_t MaxWriteBufferBytes = 1 << 20;
  // One memory block holds at most this many bytes (and at least one record).
  static constexpr int64_t MaxMemoryBlockBytes = 16 << 20;
  // Records on file are read in aligned runs of at most this many bytes
  // (and at least one record), kept until the next run or write.
  static constexpr int64_t ReadCacheBytes = 64 << 10;
  // The memory budget when the free memory cannot be read.
  static constexpr int64_t UnknownFreeMemoryBudget = 64 << 20;

  // 10124 for a record size below 1. MemoryLimit -1: a tenth of the engine's
  // free memory, in records; another value sets L (tests, callers that know
  // better). WriteBufferRecords and MemoryGrowStep below 1 become 1.
  TZYRTemporaryRecordManager(int32_t RecordSize, int32_t WriteBufferRecords, int32_t MemoryGrowStep,
                             int64_t MemoryLimit = -1);
  // Never raises: the memory and the record file are released.
  ~TZYRTemporaryRecordManager() override;

  // Every row goes; the record file with them. L and the write buffer stay.
  void EmptyTable(int32_t Session) override;
  // Appends Record; RecordID is its position. A failure raises and leaves
  // the rows as they were (10138 once positions run out).
  bool InsertRecord(uint8_t* Record, TZYRRecordID& RecordID, int32_t Session) override;
  bool RecordExists(const TZYRRecordID& RecordID, int32_t Session) override;
  void GetNextRecord(TZYRNavigationInfo& Info) override;
  // Position + 1, or -1 past the rows.
  int64_t GetApproxRecNo(const TZYRRecordID& RecordID, int32_t Session) override;
  // The record part of the table stream. Loading checks every value against
  // the others and against the bytes the stream holds before anything is
  // allocated, and changes the manager only once the whole part was read.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) override;

  // Takes back the record inserted last (an insert whose index entries
  // could not be made); it is always still in memory or in the write buffer.
  void TakeBackLastRecord();
  // Writes the buffered records to the record file.
  void FlushWriteBuffer();
  // The record at Position (below the count) into Buffer.
  void ReadRecord(uint8_t* Buffer, int64_t Position);

  // A record id carries the position in its 6 bytes, low bytes first.
  static int64_t RecordIDToPosition(const TZYRRecordID& RecordID) { return int64_t(RecordID.AsInt64()); }
  static TZYRRecordID PositionToRecordID(int64_t Position) {
    return {int32_t(uint32_t(uint64_t(Position))), uint16_t(uint64_t(Position) >> 32)};
  }

  int32_t GetMemoryLimit() const { return FMemoryLimit; }
  int32_t GetRecordsInMemory() const { return FRecordsInMemory; }
  int32_t GetMemoryCapacity() const { return FMemoryCapacity; }
  int32_t GetMemoryGrowStep() const { return FMemoryGrowStep; }
  int32_t GetWriteBufferCapacity() const { return FWriteBufferCapacity; }
  int32_t GetWriteBufferRecords() const { return FWriteBufferRecords; }
  // Nil until the first record goes past L.
  TZYRStream* GetRecordFile() const { return FRecordFile.get(); }

 private:
  // Records of one memory block.
  int32_t BlockRecords() const;
  uint8_t* MemorySlot(int64_t Position) const;
  // One more block, up to L.
  void GrowMemory();
  // Reads the run of records on file that holds Position into the read cache.
  void ReadRun(int64_t Position);
  // Capacities a stream or a caller asks for, made safe for this record size.
  static int32_t WriteBufferCapacityFor(int64_t Records, int32_t RecordSize);
  static int32_t MemoryLimitFor(int64_t MemoryLimit, int32_t RecordSize);

  int32_t FWriteBufferCapacity = 1;        // records
  int32_t FRecordsInMemory = 0;
  int32_t FMemoryCapacity = 0;             // records the blocks hold
  std::vector<TZYRMemoryBlock> FMemory;    // blocks of BlockRecords() records, the last maybe fewer
  TZYRMemoryBlock FWriteBuffer;            // FWriteBufferCapacity records
  int32_t FWriteBufferRecords = 0;         // records waiting in it
  std::unique_ptr<TZYRStream> FRecordFile; // positions from L on; nil until needed
  TZYRMemoryBlock FReadCache;              // a run of records read from the file
  int64_t FReadCacheFirst = -1;            // position of its first record; -1: empty
  int64_t FReadCacheRecords = 0;           // records it holds
  int32_t FMemoryLimit = 0;                // L, records kept in memory at most
  int32_t FMemoryGrowStep = 1;             // records
};

}  // namespace kv::engine
