// TZYRPageNumberMap: page numbers to pages, the look-up of a page list. Page
// numbers are dense (0 up to the file's page count), so a two-level table
// answers without hashing: blocks of 256 slots are allocated when a number
// in them is first used and freed when their last entry goes. Numbers past
// the table's reach (and negative ones, which a bad caller may ask for) go
// to a hash map. One emptied block is kept for reuse.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kv::engine {

class TZYRPage;

class TZYRPageNumberMap {
 public:
  TZYRPage* Find(int32_t PageNo) const {
    if (!Direct(PageNo)) {
      auto it = FOthers.find(PageNo);
      return it == FOthers.end() ? nullptr : it->second;
    }
    const size_t b = size_t(PageNo) >> kBlockBits;
    const TBlock* block = b < FBlocks.size() ? FBlocks[b].get() : nullptr;
    return block ? block->Slots[size_t(PageNo) & kBlockMask] : nullptr;
  }

  // Maps PageNo to Page unless it is mapped already; answers whether it was.
  bool TryAdd(int32_t PageNo, TZYRPage* Page) {
    if (!Direct(PageNo)) return FOthers.try_emplace(PageNo, Page).second;
    const size_t b = size_t(PageNo) >> kBlockBits;
    if (b >= FBlocks.size()) FBlocks.resize(b + 1);
    if (!FBlocks[b]) FBlocks[b] = FSpare ? std::move(FSpare) : std::make_unique<TBlock>();
    TZYRPage*& slot = FBlocks[b]->Slots[size_t(PageNo) & kBlockMask];
    if (slot) return false;
    slot = Page;
    ++FBlocks[b]->Used;
    return true;
  }

  void Remove(int32_t PageNo) {
    if (!Direct(PageNo)) {
      FOthers.erase(PageNo);
      return;
    }
    const size_t b = size_t(PageNo) >> kBlockBits;
    if (b >= FBlocks.size() || !FBlocks[b]) return;
    TZYRPage*& slot = FBlocks[b]->Slots[size_t(PageNo) & kBlockMask];
    if (!slot) return;
    slot = nullptr;
    // An emptied block (all slots nil) is kept for the next: a dirty list
    // that fills and empties at every commit would take and free one each time.
    if (--FBlocks[b]->Used == 0) {
      if (FSpare)
        FBlocks[b].reset();
      else
        FSpare = std::move(FBlocks[b]);
    }
  }

 private:
  static constexpr int kBlockBits = 8;
  static constexpr size_t kBlockMask = (size_t{1} << kBlockBits) - 1;
  static constexpr int32_t kDirectPages = int32_t{1} << 24;  // 64 GiB of 4 KiB pages
  static bool Direct(int32_t PageNo) { return PageNo >= 0 && PageNo < kDirectPages; }

  struct TBlock {
    std::array<TZYRPage*, size_t{1} << kBlockBits> Slots{};
    uint32_t Used = 0;  // slots not nil
  };
  std::vector<std::unique_ptr<TBlock>> FBlocks;
  std::unique_ptr<TBlock> FSpare;  // an empty block for the next TryAdd, or nil
  std::unordered_map<int32_t, TZYRPage*> FOthers;
};

}  // namespace kv::engine
