/*
 * Collapses the child's rows into one output row per run of equal keys. The constructor mirrors
 * the child's fields and resolves the group keys both as own field numbers, against which
 * SetSelectList checks plain items, and as child field numbers, by which cached rows are sorted
 * and compared. InternalFirst loads the cache, fixes the visiting order and accumulates the first
 * group; InternalNext moves on to the next run. FRow is the shared cursor: GetFieldValue serves
 * child fields from that cache row, both during accumulation and once the group is complete.
 */
#include "engine/sql/operators/ZYRAOGroupBy.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/functions/ZYRExprNodeAggregated.h"

namespace kv::engine::sql {

TZYRAOGroupBy::TZYRAOGroupBy(std::unique_ptr<TZYRAO> Child, const TZYRFields* GroupFields)
    : TZYRAO(Child->GetEngine(), std::move(Child), nullptr, "", "") {
  FNoGroupBy = GroupFields == nullptr || GroupFields->Count() == 0;
  FStarKeepsHidden = true;
  FTableName = FLeft->GetTableName();
  FTableAlias = FLeft->GetTableAlias();
  for (int32_t i = 0; i < FLeft->GetFieldCount(); ++i) {
    const TZYRFieldLink& c = FLeft->GetField(i);
    TZYRFieldLink f;
    f.Name = c.Name;
    f.DataType = c.DataType;
    f.Size = c.Size;
    f.TableName = c.TableName;
    f.TableAlias = c.TableAlias;
    f.IsExpression = c.IsExpression;
    f.IsAggregate = c.IsAggregate;
    f.BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
    f.BLOBCompressionMode = c.BLOBCompressionMode;
    f.BLOBBlockSize = c.BLOBBlockSize;
    // GetFieldValue tests this link to recognise the fields whose values come from the row cache.
    f.SourceOperator = FLeft.get();
    f.SourceFieldNo = i;
    f.Hidden = true;
    AddField(std::move(f));
  }
  if (FNoGroupBy) return;
  for (int32_t i = 0; i < GroupFields->Count(); ++i) {
    const TZYRSelectListItem& item = (*GroupFields)[i];
    TZYRIntegerArray found;
    const int32_t count = FindFields(item.FieldName, item.TableName, false, &found, true);
    // Exactly one match is required, so a name that is missing and a name that fits two fields
    // both fail.
    if (count != 1 || found.Count() != 1)
      throw EZYRException::CreateFmt(
          10343, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
          item.TableName, item.FieldName, i, count);
    FGroupFields.Append(found[0]);
    MarkFieldUsed(found[0]);
    // Stays parallel to FGroupFields. The cache is filled from the child, so its rows are
    // addressed by the child's numbering, not by this operator's.
    FChildKeys.push_back(FFields[static_cast<size_t>(found[0])].SourceFieldNo);
  }
}

TZYRAOGroupBy::~TZYRAOGroupBy() = default;

void TZYRAOGroupBy::SetSelectList(std::vector<TZYRSelectListItem>& Items, int32_t HighIndex, bool Distinct) {
  // Must run first: the code below reads FSelectedFields and the field list as the base class
  // leaves them.
  TZYRAO::SetSelectList(Items, HighIndex, Distinct);
  if (HighIndex < 0) return;
  FFastCount = false;
  if (FNoGroupBy && FSelectedFields.Count() == 1) {
    // Only a bare COUNT(*): COUNT(*) + 1 and the like are computed.
    const TZYRFieldLink& f = FFields[static_cast<size_t>(FSelectedFields[0])];
    FFastCount = f.Expression && f.Expression->GetRoot() != nullptr &&
                 f.Expression->GetRoot()->Operator() == eoAggCountStar;
  }
  for (int32_t n = 0; n <= HighIndex; ++n) {
    const TZYRSelectListItem& item = Items[static_cast<size_t>(n)];
    if (item.IsExpression || item.IsStar) continue;
    TZYRIntegerArray found;
    if (FindFields(item.FieldName, item.TableName, false, &found, false) == 0 || found.Count() == 0)
      throw EZYRException::CreateFmt(10341, "Cannot find field %s in table %s", item.FieldName, item.TableName);
    const int32_t no = found[0];
    const TZYRFieldLink& f = FFields[static_cast<size_t>(no)];
    // A second selection of a column reads the first one.
    const int32_t source = f.SourceOperator == this ? f.SourceFieldNo : no;
    if (!FGroupFields.Contains(source))
      throw EZYRException::CreateFmt(
          10342,
          "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field "
          "name = '%s'",
          item.TableName, item.FieldName, no, f.Name);
  }
}

// Groups are not formed to answer this: 10 child rows that make up 3 groups still report 10.
int64_t TZYRAOGroupBy::InternalGetRecordCount() { return FLeft ? FLeft->GetRecordCount() : 0; }

// HAVING keeps its aggregates in the condition, not in a field, so it needs its own step here and
// in AccumulateAggregates. The two methods must cover the same expressions, or totals would carry
// over from one group to the next.
void TZYRAOGroupBy::ResetAggregates() {
  for (TZYRFieldLink& f : FFields)
    if (f.IsAggregate && f.Expression) f.Expression->ResetAggregates();
  if (FCondition && FCondition->IsAggregated()) FCondition->ResetAggregates();
}

void TZYRAOGroupBy::AccumulateAggregates() {
  for (TZYRFieldLink& f : FFields)
    if (f.IsAggregate && f.Expression) f.Expression->Accumulate();
  if (FCondition && FCondition->IsAggregated()) FCondition->Accumulate();
}

// Needs FGroupStart to be a valid position in FOrder. Rows are compared with the first row of the
// run, which suffices because FOrder is sorted by the same keys. With keys A, A, B and FGroupStart
// 0, FGroupEnd stops at 2.
void TZYRAOGroupBy::ReadGroup() {
  FGroupEnd = FGroupStart + 1;
  while (FGroupEnd < FOrder.size() &&
         FCache.CompareRows(FOrder[FGroupStart], FOrder[FGroupEnd], FChildKeys) == 0)
    ++FGroupEnd;
  ResetAggregates();
  for (size_t i = FGroupStart; i < FGroupEnd; ++i) {
    FRow = FOrder[i];
    AccumulateAggregates();
  }
}

void TZYRAOGroupBy::InternalFirst() {
  FAtEnd = false;
  FEmptyGroup = false;
  FCache.Clear();
  FOrder.clear();
  FRow = -1;
  // With a condition the rows are read after all, so that aggregates inside it can accumulate.
  FCounting = FFastCount && !FCondition;
  if (FCounting) {
    FChildCount = FLeft->GetRecordCount();
    return;
  }
  FCache.Load(*FLeft, nullptr, &FChildKeys);
  if (FCache.GetRowCount() == 0) {
    // No rows: one row of empty aggregates without GROUP BY, none with it.
    if (FNoGroupBy && FHasAggregates) {
      FEmptyGroup = true;
      // No row will be accumulated, so without this reset a repeated run would show the totals of
      // the previous one.
      ResetAggregates();
    } else {
      FAtEnd = true;
    }
    return;
  }
  if (FNoGroupBy) {
    // A single group needs no sorting; the rows are visited in cache order.
    FOrder.resize(static_cast<size_t>(FCache.GetRowCount()));
    for (int32_t i = 0; i < FCache.GetRowCount(); ++i) FOrder[static_cast<size_t>(i)] = i;
  } else {
    FOrder = FCache.SortedRows(FChildKeys);
  }
  FGroupStart = 0;
  if (FNoGroupBy) {
    ResetAggregates();
    for (int32_t row : FOrder) {
      FRow = row;
      AccumulateAggregates();
    }
    FGroupEnd = FOrder.size();
  } else {
    ReadGroup();
  }
}

void TZYRAOGroupBy::InternalNext() {
  if (FNoGroupBy || FCounting || FEmptyGroup) {
    FAtEnd = true;
    return;
  }
  // Groups are half-open ranges in FOrder, so the end of one is the start of the next; reaching
  // FOrder.size() means no group is left.
  FGroupStart = FGroupEnd;
  FAtEnd = FGroupStart >= FOrder.size();
  if (!FAtEnd) ReadGroup();
}

void TZYRAOGroupBy::GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool AllowHidden, bool ReadFlag) {
  if (!FResultBuilt && FLeft) {
    CheckFieldNo(FieldNo, 10307);
    if (FCounting) {
      Value.Clear();
      Value.SetAsInteger(static_cast<int32_t>(FChildCount));
      return;
    }
    const TZYRFieldLink& f = FFields[static_cast<size_t>(FieldNo)];
    if (f.SourceOperator == FLeft.get() && f.SourceDataSet == nullptr && FCache.GetLoaded()) {
      Value.Clear();
      // For the empty group the value stays cleared, so a plain field beside an aggregate reads as
      // null.
      if (!FEmptyGroup && FRow >= 0) FCache.ReadValue(FRow, f.SourceFieldNo, Value);
      return;
    }
  }
  TZYRAO::GetFieldValue(Value, FieldNo, AllowHidden, ReadFlag);
}

// FResultBuilt is already set when this is called, so GetFieldValue no longer turns to the cache.
void TZYRAOGroupBy::ResultFinished() {
  FCache.Clear();
  FOrder.clear();
}

}  // namespace kv::engine::sql
