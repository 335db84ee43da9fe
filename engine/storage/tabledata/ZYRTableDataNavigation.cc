// TZYRTableData, navigation: a cursor steps, counts and numbers the records
// it sees. Without a range or filters it sees the whole table in the order
// of its index (or physically); with them it sees exactly its record
// bitmap, built by a search on first need and kept by the record changes.
#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "engine/storage/sqlapi/ZYRExpression.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

// The cursor's flags after a step that ended with Status.
void TakeStepFlags(TZYRCursor& Cursor, uint8_t Status) {
  if (Status == nsRead) {
    Cursor.SetBeforeFirst(false);
    Cursor.SetAfterLast(false);
  } else if (Status == nsBeforeFirst) {
    Cursor.SetBeforeFirst(true);
    Cursor.SetAfterLast(false);
  } else if (Status == nsAfterLast) {
    Cursor.SetBeforeFirst(false);
    Cursor.SetAfterLast(true);
  }
}

}  // namespace

TZYRRecordBitmap& TZYRTableData::CursorBitmap(TZYRCursor* Cursor) {
  if (!Cursor->GetRecordBitmap()) Cursor->SetRecordBitmap(std::make_unique<TZYRRecordBitmap>(this));
  TZYRRecordBitmap& bitmap = *Cursor->GetRecordBitmap();
  if (!bitmap.GetActive()) BuildRecordBitmap(Cursor);
  return bitmap;
}

void TZYRTableData::ReadRecord(int32_t SessionID, TZYRNavigationInfo& Info) {
  if (!FRecordManager) throw EZYRException(10015, "Nil pointer occured");
  if (!FIndexManager) throw EZYRException(10380, "Nil pointer occured");
  if (!Info.RecordBuffer) throw EZYRException(10016, "Nil pointer occured");
  Info.SessionID = SessionID;
  if (Info.IndexID != -1 && Info.Mode != nmCurrent) {
    FIndexManager->GetNextRecord(SessionID, Info);
    return;
  }
  FRecordManager->SetRepairRead(FRepairRead);
  FRecordManager->GetNextRecord(Info);
}

uint8_t TZYRTableData::StepRecord(TZYRCursor* Cursor, uint8_t Mode) {
  TZYRNavigationInfo info;
  info.Mode = Mode;
  info.IndexID = Cursor->GetIndexID();
  info.RecordBuffer = Cursor->GetRecordBuffer().Data();
  info.RecordID = Cursor->GetRecordID();
  info.BeforeFirst = Cursor->GetBeforeFirst();
  info.AfterLast = Cursor->GetAfterLast();
  try {
    ReadRecord(Cursor->GetSessionID(), info);
  } catch (const EZYRException&) {
    // A repair reads on past what cannot be read: the cursor stands on it.
    if (!FRepairRead) throw;
    info.Status = nsNotFound;
  }
  Cursor->SetRecordID(info.RecordID);
  Cursor->SetBeforeFirst(info.BeforeFirst);
  Cursor->SetAfterLast(info.AfterLast);
  // The status rules the flags, whichever record manager answered.
  TakeStepFlags(*Cursor, info.Status);
  return info.Status;
}

uint8_t TZYRTableData::GetNextRecord(TZYRCursor* Cursor, uint8_t Mode) {
  std::lock_guard lock(FLock);
  return GetNextRecordLocked(Cursor, Mode);
}

uint8_t TZYRTableData::GetNextRecordLocked(TZYRCursor* Cursor, uint8_t Mode) {
  if (Mode > nmPrior) throw EZYRException::CreateFmt(10381, "Invalid get record mode = %d", int32_t(Mode));
  CheckNotDropped();
  // A record is read into the cursor's buffer: one shorter than the table's
  // records (a temporary table loaded anew under it) would be overrun.
  if (Cursor->GetRecordBuffer().Data() != nullptr && Cursor->GetRecordBuffer().Size() < GetRecordBufferSize())
    throw EZYRException(10016, "Nil pointer occured");
  FRepairRead = Cursor->GetRepair();
  FCurrentSessionID = Cursor->GetSessionID();
  struct TRepairOff {
    bool& Flag;
    ~TRepairOff() { Flag = false; }
  } repairOff{FRepairRead};
  if (GetTableRecordCount() == 0) return nsAfterLast;
  if (!Cursor->NeedsBitmap()) return StepRecord(Cursor, Mode);
  TZYRRecordBitmap& bitmap = CursorBitmap(Cursor);
  TZYRNavigationInfo step;
  step.Mode = Mode;
  step.RecordID = Cursor->GetRecordID();
  step.BeforeFirst = Cursor->GetBeforeFirst();
  step.AfterLast = Cursor->GetAfterLast();
  // A row deleted through another cursor since the bitmap was built is
  // passed over (and leaves the bitmap) by a step; the current one is lost.
  // So is a row that no longer meets the cursor's range and filters: another
  // connection may have changed it, or deleted it and given its record
  // identifier to a new row.
  for (int64_t tries = bitmap.GetCount() + 1; tries > 0; --tries) {
    bitmap.GetRecord(step);
    if (step.Status != nsRead) break;
    TZYRNavigationInfo read;
    read.Mode = nmCurrent;
    read.RecordID = step.RecordID;
    read.RecordBuffer = Cursor->GetRecordBuffer().Data();
    ReadRecord(Cursor->GetSessionID(), read);
    if (read.Status == nsRead && IsRecordVisible(Cursor)) break;
    if (Mode == nmCurrent) return nsNotFound;
    const TZYRRecordID gone = step.RecordID;
    step.Mode = Mode;
    step.BeforeFirst = step.AfterLast = false;
    bitmap.GetRecord(step);
    bitmap.Remove(gone);
    if (step.Status != nsRead) break;
    // The step from the gone row stands on its neighbour: read it next round.
    step.Mode = nmCurrent;
  }
  if (step.Status != nsNotFound) Cursor->SetRecordID(step.RecordID);
  TakeStepFlags(*Cursor, step.Status);
  return step.Status;
}

int64_t TZYRTableData::GetRecordCount(TZYRCursor* Cursor, bool /*Locked*/) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (!Cursor->NeedsBitmap()) return GetTableRecordCount();
  if (GetTableRecordCount() == 0) return 0;
  return CursorBitmap(Cursor).GetCount();
}

void TZYRTableData::SetRecNo(TZYRCursor* Cursor, int64_t RecNo) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  // Numbers count from 1: anything lower names no record.
  if (RecNo < 1) throw EZYRException::CreateFmt(10580, "Error - cannot set RecNo = %d, TableName = '%s'", RecNo, FTableName);
  const int64_t count = GetRecordCount(Cursor, true);
  if (count <= 0) return;
  RecNo = std::min(RecNo, count);
  Cursor->SetBeforeFirst(false);
  Cursor->SetAfterLast(false);
  if (Cursor->NeedsBitmap()) {
    Cursor->SetRecordID(CursorBitmap(Cursor).GetRecordID(RecNo));
  } else if (Cursor->HasCurrentIndex()) {
    TZYRBTreeIndex& index = SearchIndex(Cursor->GetIndexID(), 20058);
    // Without a filter or range every entry counts, whatever bitmap the cursor keeps.
    Cursor->SetRecordID(index.RecNoToRecordID(Cursor->GetSessionID(), nullptr, RecNo));
  } else {
    GotoPhysicalRecNo(Cursor, RecNo);
  }
}

int64_t TZYRTableData::GetRecNo(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (Cursor->GetBeforeFirst() || Cursor->GetAfterLast() || GetTableRecordCount() == 0) return -1;
  if (Cursor->NeedsBitmap()) return CursorBitmap(Cursor).GetRecNo(Cursor->GetRecordID());
  if (Cursor->HasCurrentIndex()) {
    TZYRMemoryBlock buffer(GetRecordBufferSize(), true);
    if (!ReadRecordByID(Cursor->GetSessionID(), Cursor->GetRecordID(), buffer.Data())) return -1;
    TZYRBTreeIndex& index = SearchIndex(Cursor->GetIndexID(), 20058);
    return index.GetRecNo(Cursor->GetSessionID(), Cursor->GetRecordID(), buffer.Data(), nullptr);
  }
  return GetPhysicalRecNo(Cursor);
}

void TZYRTableData::BuildRecordBitmap(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!Cursor->GetRecordBitmap()) Cursor->SetRecordBitmap(std::make_unique<TZYRRecordBitmap>(this));
  TZYRRecordBitmap& bitmap = *Cursor->GetRecordBitmap();
  bitmap.Reset(false);
  bitmap.SetBuildFlag(Cursor->HasCurrentIndex());
  bitmap.PrepareForTable();
  if (GetTableRecordCount() == 0) return;
  // The search may show records to the filter callback in the cursor's
  // buffer: the cursor's own buffer and position come back afterwards.
  const std::unique_ptr<TZYRCursorPosition> saved = Cursor->SavePosition();
  TZYRMemoryBlock own = std::move(Cursor->GetRecordBuffer());
  Cursor->GetRecordBuffer() = Cursor->AllocRecordBuffer();
  struct TRestore {
    TZYRCursor* Cursor;
    const TZYRCursorPosition& Saved;
    TZYRMemoryBlock& Own;
    ~TRestore() {
      Cursor->GetRecordBuffer() = std::move(Own);
      Cursor->RestorePosition(Saved);
    }
  } restore{Cursor, *saved, own};
  Cursor->SetToBegin();
  FindRecord(Cursor, nullptr, nullptr, true, true, nullptr, &bitmap, true, false);
  bitmap.Reset(true);
}

void TZYRTableData::PrepareRecordBitmap(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (Cursor->NeedsBitmap() && GetTableRecordCount() > 0) CursorBitmap(Cursor);
}

bool TZYRTableData::IsRecordInRange(TZYRCursor* Cursor) {
  if (!Cursor->HasRange() || !Cursor->HasCurrentIndex()) return true;
  const uint8_t* record = Cursor->GetRecordBuffer().Data();
  TZYRBTreeIndex& index = SearchIndex(Cursor->GetIndexID(), 20058);
  const int32_t columns = index.GetKeyRef().GetColumnCount();
  auto count = [&](int32_t N) { return N <= 0 || N > columns ? columns : N; };
  // Each end as the search's bound of the range, NULLs ruled as its scan rules them.
  TZYRScanSearchCondition bound;
  bound.IndexID = Cursor->GetIndexID();
  if (uint8_t* start = Cursor->GetRangeStartKey().Data()) {
    const int c = index.CompareRecordKeys(record, start, count(Cursor->GetRangeStartKeyFieldCount()));
    if (Cursor->GetRangeStartExclusive() ? c <= 0 : c < 0) return false;
    bound.Kind = Cursor->GetRangeStartExclusive() ? ckGreater : ckGreaterEqual;
    bound.RecordBuffer = start;
    bound.ColumnCount = count(Cursor->GetRangeStartKeyFieldCount());
    if (!index.AdmitsRecord(bound, record)) return false;
  }
  if (uint8_t* end = Cursor->GetRangeEndKey().Data()) {
    const int c = index.CompareRecordKeys(record, end, count(Cursor->GetRangeEndKeyFieldCount()));
    if (Cursor->GetRangeEndExclusive() ? c >= 0 : c > 0) return false;
    bound.Kind = Cursor->GetRangeEndExclusive() ? ckLess : ckLessEqual;
    bound.RecordBuffer = end;
    bound.ColumnCount = count(Cursor->GetRangeEndKeyFieldCount());
    if (!index.AdmitsRecord(bound, record)) return false;
  }
  return true;
}

bool TZYRTableData::IsRecordVisible(TZYRCursor* Cursor) {
  if (!IsRecordInRange(Cursor)) return false;
  for (TZYRExpression* e : {Cursor->GetFilterExpression(), Cursor->GetSecondFilterExpression()}) {
    if (!e || e->IsEmpty()) continue;
    e->BindRecordBuffer(Cursor->GetRecordBuffer().Data());
    if (!e->GetValueAsBoolean()) return false;
  }
  if (const TZYRFilterCallback& callback = Cursor->GetFilterCallback()) return callback(*Cursor);
  return true;
}

}  // namespace kv::engine
