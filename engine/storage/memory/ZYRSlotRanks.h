// TZYRSlotRanks: ranks over a memory table's deletion bitmap (bit set: the
// slot holds no row). It keeps the number of clear bits of every block of
// 512 slots in a Fenwick tree, so the rank of a slot and the slot of a rank
// cost log(blocks) steps plus one block's 64 bytes, where counting from slot
// 0 made walking a table by record number quadratic.
//
// Invariants:
// - while valid, the tree's block counts equal the clear bits of the
//   bitmap's blocks: every single bit change is reported (Flipped), every
//   other rewrite of the bitmap drops the tree (Invalidate) and the next
//   question builds it again in one pass;
// - answers are those of counting clear bits from slot 0.
#pragma once

#include <cstdint>
#include <vector>

namespace kv::engine {

class TZYRSlotRanks {
 public:
  static constexpr int32_t kBlockShift = 9;  // 512 slots, 64 bytes of bitmap

  void Invalidate() {
    FValid = false;
    std::vector<int32_t>().swap(FTree);
  }
  // One bit of Slot changed to Deleted.
  void Flipped(int32_t Slot, bool Deleted);
  // Clear bits of slots 0 .. Slot.
  int64_t Rank(const std::vector<uint8_t>& Bitmap, int32_t Slot);
  // The slot of the clear bit with 0-based Rank, -1 when there is none.
  int32_t Select(const std::vector<uint8_t>& Bitmap, int64_t Rank);

 private:
  void Build(const std::vector<uint8_t>& Bitmap);

  std::vector<int32_t> FTree;  // 1-based Fenwick tree of clear bits per block
  bool FValid = false;
};

}  // namespace kv::engine
