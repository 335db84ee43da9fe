// TZYRTableData, the conditions of a search: gathering them from the
// request and the cursor, merging the key conditions of each index,
// choosing which condition (or range pair) drives the search, and testing a
// record against them.
//
// A pair drives an index scan only when it is a lower and an upper bound:
// the scan runs from the first entry of the start condition to the last of
// the end condition and accepts what lies between unread, which is the pair's
// set only for such bounds. Any other pair left on one index (an equality on
// a shorter key beside a bound on a longer one) is tested per record.
#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/search/ZYRConditionIntersection.h"
#include "engine/storage/search/ZYRSearchRequest.h"
#include "engine/storage/sqlapi/ZYRExpression.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

bool IsKeyCondition(const TZYRScanSearchCondition& C) { return C.Expression == nullptr; }

// The columns a condition fixes: all of the index's when it names none or more.
int32_t KeyCount(const TZYRScanSearchCondition& C, TZYRBTreeIndex& Index) {
  const int32_t columns = Index.GetKeyRef().GetColumnCount();
  return C.ColumnCount <= 0 || C.ColumnCount > columns ? columns : C.ColumnCount;
}

// A lower and an upper bound: the only pairs an index scan serves whole.
bool FormsRange(const TZYRScanSearchCondition& A, const TZYRScanSearchCondition& B) {
  return TZYRBTreeIndex::GetBoundKind(A) * TZYRBTreeIndex::GetBoundKind(B) < 0;
}

// The condition after I when it is the other end of I's range on I's index; -1 none.
int32_t RangePartner(const TZYRScanSearchConditionArray& Conditions, int32_t I) {
  if (I < 0 || I + 1 >= Conditions.GetCount()) return -1;
  const TZYRScanSearchCondition& c = Conditions.GetItem(I);
  const TZYRScanSearchCondition& next = Conditions.GetItem(I + 1);
  return IsKeyCondition(next) && next.IndexID == c.IndexID && FormsRange(c, next) ? I + 1 : -1;
}

}  // namespace

TZYRBTreeIndex& TZYRTableData::SearchIndex(int32_t IndexID, int32_t Code) {
  if (!FIndexManager) throw EZYRException(10380, "Nil pointer occured");
  if (FIndexManager->GetIndexDefs().FindByObjectID(IndexID) == nullptr) throw EZYRException(Code, "Pointer is nil");
  return FIndexManager->GetIndex(IndexID);
}

void TZYRTableData::CollectConditions(TZYRCursor* Cursor, TZYRExpression* Expression,
                                      const TZYRScanSearchCondition* Condition,
                                      TZYRScanSearchConditionArray& Conditions) {
  if (Condition) Conditions.Add(*Condition);
  if (Expression) Conditions.AddExpression(Expression);
  if (TZYRExpression* e = Cursor->GetFilterExpression()) Conditions.AddExpression(e);
  if (TZYRExpression* e = Cursor->GetSecondFilterExpression()) Conditions.AddExpression(e);
  if (!Cursor->HasCurrentIndex()) return;
  TZYRScanSearchCondition bound;
  bound.IndexID = Cursor->GetIndexID();
  if (uint8_t* start = Cursor->GetRangeStartKey().Data()) {
    bound.Kind = Cursor->GetRangeStartExclusive() ? ckGreater : ckGreaterEqual;
    bound.RecordBuffer = start;
    bound.ColumnCount = Cursor->GetRangeStartKeyFieldCount();
    Conditions.Add(bound);
  }
  if (uint8_t* end = Cursor->GetRangeEndKey().Data()) {
    bound.Kind = Cursor->GetRangeEndExclusive() ? ckLess : ckLessEqual;
    bound.RecordBuffer = end;
    bound.ColumnCount = Cursor->GetRangeEndKeyFieldCount();
    Conditions.Add(bound);
  }
}

bool TZYRTableData::IntersectConditions(TZYRScanSearchCondition& K, const TZYRScanSearchCondition& N,
                                        bool& Impossible) {
  Impossible = false;
  if (!IsKeyCondition(K) || !IsKeyCondition(N) || !K.RecordBuffer || !N.RecordBuffer) return false;
  TZYRBTreeIndex& index = SearchIndex(K.IndexID, 20058);
  const int32_t countK = KeyCount(K, index), countN = KeyCount(N, index);
  // Key order puts NULL first, but a comparison with NULL holds for no row:
  // a bound holding NULL is no stand-in for another, both are kept.
  if (index.KeyHoldsNull(K.RecordBuffer, countK) || index.KeyHoldsNull(N.RecordBuffer, countN)) return false;
  const int c = index.CompareRecordKeys(K.RecordBuffer, N.RecordBuffer, std::min(countK, countN));
  const TZYRIntersectionResult r = IntersectConditionKinds(K.Kind, countK, N.Kind, countN, c);
  switch (r.Outcome) {
    case TZYRIntersection::KeepBoth: return false;
    case TZYRIntersection::Empty: Impossible = true; return false;
    case TZYRIntersection::TakeK: break;
    case TZYRIntersection::TakeN:
      K.Kind = N.Kind;
      K.RecordBuffer = N.RecordBuffer;
      K.ColumnCount = N.ColumnCount;
      break;
  }
  if (r.MakeEqual) K.Kind = ckEqual;
  return true;
}

bool TZYRTableData::ConditionsEqual(const TZYRScanSearchCondition& A, const TZYRScanSearchCondition& B) {
  if (!IsKeyCondition(A) || !IsKeyCondition(B) || A.IndexID != B.IndexID || A.Kind == ckNone || A.Kind != B.Kind)
    return false;
  TZYRBTreeIndex& index = SearchIndex(A.IndexID, 20058);
  const int32_t count = KeyCount(A, index);
  if (count != KeyCount(B, index)) return false;
  if (A.RecordBuffer == B.RecordBuffer) return true;
  if (!A.RecordBuffer || !B.RecordBuffer) return false;
  return index.CompareRecordKeys(A.RecordBuffer, B.RecordBuffer, count) == 0;
}

void TZYRTableData::RemoveDuplicateConditions(std::vector<TZYRScanSearchCondition>& Conditions) {
  for (size_t i = 0; i < Conditions.size(); ++i)
    for (size_t j = Conditions.size(); j-- > i + 1;)
      if (ConditionsEqual(Conditions[i], Conditions[j])) Conditions.erase(Conditions.begin() + std::ptrdiff_t(j));
}

bool TZYRTableData::ReduceConditions(TZYRScanSearchConditionArray& Conditions) {
  const int32_t n = Conditions.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    TZYRExpression* e = Conditions.GetItem(i).Expression;
    if (e && e->HasImpossibleCondition()) return true;
  }
  std::vector<TZYRScanSearchCondition> keys;
  std::vector<int32_t> indexes;  // in order of first appearance
  for (int32_t i = 0; i < n; ++i) {
    const TZYRScanSearchCondition& first = Conditions.GetItem(i);
    if (!IsKeyCondition(first) || std::find(indexes.begin(), indexes.end(), first.IndexID) != indexes.end()) continue;
    indexes.push_back(first.IndexID);
    std::vector<TZYRScanSearchCondition> kept;
    for (int32_t j = i; j < n; ++j) {
      const TZYRScanSearchCondition& c = Conditions.GetItem(j);
      if (!IsKeyCondition(c) || c.IndexID != first.IndexID) continue;
      bool merged = false;
      for (TZYRScanSearchCondition& k : kept) {
        bool impossible = false;
        merged = IntersectConditions(k, c, impossible);
        if (impossible) return true;
        if (merged) break;
      }
      if (!merged) kept.push_back(c);
    }
    keys.insert(keys.end(), kept.begin(), kept.end());
  }
  RemoveDuplicateConditions(keys);
  TZYRScanSearchConditionArray reduced;
  for (const TZYRScanSearchCondition& k : keys) reduced.Add(k);
  for (int32_t i = 0; i < n; ++i)
    if (TZYRExpression* e = Conditions.GetItem(i).Expression) reduced.AddExpression(e);
  Conditions = std::move(reduced);
  return false;
}

bool TZYRTableData::IsUniqueSearchIndex(int32_t IndexID) {
  const TZYRIndexDef* def = FIndexManager ? FIndexManager->GetIndexDefs().FindByObjectID(IndexID) : nullptr;
  if (!def) return false;
  if (def->GetUnique() || def->GetPrimary()) return true;
  if (def->GetColumnCount() == 0) return false;
  const TZYRFieldDef* field = GetFieldDefs().FindByName(def->GetColumn(0).GetFieldName());
  return field && field->IsAutoInc();
}

int32_t TZYRTableData::ChooseUniqueCondition(const TZYRScanSearchConditionArray& Conditions) {
  for (int32_t i = 0; i < Conditions.GetCount(); ++i) {
    const TZYRScanSearchCondition& c = Conditions.GetItem(i);
    if (IsKeyCondition(c) && c.Kind == ckEqual && IsUniqueSearchIndex(c.IndexID)) return i;
  }
  return -1;
}

int32_t TZYRTableData::ChooseFirstIndexedCondition(const TZYRScanSearchConditionArray& Conditions) {
  for (int32_t i = 0; i < Conditions.GetCount(); ++i) {
    const TZYRScanSearchCondition& c = Conditions.GetItem(i);
    if (IsKeyCondition(c) && c.IndexID != -1) return i;
  }
  return -1;
}

bool TZYRTableData::ChooseConditionsByCost(TZYRSearchRequest& Request) {
  TZYRScanSearchConditionArray& conditions = *Request.Conditions;
  const int64_t total = GetTableRecordCount();
  int32_t best = -1, bestPair = -1;
  int64_t bestEstimate = 0;
  for (int32_t i = 0; i < conditions.GetCount();) {
    const TZYRScanSearchCondition& c = conditions.GetItem(i);
    if (!IsKeyCondition(c)) {
      ++i;
      continue;
    }
    const int32_t pair = RangePartner(conditions, i);
    TZYRBTreeIndex& index = SearchIndex(c.IndexID, 20058);
    const int64_t estimate =
        index.EstimateRangeCount(Request.SessionID, c, total, pair >= 0 ? conditions.GetItem(pair) : c);
    if (estimate < total && (best < 0 || estimate < bestEstimate)) {
      best = i;
      bestPair = pair;
      bestEstimate = estimate;
    }
    i += pair >= 0 ? 2 : 1;
  }
  if (best < 0) return false;
  TZYRCursor& cursor = *Request.Cursor;
  int64_t limit = total;
  if (!cursor.HasCurrentIndex()) {
    // Physical order: an index pays only against the rows still ahead.
    int64_t remaining = total;
    if (!Request.FromEdge && !cursor.GetBeforeFirst() && !cursor.GetAfterLast() && FRecordManager)
      remaining = total - FRecordManager->GetApproxRecNo(cursor.GetRecordID(), Request.SessionID);
    limit = std::max<int64_t>(remaining, 0) / 5;
  }
  // estimate squared within the limit, without overflowing
  if (bestEstimate > 0 && bestEstimate > limit / bestEstimate) return false;
  Request.Primary = best;
  Request.Secondary = bestPair;
  return true;
}

void TZYRTableData::ChooseSearchConditions(TZYRSearchRequest& Request) {
  TZYRScanSearchConditionArray& conditions = *Request.Conditions;
  Request.Primary = Request.Secondary = -1;
  if (const int32_t u = ChooseUniqueCondition(conditions); u >= 0) {
    Request.Primary = u;
    return;
  }
  int32_t keys = 0, only = -1;
  for (int32_t i = 0; i < conditions.GetCount(); ++i)
    if (IsKeyCondition(conditions.GetItem(i))) ++keys, only = i;
  if (keys == 1 && conditions.GetItem(only).IndexID == Request.Cursor->GetIndexID()) {
    Request.Primary = only;
    return;
  }
  // A bound and its partner on the cursor's index are all the cost rule
  // could choose, and what it falls back to: no estimate is needed.
  const int32_t first = keys == 2 ? ChooseFirstIndexedCondition(conditions) : -1;
  if (first >= 0 && conditions.GetItem(first).IndexID == Request.Cursor->GetIndexID() &&
      RangePartner(conditions, first) == only) {
    Request.Primary = first;
    Request.Secondary = only;
  } else if (!ChooseConditionsByCost(Request)) {
    // The index scan still runs; the other end of its range stops it where the
    // rows stop matching, instead of reading on to the end of the index.
    Request.Primary = ChooseFirstIndexedCondition(conditions);
    Request.Secondary = RangePartner(conditions, Request.Primary);
  }
  if (Request.Secondary < 0) return;
  // Forward the lower bound starts the scan, backward the upper one.
  const TZYRScanSearchCondition& primary = conditions.GetItem(Request.Primary);
  SearchIndex(primary.IndexID, 20059);
  const bool lower = TZYRBTreeIndex::GetBoundKind(primary) < 0;
  if (Request.Forward != lower) std::swap(Request.Primary, Request.Secondary);
}

bool TZYRTableData::MatchKeyCondition(const TZYRScanSearchCondition& Condition, const uint8_t* RecordBuffer) {
  if (!Condition.RecordBuffer || Condition.Kind < ckEqual || Condition.Kind > ckGreaterEqual) return false;
  TZYRBTreeIndex& index = SearchIndex(Condition.IndexID, 20058);
  const int c = index.CompareRecordKeys(RecordBuffer, Condition.RecordBuffer, KeyCount(Condition, index));
  bool holds = false;
  switch (Condition.Kind) {
    case ckEqual: holds = c == 0; break;
    case ckLess: holds = c < 0; break;
    case ckGreater: holds = c > 0; break;
    case ckLessEqual: holds = c <= 0; break;
    default: holds = c >= 0; break;
  }
  // The rule the index scan applies to NULLs under the same bound.
  return holds && index.AdmitsRecord(Condition, RecordBuffer);
}

bool TZYRTableData::MatchRecord(const TZYRSearchRequest& Request, bool SkipPrimary, uint8_t* RecordBuffer) {
  const TZYRScanSearchConditionArray& conditions = *Request.Conditions;
  for (int32_t i = 0; i < conditions.GetCount(); ++i) {
    if (SkipPrimary && (i == Request.Primary || i == Request.Secondary)) continue;
    const TZYRScanSearchCondition& c = conditions.GetItem(i);
    if (IsKeyCondition(c)) {
      if (!MatchKeyCondition(c, RecordBuffer)) return false;
    } else if (!c.Expression->IsEmpty() && !c.Expression->GetValueAsBoolean()) {
      return false;
    }
  }
  TZYRCursor& cursor = *Request.Cursor;
  if (!cursor.GetFilterCallback()) return true;
  // The callback reads the cursor's current record: it gets the record
  // tested for the call and the cursor's own buffer back after.
  TZYRMemoryBlock shown = cursor.AllocRecordBuffer();
  std::memcpy(shown.Data(), RecordBuffer, size_t(std::min<int64_t>(GetRecordBufferSize(), shown.Size())));
  std::swap(cursor.GetRecordBuffer(), shown);
  struct TGiveBack {
    TZYRCursor& Cursor;
    TZYRMemoryBlock& Own;
    ~TGiveBack() { std::swap(Cursor.GetRecordBuffer(), Own); }
  } giveBack{cursor, shown};
  return cursor.GetFilterCallback()(cursor);
}

bool TZYRTableData::NeedsRecordCheck(const TZYRSearchRequest& Request) {
  const TZYRScanSearchConditionArray& conditions = *Request.Conditions;
  for (int32_t i = 0; i < conditions.GetCount(); ++i) {
    if (i == Request.Primary || i == Request.Secondary) continue;
    const TZYRScanSearchCondition& c = conditions.GetItem(i);
    if (IsKeyCondition(c) || !c.Expression->IsEmpty()) return true;
  }
  return static_cast<bool>(Request.Cursor->GetFilterCallback());
}

}  // namespace kv::engine
