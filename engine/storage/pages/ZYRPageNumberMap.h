// TZYRPageNumberMap: page numbers to pages, the look-up of a page list. An
// open-addressing table (linear probing, at most half full, entries moved
// back on removal instead of leaving marks), so its memory follows the pages
// listed and not their numbers: a dirty list of a thousand pages spread over
// a file of a million pages takes 32 KiB, where blocks of slots by number
// took a block of 2 KiB for nearly every page. It gives its room back only
// when it empties and is large, so a list that fills and empties at every
// commit allocates nothing after its first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::engine {

class TZYRPage;

class TZYRPageNumberMap {
 public:
  TZYRPage* Find(int32_t PageNo) const {
    if (FCount == 0) return nullptr;
    for (size_t i = Home(PageNo);; i = (i + 1) & FMask) {
      const TSlot& s = FSlots[i];
      if (!s.Page) return nullptr;
      if (s.PageNo == PageNo) return s.Page;
    }
  }

  // Maps PageNo to Page (not nil) unless it is mapped already; answers whether it was.
  bool TryAdd(int32_t PageNo, TZYRPage* Page) {
    if (2 * (FCount + 1) > FSlots.size()) Rehash(FSlots.empty() ? kMinSlots : 2 * FSlots.size());
    for (size_t i = Home(PageNo);; i = (i + 1) & FMask) {
      TSlot& s = FSlots[i];
      if (!s.Page) {
        s = {PageNo, Page};
        ++FCount;
        return true;
      }
      if (s.PageNo == PageNo) return false;
    }
  }

  void Remove(int32_t PageNo) noexcept {
    if (FCount == 0) return;
    size_t hole = Home(PageNo);
    for (;; hole = (hole + 1) & FMask) {
      if (!FSlots[hole].Page) return;
      if (FSlots[hole].PageNo == PageNo) break;
    }
    // Entries after the hole in its run move back into it when their home
    // lies at or before it, so every entry stays reachable from its home.
    for (size_t j = (hole + 1) & FMask; FSlots[j].Page; j = (j + 1) & FMask) {
      if (((j - Home(FSlots[j].PageNo)) & FMask) >= ((j - hole) & FMask)) {
        FSlots[hole] = FSlots[j];
        hole = j;
      }
    }
    FSlots[hole] = {};
    if (--FCount == 0 && FSlots.size() > kKeptSlots) {
      // A large list emptied (a long transaction's changed pages, committed)
      // gives its room back; a small one keeps it for its next pages.
      std::vector<TSlot>().swap(FSlots);
      FMask = 0;
      FShift = 32;
    }
  }

 private:
  struct TSlot {
    int32_t PageNo = 0;
    TZYRPage* Page = nullptr;  // nil: the slot is free
  };
  static constexpr size_t kMinSlots = 16;
  static constexpr size_t kKeptSlots = 1024;  // 16 KiB, the most an emptied table keeps

  // Fibonacci hashing: consecutive numbers land far apart.
  size_t Home(int32_t PageNo) const { return size_t(uint64_t(uint32_t(PageNo) * 0x9E3779B9u) >> FShift) & FMask; }

  void Rehash(size_t Slots) {
    std::vector<TSlot> old(Slots);
    old.swap(FSlots);
    FMask = Slots - 1;
    FShift = 32;
    for (size_t s = Slots; s > 1; s >>= 1) --FShift;
    FCount = 0;
    for (const TSlot& s : old)
      if (s.Page) {
        size_t i = Home(s.PageNo);
        while (FSlots[i].Page) i = (i + 1) & FMask;
        FSlots[i] = s;
        ++FCount;
      }
  }

  std::vector<TSlot> FSlots;  // a power of two of them, or none
  size_t FMask = 0;           // slots - 1
  unsigned FShift = 32;       // 32 - log2(slots)
  size_t FCount = 0;          // slots in use
};

}  // namespace kv::engine
