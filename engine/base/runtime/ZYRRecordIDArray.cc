#include "engine/base/runtime/ZYRRecordIDArray.h"

#include <cstring>
#include <utility>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

namespace {

template <class V>
int Order(V a, V b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

void TZYRRecordIDArray::Insert(int64_t Index, const TZYRRecordID& ID) {
  int64_t count = Count();
  if (Index < 0) Index = 0;
  if (Index >= count) {
    Append(ID);
    return;
  }
  SetSize(count + 1);
  std::memmove(Items() + Index + 1, Items() + Index, static_cast<size_t>(count - Index) * sizeof(TZYRRecordID));
  Items()[Index] = ID;
}

void TZYRRecordIDArray::Delete(int64_t Index) {
  int64_t count = Count();
  if (Index < 0 || Index >= count) return;
  std::memmove(Items() + Index, Items() + Index + 1, static_cast<size_t>(count - Index - 1) * sizeof(TZYRRecordID));
  SetSize(count - 1);
}

int TZYRRecordIDArray::CompareItems(const TZYRRecordID& A, const TZYRRecordID& B) const {
  if (ComparePageOnly) return Order(A.PageNo, B.PageNo);
  if (CompareAsInt64) return Order(A.AsInt64(), B.AsInt64());
  int byPage = Order(A.PageNo, B.PageNo);
  return byPage != 0 ? byPage : Order(A.ItemNo, B.ItemNo);
}

int64_t TZYRRecordIDArray::IndexOf(const TZYRRecordID& ID) const {
  if (Sorted && Count() > 10) return BinarySearch(ID);
  for (int64_t i = 0; i < Count(); ++i)
    if ((*this)[i] == ID) return i;
  return -1;
}

// Starts in the middle and moves toward the key by a step that halves each
// round down to 1; at step 1 it walks until it finds the key, leaves the
// array, or would step back to where it just came from (the key lies
// between two neighbours).
int64_t TZYRRecordIDArray::BinarySearch(const TZYRRecordID& ID) const {
  int64_t count = Count();
  int64_t i = count / 2;
  int64_t step = std::max<int64_t>(count / 4, 1);
  int lastDirection = 0;  // direction of the last move made with step 1
  for (;;) {
    int c = CompareItems((*this)[i], ID);
    if (c == 0) return i;
    int direction = c < 0 ? 1 : -1;
    if (step == 1) {
      if (lastDirection == -direction) return -1;
      lastDirection = direction;
    }
    i += direction * step;
    if (i < 0 || i >= count) return -1;
    step = std::max<int64_t>(step / 2, 1);
  }
}

void TZYRRecordIDArray::Sort() {
  if (Count() > 1) QuickSort(0, Count() - 1);
  Sorted = true;
}

void TZYRRecordIDArray::QuickSort(int64_t Lo, int64_t Hi) {
  // Recurses into the smaller part and loops on the larger, so the stack
  // stays shallow whatever the input.
  while (Lo < Hi) {
    TZYRRecordID pivot = (*this)[(Lo + Hi) / 2];
    int64_t i = Lo, j = Hi;
    while (i <= j) {
      while (CompareItems((*this)[i], pivot) < 0 && i < Hi) ++i;
      while (CompareItems((*this)[j], pivot) > 0 && j > 0) --j;
      if (i <= j) {
        std::swap((*this)[i], (*this)[j]);
        ++i;
        --j;
      }
    }
    if (Lo < j && j == Hi)
      throw EZYRException::CreateFmt(
          11329, "Sorting error in TZYRRecordIDArray: Hi = %d, Lo = %d, iHi = %d, iLo = %d, ItemCount = %d", j, i,
          Hi, Lo, Count());
    if (j - Lo < Hi - i) {
      if (Lo < j) QuickSort(Lo, j);
      Lo = i;
    } else {
      if (i < Hi) QuickSort(i, Hi);
      Hi = j;
    }
  }
}

}  // namespace kv::engine
