/*
 * Records a descent through the tree one level at a time, then answers questions on the finished
 * path: whether a page is already on it, which of two paths comes first, and how far through the
 * index it lies.
 */
#include "engine/storage/index/ZYRKeyPath.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"

namespace kv::engine {

void TZYRKeyPath::Push(int32_t PageNo, int32_t EntryNo, int32_t EntryCount) {
  if (Depth >= btree::kMaxPathDepth) throw EZYRException(20051, "Invalid index key path");
  Items[static_cast<size_t>(Depth)] = {PageNo, EntryNo, EntryCount};
  // Both move together, so a cursor lifted by LevelUp keeps its distance from the end of the path.
  ++Depth, ++Level;
}

bool TZYRKeyPath::ContainsPage(int32_t PageNo) const {
  for (int32_t i = 0; i < Depth; ++i)
    if (Items[static_cast<size_t>(i)].PageNo == PageNo) return true;
  return false;
}

int TZYRKeyPath::Compare(const TZYRKeyPath& A, const TZYRKeyPath& B) {
  if (A.Depth != B.Depth) throw EZYRException(20051, "Invalid index key path");
  for (int32_t i = 0; i < A.Depth; ++i) {
    const TZYRKeyPathItem &a = A.Items[static_cast<size_t>(i)], &b = B.Items[static_cast<size_t>(i)];
    if (a.PageNo != b.PageNo) throw EZYRException(20052, "Invalid index key path");
    // The level nearest the root that differs decides; levels below it are not compared, since
    // their pages may rightly differ.
    if (a.EntryNo != b.EntryNo) return a.EntryNo < b.EntryNo ? -1 : 1;
  }
  return 0;
}

double TZYRKeyPath::GetRelativePosition() const {
  int64_t p = 1, s = 0;
  // Walks from leaf to root, p being the product of the entry counts below. Entry 3 of 10 under
  // root entry 1 of 4 gives s = 3 + 1 * 10 = 13 and p = 40, so 0.325.
  for (int32_t i = Depth - 1; i >= 0; --i) {
    const TZYRKeyPathItem& it = Items[static_cast<size_t>(i)];
    int64_t term;
    if (__builtin_mul_overflow(static_cast<int64_t>(it.EntryNo), p, &term) || __builtin_add_overflow(s, term, &s) ||
        __builtin_mul_overflow(p, static_cast<int64_t>(it.EntryCount), &p))
      throw EIntOverflow();
  }
  // A page recorded with no entries makes p zero; an empty path gives 0 / 1.
  return p == 0 ? 0 : static_cast<double>(s) / static_cast<double>(p);
}

}  // namespace kv::engine
