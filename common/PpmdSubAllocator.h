// The unit allocator under the PPMd model: one heap of 12-byte units in 38
// size classes. Multi-unit blocks are cut upward from the end of a reserve of
// 16384 units, one-unit contexts downward from the heap's end; the reserve is
// handed out once, as 128 free blocks of 128 units, when the two meet. After
// that a larger free block is split, and when none is left allocation fails
// and the model restarts. Blocks are addressed by 32-bit offsets (refs) from
// the buffer start; ref 0 is never a block, so it can stand for "none".
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/PpmdHeap.h"

namespace kv {

class PpmdSubAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kNumIndexes = 38;
  static constexpr uint32_t kReserveUnits = 16384;

  // Takes the heap. False when the memory cannot be had.
  bool Create(uint32_t heapBytes);
  void Init();  // forgets every block: an empty heap, reserve held back

  uint8_t* Base() const { return FHeap.Data(); }
  template <class T>
  T* Ptr(uint32_t ref) const { return reinterpret_cast<T*>(FHeap.Data() + ref); }
  uint32_t Ref(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - FHeap.Data());
  }

  static int U2I(uint32_t nu) { return kUnits2Indx[nu - 1]; }
  static uint32_t I2U(int indx) { return kIndx2Units[indx]; }

  uint32_t AllocContext();                 // one unit; 0 when exhausted
  uint32_t AllocUnits(int indx);           // a block of class indx; 0 when exhausted
  uint32_t ExpandUnits(uint32_t ref, uint32_t oldNU);  // room for oldNU + 1 units
  uint32_t ShrinkUnits(uint32_t ref, uint32_t oldNU, uint32_t newNU);
  void FreeUnits(uint32_t ref, uint32_t nu) { InsertNode(ref, U2I(nu)); }

 private:
  static constexpr uint8_t kIndx2Units[kNumIndexes] = {
      1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24,  28,  32,  36,  40,  44,  48,  52,
      56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  // Smallest class that holds 1..128 units.
  static constexpr std::array<uint8_t, 128> kUnits2Indx = [] {
    std::array<uint8_t, 128> t{};
    int k = 0;
    for (uint32_t nu = 1; nu <= 128; nu++) {
      while (kIndx2Units[k] < nu) k++;
      t[nu - 1] = static_cast<uint8_t>(k);
    }
    return t;
  }();

  void InsertNode(uint32_t ref, int indx) {
    *Ptr<uint32_t>(ref) = FFreeList[indx];
    FFreeList[indx] = ref;
  }
  uint32_t RemoveNode(int indx) {
    const uint32_t ref = FFreeList[indx];
    FFreeList[indx] = *Ptr<uint32_t>(ref);
    return ref;
  }
  void SplitBlock(uint32_t ref, int oldIndx, int newIndx);
  uint32_t AllocUnitsRare(int indx);

  PpmdHeap FHeap;                    // the heap, preceded by one unused unit
  uint32_t FHeapEnd = 0;             // ref just past the last whole unit
  uint32_t FLoUnit = 0;              // next multi-unit block is cut here, upward
  uint32_t FHiUnit = 0;              // next one-unit context is cut below here
  bool FReserveGiven = false;        // the reserve went to the free lists
  uint32_t FFreeList[kNumIndexes] = {};
};

}  // namespace kv
