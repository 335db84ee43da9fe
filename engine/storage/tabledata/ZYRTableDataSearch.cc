// TZYRTableData, the search: FindRecord gathers and reduces the conditions,
// chooses what drives the search and runs one of four strategies (a scan in
// the cursor's order, or an index scan whose hits are taken in the cursor's
// index order, in record id order, or by their places in another index).
// The comparisons an index serves are taken out of the expressions for the
// search and always given back. Records are read into the table's work
// buffer, never into the cursor's.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "engine/storage/search/ZYRSearchRequest.h"
#include "engine/storage/sqlapi/ZYRExpression.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

// Never returns, so callers use it as a plain failing branch. Code alone tells the failed lookups
// apart: 10387 when the cursor's record cannot be read, 10415 when another record came back, 10386
// when it has no place in the ordering index, 11331 or 10432 when a hit has none.
[[noreturn]] void RaisePosition(int32_t Code, int32_t IndexID, const TZYRRecordID& ID) {
  throw EZYRException::CreateFmt(Code, "Cannot find record position in index %d, RecordID = %d %d", IndexID, ID.PageNo,
                                 int32_t(ID.ItemNo));
}

// Where a search starts: at the edge when asked, or when the cursor stands
// before the first (after the last) record of its direction.
bool StartsAtEdge(const TZYRSearchRequest& R) {
  return R.FromEdge || (R.Forward ? R.Cursor->GetBeforeFirst() : R.Cursor->GetAfterLast());
}

// No record lies ahead of a cursor already past the end it moves to.
bool NothingAhead(const TZYRSearchRequest& R) {
  return !R.FromEdge && (R.Forward ? R.Cursor->GetAfterLast() : R.Cursor->GetBeforeFirst());
}

}  // namespace

// Answers true only for a search after a single record; with a Bitmap the hits go there and the
// answer is false even when there are some. RecordID is written only on a hit and may be null. The
// cursor is not moved to the hit: that is left to the callers.
bool TZYRTableData::FindRecord(TZYRCursor* Cursor, TZYRExpression* Expression, const TZYRScanSearchCondition* Condition,
                               bool FromEdge, bool Forward, TZYRRecordID* RecordID, TZYRRecordBitmap* Bitmap,
                               bool /*Batch*/, bool AnyMatch) {
  // The locate methods and BuildRecordBitmap already hold FLock when they call this, so the lock
  // has to be one the same thread can take again.
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (GetTableRecordCount() == 0) return false;
  TZYRScanSearchConditionArray conditions;
  CollectConditions(Cursor, Expression, Condition, conditions);
  // Lists what the extraction takes out of the expressions. It is declared before the try so that
  // the failing path and the normal one can both give it back.
  TZYRScanRestoreList restore;
  bool found = false;
  try {
    conditions.ExtractConditions(GetIndexDefs(), restore);
    // True means the conditions contradict each other: no strategy runs and no record is read, but
    // the expressions are still restored below.
    if (!ReduceConditions(conditions)) {
      TZYRSearchRequest request;
      request.Cursor = Cursor;
      request.Conditions = &conditions;
      request.SessionID = Cursor->GetSessionID();
      request.FromEdge = FromEdge;
      request.Forward = Forward;
      request.AnyMatch = AnyMatch;
      request.RecordID = RecordID;
      request.Bitmap = Bitmap;
      ChooseSearchConditions(request);
      found = RunSearch(request);
    }
  } catch (...) {
    try {
      TZYRScanSearchConditionArray::RestoreConditions(restore);
    } catch (...) {
      // the search's own failure is the one reported
    }
    throw;
  }
  // Stands outside the try: a failure here reaches the caller and does not start a second restore
  // of the same list.
  TZYRScanSearchConditionArray::RestoreConditions(restore);
  return found && !Bitmap;
}

// Moves the cursor to the first match from the start of its order and reads that row into its
// buffer. A miss or an exception puts the old position back.
bool TZYRTableData::LocateByExpression(TZYRCursor* Cursor, TZYRExpression* Expression) {
  if (!Expression) throw EZYRException(11375, "Nil pointer occured");
  std::lock_guard lock(FLock);
  const std::unique_ptr<TZYRCursorPosition> saved = Cursor->SavePosition();
  TZYRRecordID id;
  bool found = false;
  try {
    found = FindRecord(Cursor, Expression, nullptr, true, true, &id, nullptr, false, false);
    if (found) {
      // Flags and id must be set before the read: a step with nmCurrent takes its place from them,
      // and a cursor still marked before the first would not stand on the found row.
      Cursor->SetBeforeFirst(false);
      Cursor->SetAfterLast(false);
      Cursor->SetRecordID(id);
      GetNextRecord(Cursor, nmCurrent);
    }
  } catch (...) {
    Cursor->RestorePosition(*saved);
    throw;
  }
  if (!found) Cursor->RestorePosition(*saved);
  return found;
}

// Works like LocateByExpression but sets only the id and the flags; it does not read the found row
// into the cursor's buffer, so a caller that needs the row must read it.
bool TZYRTableData::LocateByScanCondition(TZYRCursor* Cursor, uint8_t Kind) {
  std::lock_guard lock(FLock);
  const std::unique_ptr<TZYRCursorPosition> saved = Cursor->SavePosition();
  TZYRScanSearchCondition condition;
  condition.Kind = Kind;
  // Borrowed from the cursor, not copied: the key buffer must stay as it is until the search ends.
  condition.RecordBuffer = Cursor->GetSearchKeyBuffer().Data();
  condition.ColumnCount = Cursor->GetSearchKeyFieldCount();
  condition.IndexID = Cursor->GetIndexID();
  TZYRRecordID id;
  bool found = false;
  try {
    found = FindRecord(Cursor, nullptr, &condition, true, true, &id, nullptr, false, false);
  } catch (...) {
    Cursor->RestorePosition(*saved);
    throw;
  }
  if (found) {
    Cursor->SetBeforeFirst(false);
    Cursor->SetAfterLast(false);
    Cursor->SetRecordID(id);
  } else {
    Cursor->RestorePosition(*saved);
  }
  return found;
}

bool TZYRTableData::RunSearch(TZYRSearchRequest& Request) {
  TZYRScanSearchConditionArray& conditions = *Request.Conditions;
  uint8_t* work = GetWorkRecordBuffer();
  if (!work) throw EZYRException(10016, "Nil pointer occured");
  // MatchRecord evaluates expressions without handing them a record, so they must be bound to the
  // buffer the strategies read into before any strategy starts.
  for (int32_t i = 0; i < conditions.GetCount(); ++i)
    if (TZYRExpression* e = conditions.GetItem(i).Expression) e->BindRecordBuffer(work);
  // -1 is a valid choice, meaning that no index condition drives the search, so it is taken before
  // the range check that would reject it.
  if (Request.Primary == -1) return ScanRecords(Request);
  if (Request.Primary < 0 || Request.Primary >= conditions.GetCount())
    throw EZYRException::CreateFmt(10382, "Invalid condition number = %d, count = %d", Request.Primary,
                                   conditions.GetCount());
  // A bitmap collects matches from the whole table, so the cursor's position cannot end that
  // search early.
  if (NothingAhead(Request) && !Request.Bitmap) return false;
  if (!Request.Cursor->HasCurrentIndex()) return SearchInPhysicalOrder(Request);
  if (conditions.GetItem(Request.Primary).IndexID == Request.Cursor->GetIndexID()) return SearchInCursorOrder(Request);
  return SearchInOtherIndexOrder(Request);
}

// Overwrites Buffer. With nmCurrent and no index, ReadRecord goes straight to the record manager;
// any status but nsRead counts as no row.
bool TZYRTableData::ReadRecordByID(int32_t SessionID, const TZYRRecordID& RecordID, uint8_t* Buffer) {
  TZYRNavigationInfo info;
  info.Mode = nmCurrent;
  info.IndexID = -1;
  info.RecordID = RecordID;
  info.RecordBuffer = Buffer;
  ReadRecord(SessionID, info);
  return info.Status == nsRead;
}

// Walks the cursor's own order record by record, so the first match is the nearest one and nothing
// needs sorting or comparing.
bool TZYRTableData::ScanRecords(TZYRSearchRequest& Request) {
  TZYRCursor& cursor = *Request.Cursor;
  // A bitmap takes every match, as the index strategies give it.
  const bool edge = StartsAtEdge(Request) || Request.Bitmap != nullptr;
  if (NothingAhead(Request) && !Request.Bitmap) return false;
  TZYRNavigationInfo info;
  info.Mode = Request.Forward ? nmNext : nmPrior;
  info.IndexID = cursor.GetIndexID();
  info.RecordBuffer = GetWorkRecordBuffer();
  info.RecordID = cursor.GetRecordID();
  info.BeforeFirst = edge && Request.Forward;
  info.AfterLast = edge && !Request.Forward;
  for (;;) {
    ReadRecord(Request.SessionID, info);
    if (info.Status != nsRead) return false;
    // No index has applied any condition here, so every one is tested, none skipped.
    if (!MatchRecord(Request, false, info.RecordBuffer)) continue;
    if (Request.Bitmap) {
      Request.Bitmap->Add(info.RecordID);
      continue;
    }
    if (Request.RecordID) *Request.RecordID = info.RecordID;
    return true;
  }
}

// Shared by the three index strategies. Hit decides what a match means: true ends the scan and
// becomes the result, false asks for the next entry. Only with ReadAlways, or when some condition
// needs checking, does the work buffer hold the hit's record when Hit is called.
bool TZYRTableData::ScanSearchIndex(TZYRSearchRequest& Request, bool FromEdge, bool ReadAlways,
                                    const std::function<bool(const TZYRRecordID&)>& Hit) {
  TZYRScanSearchConditionArray& conditions = *Request.Conditions;
  const TZYRScanSearchCondition& start = conditions.GetItem(Request.Primary);
  const TZYRScanSearchCondition* end = Request.Secondary >= 0 ? &conditions.GetItem(Request.Secondary) : nullptr;
  TZYRBTreeIndex& index = SearchIndex(start.IndexID, 20058);
  uint8_t* work = GetWorkRecordBuffer();
  // When nothing is left to test beyond the driving conditions, entries are accepted from the
  // index alone and the record reads are saved.
  const bool check = NeedsRecordCheck(Request);
  // Resuming needs the cursor's record: the scan finds its entry by its key.
  TZYRRecordID id = Request.Cursor->GetRecordID();
  // If the cursor's row is gone there is no key to resume from, and the search ends without a
  // match.
  if (!FromEdge && !ReadRecordByID(Request.SessionID, id, work)) return false;
  TZYRIndexScanState state;
  // The pair was ordered for the search's direction: the scan runs that way.
  for (bool first = FromEdge; index.ScanNext(Request.SessionID, first, Request.Forward, &start, end, work, id, &state);
       first = false) {
    // An entry whose record cannot be read is passed over; the scan goes on behind it.
    if ((check || ReadAlways) && !ReadRecordByID(Request.SessionID, id, work)) continue;
    if (check && !MatchRecord(Request, true, work)) continue;
    if (Hit(id)) return true;
  }
  return false;
}

// The driving index is also the cursor's, so entries arrive in the wanted order: the first hit is
// the answer, and a bitmap is filled without sorting.
bool TZYRTableData::SearchInCursorOrder(TZYRSearchRequest& Request) {
  const bool edge = StartsAtEdge(Request) || Request.Bitmap != nullptr;
  return ScanSearchIndex(Request, edge, false, [&](const TZYRRecordID& ID) {
    if (Request.Bitmap) {
      Request.Bitmap->Add(ID);
      return false;
    }
    if (Request.RecordID) *Request.RecordID = ID;
    return true;
  });
}

// Hits arrive in key order, which says nothing about record ids, so the nearest one is known only
// after the whole range. With ids as plain numbers, going forward from 12 over hits 30, 7, 18: 30
// is kept, 7 lies behind and is dropped, 18 replaces 30.
bool TZYRTableData::SearchInPhysicalOrder(TZYRSearchRequest& Request) {
  TZYRCursor& cursor = *Request.Cursor;
  const bool edge = StartsAtEdge(Request);
  const TZYRRecordID current = cursor.GetRecordID();
  std::vector<TZYRRecordID> matches;
  std::optional<TZYRRecordID> best;
  ScanSearchIndex(Request, true, false, [&](const TZYRRecordID& ID) {
    if (Request.Bitmap) {
      matches.push_back(ID);
      return false;
    }
    // Tested before the position: any hit will do, even one behind the cursor, and the scan stops
    // at once.
    if (Request.AnyMatch) {
      best = ID;
      return true;
    }
    if (!edge && (Request.Forward ? CompareRecordIDs(ID, current) <= 0 : CompareRecordIDs(ID, current) >= 0))
      return false;
    if (!best || (Request.Forward ? CompareRecordIDs(ID, *best) < 0 : CompareRecordIDs(ID, *best) > 0)) best = ID;
    return false;
  });
  if (Request.Bitmap) {
    // A cursor that accepts an unordered bitmap saves the sort and gets the ids in the order of
    // the index scan.
    if (!cursor.GetUnorderedBitmap())
      std::sort(matches.begin(), matches.end(),
                [&](const TZYRRecordID& A, const TZYRRecordID& B) { return CompareRecordIDs(A, B) < 0; });
    for (const TZYRRecordID& m : matches) Request.Bitmap->Add(m);
    return false;
  }
  if (!best) return false;
  if (Request.RecordID) *Request.RecordID = *best;
  return true;
}

// One index finds the hits, the cursor's index orders them: each hit's key path there is its
// place, compared as record ids are in the physical search.
bool TZYRTableData::SearchInOtherIndexOrder(TZYRSearchRequest& Request) {
  TZYRCursor& cursor = *Request.Cursor;
  const int32_t order = cursor.GetIndexID();
  TZYRBTreeIndex& orderIndex = SearchIndex(order, 20058);
  uint8_t* work = GetWorkRecordBuffer();
  const bool edge = StartsAtEdge(Request);
  TZYRKeyPath currentPath;
  // The cursor's own path is needed only to drop hits not ahead of it, so it is looked up under
  // the same conditions in which it is compared. Its record is read first because the lookup takes
  // the key from the work buffer.
  if (!edge && !Request.Bitmap) {
    const TZYRRecordID current = cursor.GetRecordID();
    TZYRNavigationInfo info;
    info.Mode = nmCurrent;
    info.RecordID = current;
    info.RecordBuffer = work;
    ReadRecord(Request.SessionID, info);
    if (info.Status != nsRead) RaisePosition(10387, order, current);
    if (!(info.RecordID == current)) RaisePosition(10415, order, current);
    if (!orderIndex.FindRecordKeyPath(Request.SessionID, current, work, currentPath))
      RaisePosition(10386, order, current);
  }
  struct THit {
    TZYRRecordID ID;
    TZYRKeyPath Path;
  };
  std::vector<THit> matches;
  std::optional<THit> best;
  // The hit's key in the cursor's index needs its record either way.
  ScanSearchIndex(Request, true, true, [&](const TZYRRecordID& ID) {
    // The path stays empty because nothing is compared after this, which saves the lookup in the
    // second index.
    if (Request.AnyMatch && !Request.Bitmap) {
      best = THit{ID, {}};
      return true;
    }
    THit hit{ID, {}};
    if (!orderIndex.FindRecordKeyPath(Request.SessionID, ID, work, hit.Path))
      RaisePosition(Request.Bitmap ? 11331 : 10432, order, ID);
    if (Request.Bitmap) {
      matches.push_back(std::move(hit));
      return false;
    }
    if (!edge) {
      const int c = TZYRKeyPath::Compare(hit.Path, currentPath);
      // Equality is dropped too, so a search that continues does not find the cursor's current
      // record again.
      if (Request.Forward ? c <= 0 : c >= 0) return false;
    }
    // The 0 is only a filler while there is no best hit; the next line then takes the hit without
    // looking at it. On equal paths the earlier hit stays.
    const int c = best ? TZYRKeyPath::Compare(hit.Path, best->Path) : 0;
    if (!best || (Request.Forward ? c < 0 : c > 0)) best = std::move(hit);
    return false;
  });
  if (Request.Bitmap) {
    if (!cursor.GetUnorderedBitmap())
      std::stable_sort(matches.begin(), matches.end(),
                       [](const THit& A, const THit& B) { return TZYRKeyPath::Compare(A.Path, B.Path) < 0; });
    for (const THit& m : matches) Request.Bitmap->Add(m.ID);
    return false;
  }
  if (!best) return false;
  if (Request.RecordID) *Request.RecordID = best->ID;
  return true;
}

}  // namespace kv::engine
