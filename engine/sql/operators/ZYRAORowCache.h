// TZYRAORowCache: the rows of an executed child operator held in memory, so
// that a join looks rows up by key and a grouping visits them in key order
// without moving the child's result table for every row. Only the child's
// visible fields are held: a parent reads no other, since every field an
// operator reads is marked in its children. A BLOB field stays in the
// child's result table, and reading one moves that table to the row's
// bookmark.
//
// Rows sort by key with TZYRVariant::Compare, without null codes: two
// nulls are equal and sort first. A caller that must never match a null
// key asks HasNullKey first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/dataset/ZYRDataSetObserver.h"

namespace kv::engine::sql {

class TZYRAO;
class TZYRDataSet;

class TZYRAORowCache {
 public:
  // Reads every row of Child from its first one, holding the fields listed
  // (nil: every visible field that is not a BLOB, and the Keys, BLOBs too,
  // since rows are sorted and looked up by them).
  void Load(TZYRAO& Child, const std::vector<int32_t>* Fields = nullptr, const std::vector<int32_t>* Keys = nullptr);
  // Reads the given columns of every row of an open data set from its first
  // row; they are then the "fields" the other operations name.
  void LoadColumns(TZYRDataSet& Table, const std::vector<int32_t>& Columns);
  void Clear();
  int32_t GetRowCount() const { return FRowCount; }
  bool GetLoaded() const { return FLoaded; }

  // The value of the child's field FieldNo in row Row.
  void ReadValue(int32_t Row, int32_t FieldNo, TZYRVariant& Value);
  // The held value, or nil for a field read through the table.
  const TZYRVariant* Held(int32_t Row, int32_t FieldNo) const {
    const int32_t slot = FSlots[static_cast<size_t>(FieldNo)];
    return slot < 0 ? nullptr : &FValues[static_cast<size_t>(Row) * FWidth + static_cast<size_t>(slot)];
  }

  // Rows in key order over the child's fields KeyFields (ascending, case-sensitive).
  std::vector<int32_t> SortedRows(const std::vector<int32_t>& KeyFields);
  // -1, 0, 1 as row A's key is before, equal to or after row B's.
  // (Both compare as TZYRVariant::Compare without null codes would.)
  int CompareRows(int32_t A, int32_t B, const std::vector<int32_t>& KeyFields) const;
  // Row's key against Values (one per key field).
  int CompareKey(int32_t Row, const std::vector<int32_t>& KeyFields,
                 const std::vector<std::unique_ptr<TZYRVariant>>& Values) const;
  bool HasNullKey(int32_t Row, const std::vector<int32_t>& KeyFields) const;
  // The positions [first, last) in Sorted (rows in KeyFields order) whose key equals Values.
  std::pair<size_t, size_t> EqualRange(const std::vector<int32_t>& Sorted, const std::vector<int32_t>& KeyFields,
                                       const std::vector<std::unique_ptr<TZYRVariant>>& Values) const;

 private:
  bool FLoaded = false;
  TZYRAO* FChild = nullptr;                          // nil for a data set's columns
  size_t FWidth = 0;                                 // held values per row
  int32_t FRowCount = 0;
  std::vector<int32_t> FSlots;                       // per child field: its place in a row, -1 when not held
  std::deque<TZYRVariant> FValues;                   // row-major, FWidth per row
  std::vector<TZYRBookmark> FBookmarks;              // per row, when a BLOB field is visible
  // A key of one integer field compares as 64-bit integers (SortedRows sets it up).
  int32_t FIntKeyField = -1;                         // -1: none
  std::vector<int64_t> FIntKeys;                     // per row; nulls are flagged apart
  std::vector<bool> FIntKeyNull;
};

// Maps a Compare code (0 equal, 1 less, 2 greater; nulls equal and first) to -1, 0, 1.
inline int OrderOf(int CompareCode) { return CompareCode == 0 ? 0 : CompareCode == 1 ? -1 : 1; }

}  // namespace kv::engine::sql
