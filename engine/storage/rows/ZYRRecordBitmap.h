// TZYRRecordBitmap: the ordered set of rows a cursor sees once a filter, a
// range or a search applies: record identifiers in the order they were added
// (index or table order). While they happen to ascend the list is marked
// sorted and membership is a bisection; once out of order it is a scan.
// A row change that may still fail after it placed its row in the set
// records its changes (BeginUndo) and takes them back if it does.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/runtime/ZYRRecordIDArray.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"

namespace kv::engine {

// What the bitmap needs of its table: the row count and the order of its
// record identifiers. The table data implements it.
class TZYRBitmapTable {
 public:
  virtual ~TZYRBitmapTable() = default;
  virtual int64_t GetTableRecordCount() = 0;
  // The two key-mode flags of the table's record identifiers (TZYRRecordIDArray's orders).
  virtual bool GetRecordIDComparePageOnly() const = 0;
  virtual bool GetRecordIDCompareAsInt64() const = 0;
};

class TZYRRecordBitmap {
 public:
  // 10425 "Nil pointer occured" without a table.
  explicit TZYRRecordBitmap(TZYRBitmapTable* TableData);

  // Active 0 also empties the list (marked sorted); Collect is cleared.
  void Reset(bool Active);
  void SetBuildFlag(bool V) { FBuildFlag = V; }
  bool GetBuildFlag() const { return FBuildFlag; }
  bool GetActive() const { return FActive; }
  // When set, Contains adds what it is asked about and answers true.
  void SetCollect(bool V) { FCollect = V; }
  bool GetCollect() const { return FCollect; }
  // Sizes the list's growth from the table's row count.
  void PrepareForTable();

  int64_t GetCount() const { return FIDs.Count(); }
  bool Contains(const TZYRRecordID& ID);
  // Appends; 11328 for the last added ID again while the list is sorted.
  void Add(const TZYRRecordID& ID);
  // At the end, at the start, or behind AfterID (11332 when absent); the
  // list counts as unsorted from then on.
  void Insert(const TZYRRecordID& ID, const TZYRRecordID& AfterID, bool AtEnd, bool AtStart);
  // 11327 when absent.
  void Remove(const TZYRRecordID& ID);
  // 1-based position, -1 when absent.
  int64_t GetRecNo(const TZYRRecordID& ID) const;
  // 11326 outside 1 .. count.
  TZYRRecordID GetRecordID(int64_t RecNo) const;
  // One step in list order: sets Info's status and, when a row is reached, its record id.
  void GetRecord(TZYRNavigationInfo& Info) const;
  bool IsSorted() const { return FIDs.Sorted; }

  // Recording of changes for undo, nested: BeginUndo answers a mark,
  // RollbackTo(mark) restores the set as it was at that mark, EndUndo(mark)
  // keeps what changed since. The record is dropped when the outermost ends.
  size_t BeginUndo();
  void RollbackTo(size_t Mark);
  void EndUndo(size_t Mark);

 private:
  // One step of the undo record: a mark (the flags before it), an id put at
  // or taken from a position, or the whole list before a reset.
  struct TUndoStep {
    enum TKind : uint8_t { Mark, Added, Removed, Cleared } Kind = Mark;
    int64_t Position = 0;
    TZYRRecordID ID;                  // Added / Removed: the id; Mark: the last added id
    bool Active = false, Sorted = false, Collect = false, BuildFlag = false;  // Mark
    std::vector<TZYRRecordID> List;   // Cleared: the list before
  };
  void Record(TUndoStep::TKind Kind, int64_t Position, const TZYRRecordID& ID);

  // The position of ID in the list, -1 when absent.
  int64_t Find(const TZYRRecordID& ID) const;
  // Any change of the list: the look-up index is dropped.
  void Changed();
  static uint64_t PositionKey(const TZYRRecordID& ID) {
    return (uint64_t(uint32_t(ID.PageNo)) << 16) | ID.ItemNo;
  }

  TZYRRecordIDArray FIDs;         // in the order added
  // Look-ups of an unsorted list: (id, position) by id, valid until the
  // next change, built on the second look-up after one.
  mutable std::vector<std::pair<uint64_t, int64_t>> FPositions;
  mutable bool FPositionsValid = false;
  mutable int32_t FLookupsSinceChange = 0;
  // The position the last step reached: the next step from its ID starts
  // there without a look-up (checked against the list, so never stale).
  mutable int64_t FStepPosition = -1;
  TZYRBitmapTable* FTableData;    // borrowed
  TZYRRecordID FLastAdded;        // the ID a sorted list ends with
  bool FActive = false;           // the set restricts the cursor's rows
  bool FBuildFlag = false;        // set by the table data while it builds the set
  bool FCollect = false;          // membership tests add what they test
  std::vector<TUndoStep> FUndo;   // changes since the outermost BeginUndo
  int32_t FUndoDepth = 0;         // open BeginUndo calls
};

}  // namespace kv::engine
