// TZYRKeyPath: the pages and entry numbers from the root down to one leaf
// entry. Item 0 is the root level; Level is a cursor over the items that
// splits and merges move back up with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/storage/index/ZYRBTreeFormat.h"

namespace kv::engine {

struct TZYRKeyPathItem {
  int32_t PageNo = -1;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;  // the page's entry count when the item was pushed
};

class TZYRKeyPath {
 public:
  void Clear() { Depth = Level = 0, Steps = 0; }
  // A path deeper than the format allows means a damaged tree: 20051.
  void Push(int32_t PageNo, int32_t EntryNo, int32_t EntryCount);
  void Pop() { --Depth, --Level; }
  void LevelUp() { --Level; }
  void LevelDown() { ++Level; }
  int32_t PageAtLevel() const { return Items[static_cast<size_t>(Level)].PageNo; }
  bool ContainsPage(int32_t PageNo) const;
  // Order of two paths of one tree: 20051 for different depths, 20052 when
  // they part through different pages.
  static int Compare(const TZYRKeyPath& A, const TZYRKeyPath& B);
  // The position in [0, 1) that the path's entry numbers give.
  double GetRelativePosition() const;

  TZYRKeyPathItem& Top() { return Items[static_cast<size_t>(Depth - 1)]; }
  TZYRKeyPathItem& At(int32_t L) { return Items[static_cast<size_t>(L)]; }

  std::array<TZYRKeyPathItem, btree::kMaxPathDepth> Items;
  int32_t Depth = 0;
  int32_t Level = 0;
  int64_t Steps = 0;  // moves made by the walk along this path since it was placed
};

}  // namespace kv::engine
