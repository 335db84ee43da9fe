/*
 * Stores rows in chunks addressed by slot number, with a bitmap in which a set bit means "no row"
 * and FRanks derived from it. Inserts append behind the last live slot, deletes set the bit, and
 * navigation walks the bits from FFirstSlot to FLastSlot. These fields must change together, so
 * the row operations hold FLock and the small helpers rely on their caller for it. While a
 * TZYRCascadeUndo is active, updates and deletes log how to restore the row and how to release its
 * BLOBs later. Loading runs LoadFromStream, AppendLoadedRecord per row, then FinishLoad.
 */
#include "engine/storage/memory/ZYRMemoryRecordManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tabledata/ZYRCascadeUndo.h"

namespace kv::engine {

namespace {

using Guard = std::lock_guard<os::CriticalSection>;

constexpr int32_t kMaxChunkBytes = 32 * 1024;

// Finds the largest power of two of rows that passes neither kSlotsPerChunk nor kMaxChunkBytes.
// Rows of 100 bytes give at most shift 8, as 256 rows take 25600 bytes and 512 would take 51200. A
// row of 20000 bytes gives shift 0, so a chunk holds at least one row however large it is.
int32_t ChunkShiftFor(int32_t RecordSize) {
  int32_t shift = 0;
  while ((int64_t(2) << shift) <= TZYRMemoryRecordManager::kSlotsPerChunk &&
         (int64_t(2) << shift) * RecordSize <= kMaxChunkBytes)
    ++shift;
  return shift;
}

// Rounds up, so 9 slots take 2 bytes; the 64-bit argument keeps the + 7 from overflowing at the
// largest slot count.
size_t BitmapBytes(int64_t Slots) { return size_t((Slots + 7) / 8); }

[[noreturn]] void Damaged(const char* Why) {
  throw EZYRException::CreateFmt(10458, "Invalid memory table stream: %s", Why);
}

}  // namespace

TZYRMemoryRecordManager::TZYRMemoryRecordManager(TZYRMemoryTableData* TableData, int32_t RecordSize,
                                                 int32_t AllocationStep)
    : TZYRBaseRecordManager(RecordSize),
      FTableData(TableData),
      FChunkShift(ChunkShiftFor(RecordSize)),
      FAllocationStep(AllocationStep >= 1 ? AllocationStep : DefaultMemoryTableAllocStep) {
  // The initialisers have already run with the bad size by now; ChunkShiftFor still ends, since
  // kSlotsPerChunk bounds its loop for any size.
  if (RecordSize <= 0) throw EZYRException::CreateFmt(10011, "Invalid record size = %d", RecordSize);
}

TZYRMemoryRecordManager::~TZYRMemoryRecordManager() = default;

// Read without FLock, so the number may be outdated as soon as another thread changes rows.
int64_t TZYRMemoryRecordManager::GetRecordCount() { return FRecordCount.load(std::memory_order_relaxed); }

// ---- Slots and bitmap ----

void TZYRMemoryRecordManager::SetDeleted(int32_t Slot, bool V) {
  // Slot must lie within the bitmap. Slot 13, for example, is bit 5 of byte 1.
  uint8_t& byte = FBitmap[size_t(Slot) >> 3];
  const uint8_t mask = uint8_t(1u << (Slot & 7));
  // An unchanged bit returns early, so that FRanks hears only of real flips and its counts do not
  // drift.
  if (bool(byte & mask) == V) return;
  byte = V ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
  FRanks.Flipped(Slot, V);
}

// Takes any number a record id may carry: the range is tested before the bitmap is read, so
// negative or too large slots are simply not live. The count is needed too, because an empty table
// has first = last = 0, which looks like a range of one slot.
bool TZYRMemoryRecordManager::IsLive(int32_t Slot) const {
  return FRecordCount > 0 && Slot >= FFirstSlot && Slot <= FLastSlot && !IsDeleted(Slot);
}

// The high bits of the slot choose the chunk and the low bits the row in it: with shift 8, slot
// 600 is row 88 of chunk 2. A negative slot, or one whose chunk was never written, gives null.
uint8_t* TZYRMemoryRecordManager::SlotData(int32_t Slot) const {
  const size_t chunk = size_t(Slot) >> FChunkShift;
  if (Slot < 0 || chunk >= FChunks.size() || FChunks[chunk].Data() == nullptr) return nullptr;
  return FChunks[chunk].Data() + size_t(Slot & ((1 << FChunkShift) - 1)) * size_t(FMemoryRecordSize);
}

// Allocates the chunk on its first write, so growing the slot count costs bitmap bytes only. Slot
// must not be negative.
uint8_t* TZYRMemoryRecordManager::WritableSlot(int32_t Slot) {
  const size_t chunk = size_t(Slot) >> FChunkShift;
  if (chunk >= FChunks.size()) FChunks.resize(chunk + 1);
  if (FChunks[chunk].Data() == nullptr)
    FChunks[chunk] = TZYRMemoryBlock(int64_t(FMemoryRecordSize) << FChunkShift, true);
  return SlotData(Slot);
}

void TZYRMemoryRecordManager::SetSlotCount(int32_t Count) {
  // InsertRecord gets here through Grow with FLock already held, so the lock has to admit its own
  // thread again.
  Guard lock(FLock);
  if (Count < 0) throw EZYRException::CreateFmt(10457, "Invalid bit no = %d, number of bits = %d", Count, FSlotCount);
  // The ranks are derived from the bitmap and cannot outlive its resizing. The record count and
  // the live range are left alone here and remain the caller's concern.
  FRanks.Invalidate();
  if (Count == 0) {
    FBitmap = {};
    FChunks.clear();
    FSlotCount = 0;
    return;
  }
  const int32_t old = FSlotCount;
  // Whole new bytes arrive with all bits set. Going from 10 to 20 slots adds byte 2 as 0xFF, while
  // bits 10 to 15 of the old byte 1 are set one at a time below.
  FBitmap.resize(BitmapBytes(Count), 0xFF);
  // Bits of new slots in the last old byte say "no row" as well.
  for (int32_t s = old; s < Count && (s & 7) != 0; ++s) SetDeleted(s, true);
  // Only surplus chunks are dropped; missing ones wait for WritableSlot.
  const size_t chunks = (size_t(Count) + (size_t(1) << FChunkShift) - 1) >> FChunkShift;
  if (FChunks.size() > chunks) FChunks.resize(chunks);
  FSlotCount = Count;
}

void TZYRMemoryRecordManager::Grow(int32_t NeededSlot) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The count must be one more than the highest slot and still fit 32 bits, so the largest 32-bit
  // number cannot be a slot.
  if (NeededSlot >= kMax) throw EZYRException::CreateFmt(10847, "Invalid record No = %d", FSlotCount);
  // Geometric growth keeps inserts amortised constant; the step is the least growth.
  const int64_t grown = int64_t(FSlotCount) + std::max<int64_t>(FAllocationStep, FSlotCount / 2);
  SetSlotCount(int32_t(std::min(kMax, std::max<int64_t>(grown, int64_t(NeededSlot) + 1))));
}

void TZYRMemoryRecordManager::FreeRowBLOBs(uint8_t* Row) {
  if (FTableData != nullptr && Row != nullptr) FTableData->ReleaseRowBLOBs(Row);
}

// ---- Row changes ----

void TZYRMemoryRecordManager::EmptyTable(int32_t) {
  // Releases no BLOB blocks. FreeAllBLOBData has to run before this if they are to go, because the
  // rows that name them can no longer be found afterwards.
  Guard lock(FLock);
  FChunks.clear();
  FBitmap = {};
  FRanks.Invalidate();
  FSlotCount = 0;
  FRecordCount = 0;
  FFirstSlot = FLastSlot = 0;
}

bool TZYRMemoryRecordManager::InsertRecord(uint8_t* Record, TZYRRecordID& RecordID, int32_t) {
  Guard lock(FLock);
  // Holes between live rows are not refilled, so slot order stays insertion order. Slots freed at
  // the end are used again: after the row in last slot 9 is deleted and 8 is the last live one,
  // the next row takes 9.
  const int32_t slot = FRecordCount > 0 ? FLastSlot + 1 : 0;
  if (slot >= FSlotCount) Grow(slot);
  std::memcpy(WritableSlot(slot), Record, size_t(FMemoryRecordSize));
  // The slot turns live only once its bytes are in place; a failed growth or allocation above
  // leaves count and range as they were.
  SetDeleted(slot, false);
  if (FRecordCount == 0) FFirstSlot = slot;
  FLastSlot = slot;
  ++FRecordCount;
  RecordID = {slot, 0};
  return true;
}

// OldFirst and OldLast are the live range from before the insert, so inserts must be undone newest
// first. With rows added at 5 and then 6, undoing 5 first would set the last slot to 4 and hide
// the row at 6.
void TZYRMemoryRecordManager::UndoInsert(int32_t Slot, int32_t OldFirst, int32_t OldLast) {
  Guard lock(FLock);
  if (!IsLive(Slot)) return;
  SetDeleted(Slot, true);
  --FRecordCount;
  FFirstSlot = FRecordCount > 0 ? OldFirst : 0;
  FLastSlot = FRecordCount > 0 ? OldLast : 0;
}

bool TZYRMemoryRecordManager::UpdateRecord(uint8_t* Record, const TZYRRecordID& RecordID, int32_t) {
  Guard lock(FLock);
  const int32_t slot = RecordID.PageNo;
  if (!IsLive(slot)) return false;
  uint8_t* stored = SlotData(slot);
  const size_t size = size_t(FMemoryRecordSize);
  if (TZYRCascadeUndo* log = TZYRCascadeUndo::Active()) {
    // Inside a cascade the replaced BLOB blocks stay until the whole change stands.
    std::vector<uint8_t> old(stored, stored + size);
    if (FTableData != nullptr) FTableData->ReleaseReplacedBLOBs(stored, Record, false);
    // The old image is taken before the BLOB call and this one after it, so it holds exactly the
    // bytes stored below.
    std::vector<uint8_t> now(Record, Record + size);
    auto shared = std::make_shared<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>(std::move(old), std::move(now));
    // The first action undoes the update, the second runs once the change stands. Both share one
    // pair of images and use this manager, which must therefore outlive the log's entries.
    log->Add(
        [this, slot, shared] {
          Guard undoLock(FLock);
          uint8_t* row = SlotData(slot);
          // The present bytes are saved before the old row overwrites them, since the BLOB call
          // needs both versions to tell which blocks the undone update brought in.
          std::vector<uint8_t> current(row, row + size_t(FMemoryRecordSize));
          std::memcpy(row, shared->first.data(), shared->first.size());
          if (FTableData != nullptr) FTableData->ReleaseReplacedBLOBs(current.data(), row);
        },
        [this, shared] {
          if (FTableData != nullptr) FTableData->ReleaseReplacedBLOBs(shared->first.data(), shared->second.data());
        });
    std::memcpy(stored, Record, size);
    return true;
  }
  // Must precede the copy, which destroys the old BLOB references.
  if (FTableData != nullptr) FTableData->ReleaseReplacedBLOBs(stored, Record);
  std::memcpy(stored, Record, size);
  return true;
}

bool TZYRMemoryRecordManager::DeleteRecord(const TZYRRecordID& RecordID, int32_t) {
  Guard lock(FLock);
  const int32_t slot = RecordID.PageNo;
  if (!IsLive(slot)) return false;
  TZYRCascadeUndo* log = TZYRCascadeUndo::Active();
  if (log != nullptr) {
    // Inside a cascade the row can come back: its bytes and BLOB blocks are
    // kept until the whole change stands.
    const uint8_t* row = SlotData(slot);
    // The bytes are copied because the slot may be written again before the cascade ends: deleting
    // the last row and inserting another reuses it. The later BLOB release therefore works from
    // the image, not from the slot.
    auto image = std::make_shared<std::vector<uint8_t>>(row, row + size_t(FMemoryRecordSize));
    // The captures take the live range and the flag before the deletion changes them, which is why
    // this entry is added first. Undoing has to run in reverse order for these saved values to fit
    // the rows then present.
    log->Add(
        [this, slot, image, first = FFirstSlot, last = FLastSlot, noDeletions = FNoDeletions] {
          Guard undoLock(FLock);
          std::memcpy(WritableSlot(slot), image->data(), image->size());
          SetDeleted(slot, false);
          ++FRecordCount;
          FFirstSlot = first;
          FLastSlot = last;
          FNoDeletions = noDeletions;
        },
        [this, image] { FreeRowBLOBs(image->data()); });
  }
  SetDeleted(slot, true);
  --FRecordCount;
  // From here on slot numbers no longer give row numbers, and RankToSlot and SlotToRank turn to
  // FRanks.
  FNoDeletions = 0;
  if (FRecordCount == 0) {
    FFirstSlot = FLastSlot = 0;
  } else {
    // Moves the edge to the nearest live slot: with rows at 0, 3 and 4, deleting 0 makes 3 the
    // first. At least one row is left here, so both loops end.
    if (slot == FFirstSlot)
      while (IsDeleted(FFirstSlot)) ++FFirstSlot;
    if (slot == FLastSlot)
      while (IsDeleted(FLastSlot)) --FLastSlot;
  }
  // The row goes with its BLOB blocks; its bytes stay until the slot is written again.
  if (log == nullptr) FreeRowBLOBs(SlotData(slot));
  return true;
}

bool TZYRMemoryRecordManager::RecordExists(const TZYRRecordID& RecordID, int32_t) {
  Guard lock(FLock);
  return IsLive(RecordID.PageNo);
}

void TZYRMemoryRecordManager::FreeAllBLOBData() {
  // Walks the live rows without changing bits or counts, so the rows remain until EmptyTable or
  // another call removes them.
  Guard lock(FLock);
  if (FRecordCount == 0) return;
  for (int32_t s = FFirstSlot; s <= FLastSlot; ++s)
    if (!IsDeleted(s)) FreeRowBLOBs(SlotData(s));
}

// ---- Navigation and record numbers ----

void TZYRMemoryRecordManager::GetNextRecord(TZYRNavigationInfo& Info) {
  Guard lock(FLock);
  // Sets the status and both edge flags together so they cannot disagree. Leaving at an edge
  // changes only these and keeps the RecordID.
  auto status = [&](uint8_t S) {
    Info.Status = S;
    Info.BeforeFirst = S == nsBeforeFirst;
    Info.AfterLast = S == nsAfterLast;
  };
  if (FRecordCount == 0) return status(nsAfterLast);
  int32_t slot = -1;
  if (Info.Mode != nmCurrent && Info.Mode != nmNext && Info.Mode != nmPrior)
    throw EZYRException::CreateFmt(10381, "Invalid navigation mode = %d", int(Info.Mode));
  // At an edge, a step back into the table lands on the nearest end row, a step further out stays
  // put, and asking for the current row finds nothing.
  if (Info.BeforeFirst) {
    if (Info.Mode == nmNext) slot = FFirstSlot;
    else return status(Info.Mode == nmPrior ? nsBeforeFirst : nsNotFound);
  } else if (Info.AfterLast) {
    if (Info.Mode == nmPrior) slot = FLastSlot;
    else return status(Info.Mode == nmNext ? nsAfterLast : nsNotFound);
  } else {
    const int32_t p = Info.RecordID.PageNo;
    if (Info.Mode == nmCurrent) {
      if (!IsLive(p)) {
        Info.RecordID.ItemNo = 0;
        return status(nsNotFound);
      }
      slot = p;
    } else if (Info.Mode == nmNext) {
      if (p >= FLastSlot) return status(nsAfterLast);
      // The starting slot need not be live, so a scan goes on after its row was deleted: with rows
      // at 2 and 9, stepping on from a deleted 5 gives 9. A position before the range starts at
      // the first row.
      slot = std::max(p + 1, FFirstSlot);
      while (slot <= FLastSlot && IsDeleted(slot)) {
        // Whole bytes of deleted slots are passed at once.
        if ((slot & 7) == 0 && FBitmap[size_t(slot) >> 3] == 0xFF) slot += 8;
        else ++slot;
      }
      if (slot > FLastSlot) return status(nsAfterLast);
    } else {
      if (p <= FFirstSlot) return status(nsBeforeFirst);
      // A position beyond the last row, left there by deletions at the end, is pulled back into
      // the range first.
      slot = std::min(p - 1, FLastSlot);
      while (slot >= FFirstSlot && IsDeleted(slot)) --slot;
      if (slot < FFirstSlot) return status(nsBeforeFirst);
    }
  }
  Info.RecordID = {slot, 0};
  const uint8_t* data = SlotData(slot);
  if (data == nullptr || Info.RecordBuffer == nullptr) throw EZYRException(10019, "Error retreiving record");
  std::memcpy(Info.RecordBuffer, data, size_t(FMemoryRecordSize));
  status(nsRead);
}

int64_t TZYRMemoryRecordManager::GetApproxRecNo(const TZYRRecordID& RecordID, int32_t) {
  Guard lock(FLock);
  const int32_t slot = RecordID.PageNo;
  if (FRecordCount == 0 || slot < FFirstSlot || slot > FLastSlot) return -1;
  // With one row, first and last slot are equal and the division below would be by zero.
  if (FRecordCount == 1) return 1;
  if (FNoDeletions != 0) return int64_t(slot) + 1;
  // Where the slot lies between the first and the last live slot, spread
  // over the ranks 1 .. count (the first and the last slot are exact).
  const double part = double(slot - FFirstSlot) / double(FLastSlot - FFirstSlot);
  return 1 + int64_t(std::nearbyint(part * double(FRecordCount - 1)));
}

// Rank counts from 0, whereas SlotToRank answers from 1: without deletions, rank 4 is slot 4 and
// that slot's rank is 5. Neither takes FLock, so the caller must hold it while others can change
// rows.
int32_t TZYRMemoryRecordManager::RankToSlot(int64_t Rank) const {
  if (Rank < 0 || Rank >= FRecordCount) return -1;
  if (FNoDeletions != 0) return int32_t(Rank);
  const int32_t slot = FRanks.Select(FBitmap, Rank);
  if (slot < 0)
    throw EZYRException::CreateFmt(10457, "Invalid bit no = %d, number of bits = %d", Rank, FSlotCount);
  return slot;
}

int64_t TZYRMemoryRecordManager::SlotToRank(int32_t Slot) const {
  if (Slot < 0 || Slot >= FSlotCount) return -1;
  if (FNoDeletions != 0) return int64_t(Slot) + 1;
  return FRanks.Rank(FBitmap, Slot);
}

// ---- Stream form ----

void TZYRMemoryRecordManager::SaveToStream(os::TStream& Stream) {
  // Writes only the layout; row bytes and the record count travel separately, and LoadFromStream
  // needs that count from its caller. The order of the fields must match the reads there. For 20
  // slots this is 13 bytes plus 3 of bitmap.
  Guard lock(FLock);
  WriteStreamI32(Stream, FSlotCount, 10444);
  WriteStreamU8(Stream, FNoDeletions, 10445);
  WriteStreamI32(Stream, FFirstSlot, 10446);
  WriteStreamI32(Stream, FLastSlot, 10447);
  if (FSlotCount > 0) WriteStreamBuffer(FBitmap.data(), int64_t(BitmapBytes(FSlotCount)), Stream, 10448);
}

void TZYRMemoryRecordManager::LoadFromStream(os::TStream& Stream, int64_t RecordCount) {
  Guard lock(FLock);
  const int32_t slots = ReadStreamI32(Stream, 10449);
  const uint8_t flag = ReadStreamU8(Stream, 10450);
  const int32_t first = ReadStreamI32(Stream, 10451);
  const int32_t last = ReadStreamI32(Stream, 10452);
  // Every value agrees with the others before anything is allocated; the
  // bitmap must be in the stream, so the slot count is bounded by its length.
  if (slots < 0 || RecordCount < 0 || RecordCount > slots) Damaged("slot count");
  if (flag != 0 && flag != kNoDeletions) Damaged("no-deletions flag");
  if (RecordCount == 0 ? (first != 0 || last != 0) : (first < 0 || first > last || last >= slots))
    Damaged("live slot range");
  // The range must have room for the rows: slots 4 to 10 can hold at most 7.
  if (int64_t(last) - first + 1 < RecordCount) Damaged("live slot range");
  if (flag == kNoDeletions && RecordCount > 0 && (first != 0 || last != RecordCount - 1))
    Damaged("live slot range");
  // Read into a local first, so a short or failing stream leaves the present contents untouched.
  std::vector<uint8_t> bitmap;
  if (slots > 0) {
    CheckStreamBytesLeft(Stream, int64_t(BitmapBytes(slots)), 10453);
    bitmap.resize(BitmapBytes(slots));
    ReadStreamBuffer(bitmap.data(), int64_t(bitmap.size()), Stream, 10453);
  }
  FChunks.clear();
  FBitmap = std::move(bitmap);
  FRanks.Invalidate();
  FSlotCount = slots;
  FNoDeletions = flag;
  // Counts up again as AppendLoadedRecord stores rows; the announced count and range are set aside
  // for FinishLoad to compare.
  FRecordCount = 0;
  FFirstSlot = FLastSlot = 0;
  FLoadedFirst = first;
  FLoadedLast = last;
  FLoadExpected = RecordCount;
  if (flag == kNoDeletions) {
    // Without deletions the rows fill slots 0 .. count - 1, whatever the bits said.
    for (int32_t s = 0; s < slots; ++s) SetDeleted(s, s >= RecordCount);
  }
}

void TZYRMemoryRecordManager::AppendLoadedRecord(const uint8_t* Record, int32_t& Slot) {
  Guard lock(FLock);
  if (FRecordCount >= FLoadExpected) Damaged("more rows than announced");
  // Slot carries the position between calls: the caller starts with a negative value and passes
  // back what it got. With clear bits at 0 and 3, the first row goes to slot 0 and the second to
  // slot 3.
  int32_t slot = Slot < 0 ? 0 : Slot + 1;
  while (slot < FSlotCount && IsDeleted(slot)) ++slot;
  // Running out of clear bits ends in one of two errors. With 16 slots, slot 16 is past the
  // bitmap's 2 bytes and gives 10454; with 12 slots, slot 12 still falls in the last byte and
  // gives 10847.
  if (size_t(slot) >> 3 >= FBitmap.size())
    throw EZYRException::CreateFmt(10454, "Invalid record No = %d", int32_t(size_t(slot) >> 3));
  if (slot >= FSlotCount) throw EZYRException::CreateFmt(10847, "Invalid record No = %d", FSlotCount);
  if (slot > FLoadedLast) Damaged("row beyond the last live slot");
  std::memcpy(WritableSlot(slot), Record, size_t(FMemoryRecordSize));
  if (FRecordCount == 0) FFirstSlot = slot;
  FLastSlot = slot;
  ++FRecordCount;
  Slot = slot;
}

void TZYRMemoryRecordManager::FinishLoad() {
  Guard lock(FLock);
  // Must follow the last AppendLoadedRecord. Only now can a stream with too few rows be told from
  // an unfinished one.
  if (FRecordCount != FLoadExpected) Damaged("fewer rows than announced");
  if (FRecordCount > 0 && (FFirstSlot != FLoadedFirst || FLastSlot != FLoadedLast)) Damaged("live slot range");
  // Slots above the last row hold none, whatever the stream's bits said.
  for (int32_t s = FRecordCount > 0 ? FLastSlot + 1 : 0; s < FSlotCount; ++s) SetDeleted(s, true);
}

}  // namespace kv::engine
