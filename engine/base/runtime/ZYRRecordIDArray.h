// TZYRRecordIDArray: a growable array of record identifiers with a choice
// of three orders, a search that is binary while the caller keeps the items
// sorted, and a quicksort.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRGrowableArray.h"
#include "engine/base/runtime/ZYRRecordID.h"

namespace kv::engine {

class TZYRRecordIDArray : public TZYRGrowableArray<TZYRRecordID> {
 public:
  TZYRRecordIDArray(int64_t InitialCount = 0, int32_t StepLimit = 100, int32_t Step = 10)
      : TZYRGrowableArray(InitialCount, StepLimit, Step) {}

  // Puts ID at Index, moving the items from there up one place; an Index at
  // or past the end appends.
  void Insert(int64_t Index, const TZYRRecordID& ID);
  void Delete(int64_t Index);

  // -1, 0 or 1 in the array's order: by page number only (ComparePageOnly),
  // by the stored bytes as one number (CompareAsInt64), or by page number
  // and then item number.
  int CompareItems(const TZYRRecordID& A, const TZYRRecordID& B) const;

  // The index of an item equal to ID, or -1: a binary search by
  // CompareItems while Sorted and above 10 items, else a scan for an item
  // with the same page and item numbers.
  int64_t IndexOf(const TZYRRecordID& ID) const;

  // Quicksort by CompareItems; sets Sorted.
  void Sort();

  bool Sorted = true;            // the caller clears it when it adds out of order
  bool ComparePageOnly = false;
  bool CompareAsInt64 = false;

 private:
  int64_t BinarySearch(const TZYRRecordID& ID) const;
  void QuickSort(int64_t Lo, int64_t Hi);
};

}  // namespace kv::engine
