#include "engine/storage/rows/ZYRRecordBitmap.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

TZYRRecordBitmap::TZYRRecordBitmap(TZYRBitmapTable* TableData) : FIDs(0, 100, 10), FTableData(TableData) {
  if (!TableData) throw EZYRException(10425, "Nil pointer occured");
  FIDs.ComparePageOnly = TableData->GetRecordIDComparePageOnly();
  FIDs.CompareAsInt64 = TableData->GetRecordIDCompareAsInt64();
}

void TZYRRecordBitmap::Reset(bool Active) {
  if (FUndoDepth > 0 && !Active && FIDs.Count() > 0) {
    TUndoStep step;
    step.Kind = TUndoStep::Cleared;
    step.List.assign(&FIDs[0], &FIDs[0] + FIDs.Count());
    FUndo.push_back(std::move(step));
  }
  Changed();
  FActive = Active;
  FCollect = false;
  if (!Active) {
    FIDs.SetSize(0);
    FIDs.Sorted = true;
  }
}

void TZYRRecordBitmap::PrepareForTable() {
  int64_t n = FTableData->GetTableRecordCount() / 10;
  if (n <= 0) n = 1000;
  n = std::min<int64_t>(n, INT32_MAX);
  FIDs.SetGrowth(static_cast<int32_t>(std::max<int64_t>(10, n / 100)), static_cast<int32_t>(n));
}

bool TZYRRecordBitmap::Contains(const TZYRRecordID& ID) {
  if (FCollect) {
    Add(ID);
    return true;
  }
  return Find(ID) >= 0;
}

void TZYRRecordBitmap::Add(const TZYRRecordID& ID) {
  Changed();
  if (FIDs.Count() == 0) {
    FIDs.Append(ID);
    Record(TUndoStep::Added, 0, ID);
    FLastAdded = ID;
    return;
  }
  int r = 0;
  if (FIDs.Sorted) {
    r = FIDs.CompareItems(ID, FLastAdded);
    if (r == 0)
      throw EZYRException::CreateFmt(11328, "Error adding record to record map - duplicate record ID = %d %d",
                                     ID.PageNo, static_cast<int32_t>(ID.ItemNo));
  }
  FIDs.Append(ID);
  Record(TUndoStep::Added, FIDs.Count() - 1, ID);
  if (FIDs.Sorted) {
    if (r < 0)
      FIDs.Sorted = false;
    else
      FLastAdded = ID;
  }
}

void TZYRRecordBitmap::Insert(const TZYRRecordID& ID, const TZYRRecordID& AfterID, bool AtEnd, bool AtStart) {
  if (AtEnd) {
    Changed();
    FIDs.Sorted = false;
    FIDs.Append(ID);
    Record(TUndoStep::Added, FIDs.Count() - 1, ID);
    return;
  }
  int64_t at = 0;
  if (!AtStart) {
    int64_t i = Find(AfterID);
    if (i < 0)
      throw EZYRException::CreateFmt(11332, "Record does not exist, ID = %d, %d", AfterID.PageNo,
                                     static_cast<int32_t>(AfterID.ItemNo));
    at = i + 1;
  }
  Changed();
  FIDs.Sorted = false;
  FIDs.Insert(at, ID);
  Record(TUndoStep::Added, std::min(at, FIDs.Count() - 1), ID);
}

void TZYRRecordBitmap::Remove(const TZYRRecordID& ID) {
  int64_t i = Find(ID);
  if (i < 0)
    throw EZYRException::CreateFmt(11327, "Record does not exist, ID = %d, %d", ID.PageNo,
                                   static_cast<int32_t>(ID.ItemNo));
  Changed();
  FIDs.Delete(i);
  Record(TUndoStep::Removed, i, ID);
  // A sorted list ends with its last added ID: once that goes, its new last
  // ID takes the part, so the removed one can be added again.
  if (FIDs.Sorted && FIDs.Count() > 0) FLastAdded = FIDs[FIDs.Count() - 1];
}

int64_t TZYRRecordBitmap::GetRecNo(const TZYRRecordID& ID) const {
  int64_t i = Find(ID);
  return i < 0 ? -1 : i + 1;
}

TZYRRecordID TZYRRecordBitmap::GetRecordID(int64_t RecNo) const {
  if (RecNo < 1 || RecNo > FIDs.Count())  // compared before subtracting: RecNo may be the minimum
    throw EZYRException::CreateFmt(11326, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                   RecNo == INT64_MIN ? RecNo : RecNo - 1, FIDs.Count());
  return FIDs[RecNo - 1];
}

void TZYRRecordBitmap::GetRecord(TZYRNavigationInfo& Info) const {
  const int64_t n = FIDs.Count();
  if (!FActive) {
    Info.Status = nsNotFound;
    return;
  }
  if (n == 0) {
    Info.Status = nsAfterLast;
    return;
  }
  auto reach = [&](int64_t i) {
    Info.RecordID = FIDs[i];
    Info.Status = nsRead;
    FStepPosition = i;
  };
  if (Info.BeforeFirst) {
    if (Info.Mode == nmNext)
      reach(0);
    else
      Info.Status = Info.Mode == nmPrior ? nsBeforeFirst : nsNotFound;
    return;
  }
  if (Info.AfterLast) {
    if (Info.Mode == nmPrior)
      reach(n - 1);
    else
      Info.Status = Info.Mode == nmNext ? nsAfterLast : nsNotFound;
    return;
  }
  const int64_t i = FStepPosition >= 0 && FStepPosition < n && FIDs[FStepPosition] == Info.RecordID
                        ? FStepPosition
                        : Find(Info.RecordID);
  if (i < 0) {
    Info.Status = nsNotFound;
  } else if (Info.Mode == nmCurrent) {
    Info.Status = nsRead;
  } else if (Info.Mode == nmNext) {
    if (i + 1 < n)
      reach(i + 1);
    else
      Info.Status = nsAfterLast;
  } else {
    if (i > 0)
      reach(i - 1);
    else
      Info.Status = nsBeforeFirst;
  }
}

// An unsorted list is searched linearly, as one look-up after a change is
// cheapest so; from the second look-up without a change on, an index of
// (id, position) pairs serves every look-up by bisection until the next
// change. A grid that asks a filtered cursor's record numbers, or steps it,
// row after row thus pays one sort instead of a scan of the list per row.
int64_t TZYRRecordBitmap::Find(const TZYRRecordID& ID) const {
  constexpr int64_t LinearCount = 64;
  const int64_t n = FIDs.Count();
  if (!FPositionsValid) {
    if (FIDs.Sorted || n <= LinearCount || ++FLookupsSinceChange < 2) return FIDs.IndexOf(ID);
    FPositions.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) FPositions[size_t(i)] = {PositionKey(FIDs[i]), i};
    std::sort(FPositions.begin(), FPositions.end());
    FPositionsValid = true;
  }
  const auto it = std::lower_bound(FPositions.begin(), FPositions.end(), std::pair<uint64_t, int64_t>{PositionKey(ID), 0});
  return it != FPositions.end() && it->first == PositionKey(ID) ? it->second : -1;
}

// ---- Undo of a change that failed ----
//
// Each step records enough to reverse it; reversed newest first, down to
// the mark, they give back the list (and with the mark's flags the whole
// set) exactly as it was, positions included.

void TZYRRecordBitmap::Record(TUndoStep::TKind Kind, int64_t Position, const TZYRRecordID& ID) {
  if (FUndoDepth == 0) return;
  TUndoStep step;
  step.Kind = Kind;
  step.Position = Position;
  step.ID = ID;
  FUndo.push_back(std::move(step));
}

size_t TZYRRecordBitmap::BeginUndo() {
  TUndoStep mark;
  mark.ID = FLastAdded;
  mark.Active = FActive;
  mark.Sorted = FIDs.Sorted;
  mark.Collect = FCollect;
  mark.BuildFlag = FBuildFlag;
  FUndo.push_back(std::move(mark));
  ++FUndoDepth;
  return FUndo.size() - 1;
}

void TZYRRecordBitmap::RollbackTo(size_t Mark) {
  if (FUndoDepth == 0 || Mark >= FUndo.size() || FUndo[Mark].Kind != TUndoStep::Mark) return;
  Changed();
  while (FUndo.size() > Mark + 1) {
    TUndoStep& step = FUndo.back();
    switch (step.Kind) {
      case TUndoStep::Added: FIDs.Delete(step.Position); break;
      case TUndoStep::Removed: FIDs.Insert(step.Position, step.ID); break;
      case TUndoStep::Cleared:
        FIDs.SetSize(int64_t(step.List.size()));
        for (size_t i = 0; i < step.List.size(); ++i) FIDs[int64_t(i)] = step.List[i];
        break;
      case TUndoStep::Mark: break;  // an inner change already ended
    }
    FUndo.pop_back();
  }
  const TUndoStep& mark = FUndo[Mark];
  FLastAdded = mark.ID;
  FActive = mark.Active;
  FIDs.Sorted = mark.Sorted;
  FCollect = mark.Collect;
  FBuildFlag = mark.BuildFlag;
}

void TZYRRecordBitmap::EndUndo(size_t Mark) {
  if (FUndoDepth == 0) return;
  if (--FUndoDepth == 0) {
    std::vector<TUndoStep>().swap(FUndo);
  } else if (Mark < FUndo.size() && FUndo[Mark].Kind == TUndoStep::Mark) {
    // The outer change may still take this one back: its steps stay, its
    // mark goes, and the ones after it are the outer change's own.
    FUndo.erase(FUndo.begin() + std::ptrdiff_t(Mark));
  }
}

void TZYRRecordBitmap::Changed() {
  FPositionsValid = false;
  FLookupsSinceChange = 0;
  if (!FPositions.empty()) std::vector<std::pair<uint64_t, int64_t>>().swap(FPositions);
}

}  // namespace kv::engine
