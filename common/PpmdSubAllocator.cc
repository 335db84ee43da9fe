/*
 * Serves units from the gap between two marks, from per-class free lists, and last by splitting
 * larger blocks. Create must succeed before any allocation, as it takes the heap and calls Init. A
 * later Init voids all refs handed out before it, since the same bytes are then cut again.
 */
#include "common/PpmdSubAllocator.h"

namespace kv {

bool PpmdSubAllocator::Create(uint32_t heapBytes) {
  const uint32_t units = heapBytes / kUnitSize;
  if (units <= kReserveUnits + 256) return false;
  if (!FHeap.Allocate((static_cast<size_t>(units) + 1) * kUnitSize)) return false;
  FHeapEnd = (units + 1) * kUnitSize;
  Init();
  return true;
}

void PpmdSubAllocator::Init() {
  std::memset(FFreeList, 0, sizeof(FFreeList));
  FLoUnit = kUnitSize + kReserveUnits * kUnitSize;
  FHiUnit = FHeapEnd;
  FReserveGiven = false;
}

uint32_t PpmdSubAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kUnitSize;
  if (FFreeList[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t PpmdSubAllocator::AllocUnits(int indx) {
  if (FFreeList[indx] != 0) return RemoveNode(indx);
  const uint32_t bytes = I2U(indx) * kUnitSize;
  if (FHiUnit - FLoUnit >= bytes) {
    const uint32_t ref = FLoUnit;
    FLoUnit += bytes;
    return ref;
  }
  return AllocUnitsRare(indx);
}

uint32_t PpmdSubAllocator::AllocUnitsRare(int indx) {
  if (!FReserveGiven) {
    FReserveGiven = true;
    for (uint32_t i = kReserveUnits / 128; i-- > 0;)
      InsertNode(kUnitSize + i * 128 * kUnitSize, kNumIndexes - 1);
    if (FFreeList[indx] != 0) return RemoveNode(indx);
  }
  int i = indx;
  do {
    if (++i == kNumIndexes) return 0;
  } while (FFreeList[i] == 0);
  const uint32_t ref = RemoveNode(i);
  SplitBlock(ref, i, indx);
  return ref;
}

// Frees the tail of a block in one or two pieces. Cutting 1 unit from 128 leaves 127, which is no
// class size: 124 units go to one list and the last 3 to class 2. Classes lie at most 4 units
// apart, so that last piece is 1 to 3 units and its class is its size less one.
void PpmdSubAllocator::SplitBlock(uint32_t ref, int oldIndx, int newIndx) {
  uint32_t nu = I2U(oldIndx) - I2U(newIndx);
  uint32_t p = ref + I2U(newIndx) * kUnitSize;
  int i = U2I(nu);
  if (I2U(i) != nu) {
    const uint32_t k = I2U(--i);
    InsertNode(p + k * kUnitSize, static_cast<int>(nu - k - 1));
  }
  InsertNode(p, i);
}

// On 0 the old block is intact and still the caller's.
uint32_t PpmdSubAllocator::ExpandUnits(uint32_t ref, uint32_t oldNU) {
  const int i0 = U2I(oldNU);
  const int i1 = U2I(oldNU + 1);
  if (i0 == i1) return ref;
  const uint32_t p = AllocUnits(i1);
  if (p != 0) {
    std::memcpy(Ptr<uint8_t>(p), Ptr<uint8_t>(ref), oldNU * kUnitSize);
    InsertNode(ref, i0);
  }
  return p;
}

uint32_t PpmdSubAllocator::ShrinkUnits(uint32_t ref, uint32_t oldNU, uint32_t newNU) {
  const int i0 = U2I(oldNU);
  const int i1 = U2I(newNU);
  if (i0 == i1) return ref;
  if (FFreeList[i1] != 0) {
    const uint32_t p = RemoveNode(i1);
    std::memcpy(Ptr<uint8_t>(p), Ptr<uint8_t>(ref), newNU * kUnitSize);
    InsertNode(ref, i0);
    return p;
  }
  SplitBlock(ref, i0, i1);
  return ref;
}

}  // namespace kv
