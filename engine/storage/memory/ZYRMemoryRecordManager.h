// TZYRMemoryRecordManager: the rows of a memory table, one record buffer per
// slot, with a deletion bitmap. A row's record id is {slot, 0}.
//
// Invariants:
// - live rows lie in slots first .. last (both 0 when the table is empty);
//   a slot in that range is live exactly when its bitmap bit is clear; bits
//   of slots above the last live slot mean nothing;
// - an insert takes the slot after the last live slot (slot 0 in an empty
//   table), so a slot freed above the last live row is taken again and one
//   freed below it never is until the table is emptied;
// - slots are kept in chunks of up to kSlotsPerChunk records (32 KiB at
//   most, one record at least), allocated on the first write into them: memory follows the live rows, not the slot count, so a
//   table stream that claims many deleted slots costs only its bitmap;
// - FRanks follows the bitmap: SetDeleted reports each bit it changes, and
//   whatever replaces or resizes the bitmap invalidates it;
// - the slot count (bitmap length) grows geometrically, at least by the
//   allocation step;
// - a row owns the BLOB data blocks its BLOB fields name: deleting the row or
//   emptying the table frees them (through the table); inside a cascade
//   (TZYRCascadeUndo) a delete or update logs the old row and frees its
//   blocks only once the whole change stands.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/memory/ZYRSlotRanks.h"

namespace kv::engine {

class TZYRMemoryTableData;

class TZYRMemoryRecordManager : public TZYRBaseRecordManager {
 public:
  static constexpr int32_t kSlotsPerChunk = 512;
  static constexpr uint8_t kNoDeletions = 255;

  // TableData: borrowed, frees the rows' BLOB blocks (nil: rows without
  // BLOBs). RecordSize 0 raises 10011; an AllocationStep below 1 takes the
  // data set's default.
  TZYRMemoryRecordManager(TZYRMemoryTableData* TableData, int32_t RecordSize, int32_t AllocationStep);
  ~TZYRMemoryRecordManager() override;

  int64_t GetRecordCount() override;
  void EmptyTable(int32_t Session) override;
  // Raises when no slot can be had (memory, 2^31 slots): the table's row
  // steps take a failure as an exception and roll the statement back.
  bool InsertRecord(uint8_t* Record, TZYRRecordID& RecordID, int32_t Session) override;
  // Replaced BLOB blocks of the stored row are freed first (through the table).
  bool UpdateRecord(uint8_t* Record, const TZYRRecordID& RecordID, int32_t Session) override;
  // The row's BLOB blocks are freed with it.
  bool DeleteRecord(const TZYRRecordID& RecordID, int32_t Session) override;
  bool RecordExists(const TZYRRecordID& RecordID, int32_t Session) override;
  void GetNextRecord(TZYRNavigationInfo& Info) override;
  // Exact (slot + 1) without deletions; an interpolation over the live range otherwise.
  int64_t GetApproxRecNo(const TZYRRecordID& RecordID, int32_t Session) override;
  // Slot count, no-deletions flag, first and last live slot, bitmap.
  void SaveToStream(os::TStream& Stream) override;
  // Reads what SaveToStream wrote and empties the rows; RecordCount is the
  // number of rows that will follow (AppendLoadedRecord). Every value is
  // checked against the others, RecordCount and the bytes left (10458).
  void LoadFromStream(os::TStream& Stream, int64_t RecordCount);
  void LoadFromStream(os::TStream& Stream) override { LoadFromStream(Stream, 0); }
  // Puts the next loaded row into the next live slot of the loaded bitmap
  // (Slot -1 for the first row; 10454 / 10847 past the bitmap or the slots).
  void AppendLoadedRecord(const uint8_t* Record, int32_t& Slot) override;
  // After the last AppendLoadedRecord: the rows placed agree with the
  // loaded first and last live slots (10458 otherwise); bits above the last
  // live slot are set.
  void FinishLoad();

  // Resizes the bitmap (kept as far as it fits; new slots' bits set).
  void SetSlotCount(int32_t Count);
  int64_t GetMaxPosition() const { return int64_t(FLastSlot) + 1; }
  // 0-based rank -> slot, -1 outside 0 .. count - 1 (10457 for a damaged bitmap).
  int32_t RankToSlot(int64_t Rank) const;
  // Slot -> 1-based rank (live slots up to and including it), -1 outside the slots.
  int64_t SlotToRank(int32_t Slot) const;
  // Takes back the insert that just put a row into Slot (its BLOBs stay
  // the caller's): the counters are as before it.
  void UndoInsert(int32_t Slot, int32_t OldFirst, int32_t OldLast);
  // Frees the BLOB blocks of every live row (through the table).
  void FreeAllBLOBData();

  // The slot's record bytes; nil for a slot never written.
  uint8_t* SlotData(int32_t Slot) const;
  int32_t GetSlotCount() const { return FSlotCount; }
  int32_t GetFirstSlot() const { return FFirstSlot; }
  int32_t GetLastSlot() const { return FLastSlot; }
  uint8_t GetNoDeletions() const { return FNoDeletions; }
  int32_t GetAllocationStep() const { return FAllocationStep; }

 private:
  bool IsDeleted(int32_t Slot) const { return (FBitmap[size_t(Slot) >> 3] >> (Slot & 7)) & 1; }
  void SetDeleted(int32_t Slot, bool V);
  bool IsLive(int32_t Slot) const;
  // The slot's bytes, its chunk allocated when needed.
  uint8_t* WritableSlot(int32_t Slot);
  void Grow(int32_t NeededSlot);
  void FreeRowBLOBs(uint8_t* Row);

  TZYRMemoryTableData* FTableData;         // borrowed; owns the BLOB blocks
  int32_t FChunkShift;                     // a chunk holds 1 << FChunkShift records
  std::vector<TZYRMemoryBlock> FChunks;    // chunk of slot s at s >> FChunkShift; empty until written
  std::vector<uint8_t> FBitmap;            // bit set: slot holds no live row
  mutable TZYRSlotRanks FRanks;            // clear bits of FBitmap by block, for record numbers
  int32_t FSlotCount = 0;                  // bits in the bitmap
  int32_t FAllocationStep;                 // least growth of the slot count
  int32_t FFirstSlot = 0;                  // first live slot
  int32_t FLastSlot = 0;                   // last live slot
  uint8_t FNoDeletions = kNoDeletions;     // 0 once any row was deleted
  int32_t FLoadedFirst = 0;                // first/last live slot a stream gave
  int32_t FLoadedLast = 0;
  int64_t FLoadExpected = 0;               // rows the stream announced
};

}  // namespace kv::engine
