/*
 * Walks one child row by row and looks up partners in a sorted in-memory copy of the other. The
 * constructor lines up the fields of both children and pairs the keys; InternalFirst then has
 * PrepareKeyed assign the outer and inner roles and load the cache. Advance does the stepping,
 * through FindCandidates and NextMatch, and in a full join ends with a pass over the inner rows
 * left unmatched. FInnerRow and the null flags describe the current joined row: GetFieldValue
 * answers inner fields from the cache and leaves outer fields to the base class.
 */
#include "engine/sql/operators/ZYRAOJoin.h"

#include <algorithm>
#include <tuple>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

TZYRAOJoin::TZYRAOJoin(std::unique_ptr<TZYRAO> Left, std::unique_ptr<TZYRAO> Right, const TZYRFields* LeftKeyFields,
                       const TZYRFields* RightKeyFields, bool Natural, uint8_t Kind)
    : TZYRAO(Left->GetEngine(), std::move(Left), std::move(Right), "", "") {
  FKind = Kind;
  FIsCross = Kind == jkCross;
  FIsInner = Kind == jkInner;
  FIsOuter = Kind == jkLeft || Kind == jkRight || Kind == jkFull;
  const int32_t leftCount = LeftKeyFields != nullptr ? LeftKeyFields->Count() : 0;
  const int32_t rightCount = RightKeyFields != nullptr ? RightKeyFields->Count() : 0;
  // A cross join ignores the key lists and a natural join derives its own, so their lengths matter
  // only for the other joins.
  if (!FIsCross && !Natural && leftCount != rightCount)
    throw EZYRException::CreateFmt(10330, "Error - different lists length. L1 = %d, L2 = %d", leftCount, rightCount);
  // The left child's fields come first. With 3 left and 2 right fields, the right child's field 0
  // becomes field 3 of the join.
  for (TZYRAO* child : {FLeft.get(), FRight.get()}) {
    for (int32_t i = 0; i < child->GetFieldCount(); ++i) {
      const TZYRFieldLink& c = child->GetField(i);
      TZYRFieldLink f;
      f.Name = c.Name;
      // Keeps the child's name, since MakeUniqueFieldNames may change Name;
      // RestoreJoinDisplayNames goes back to it.
      f.BaseName = c.Name;
      f.TableName = c.TableName;
      f.TableAlias = c.TableAlias;
      f.DataType = c.DataType;
      f.Size = c.Size;
      f.Hidden = c.Hidden;
      f.IsExpression = c.IsExpression;
      f.IsAggregate = c.IsAggregate;
      f.BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
      f.BLOBCompressionMode = c.BLOBCompressionMode;
      f.BLOBBlockSize = c.BLOBBlockSize;
      f.SourceOperator = child;
      f.SourceFieldNo = i;
      AddField(std::move(f));
    }
  }
  if (!FIsCross && Natural) {
    const int32_t leftFields = FLeft->GetFieldCount();
    // Relies on the names still being the children's own, which is why MakeUniqueFieldNames runs
    // at the very end of the constructor.
    for (int32_t r = leftFields; r < GetFieldCount(); ++r)
      for (int32_t l = 0; l < leftFields; ++l)
        if (SameName(FFields[static_cast<size_t>(l)].Name, FFields[static_cast<size_t>(r)].Name)) {
          FLeftKeys.Append(l);
          FRightKeys.Append(r);
          MarkFieldUsed(l);
          MarkFieldUsed(r);
        }
    if (FLeftKeys.Count() == 0)
      throw EZYRException::CreateFmt(10333, "Empty field list, item count = %d", 0);
  } else if (!FIsCross && leftCount > 0) {
    ResolveKeys(*LeftKeyFields, FLeftKeys, 10331);
    ResolveKeys(*RightKeyFields, FRightKeys, 10332);
  }
  if (FLeftKeys.Count() != FRightKeys.Count())
    throw EZYRException::CreateFmt(10332, "Error - different lists length. L1 = %d, L2 = %d",
                                   static_cast<int32_t>(FLeftKeys.Count()), static_cast<int32_t>(FRightKeys.Count()));
  for (int64_t k = 0; k < FLeftKeys.Count(); ++k) {
    int32_t a = FLeftKeys[k], b = FRightKeys[k];
    const TZYRFieldLink& fa = FFields[static_cast<size_t>(a)];
    const TZYRFieldLink& fb = FFields[static_cast<size_t>(b)];
    if (fa.SourceOperator == fb.SourceOperator)
      throw EZYRException::CreateFmt(
          10334, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.", fa.Name,
          fb.Name, a, b);
    // A condition may name the right table first. With 3 left fields the pair (4, 1) is turned
    // into (1, 4), so that FLeftKeys holds left fields only, as PrepareKeyed expects.
    if (fa.SourceOperator == FRight.get()) std::swap(a, b);
    FLeftKeys[k] = a;
    FRightKeys[k] = b;
    FLeftKeyNames.push_back(FFields[static_cast<size_t>(a)].Name);
    FRightKeyNames.push_back(FFields[static_cast<size_t>(b)].Name);
  }
  MakeUniqueFieldNames();
}

TZYRAOJoin::~TZYRAOJoin() = default;

// Searches the joined field list, not one child, so a key from the left list may resolve to a
// right field; the constructor puts the pairs in order afterwards.
void TZYRAOJoin::ResolveKeys(const TZYRFields& Keys, TZYRIntegerArray& Into, int32_t Code) {
  for (int32_t i = 0; i < Keys.Count(); ++i) {
    TZYRIntegerArray found;
    const int32_t count = FindFields(Keys[i].FieldName, Keys[i].TableName, false, &found, true);
    if (count != 1 || found.Count() != 1)
      throw EZYRException::CreateFmt(
          Code, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
          Keys[i].TableName, Keys[i].FieldName, i, count);
    Into.Append(found[0]);
    MarkFieldUsed(found[0]);
  }
}

void TZYRAOJoin::SetMatchCondition(std::unique_ptr<TZYRExpression> Condition) {
  FMatchCondition = std::move(Condition);
}

void TZYRAOJoin::MarkReferencedFields() {
  TZYRAO::MarkReferencedFields();
  MarkExpressionFields(FMatchCondition.get());
}

// Gives a renamed field its original name back for display when no other visible field shares that
// name. If both tables have ID but only the renamed one is selected, it is shown as ID.
void TZYRAOJoin::RestoreJoinDisplayNames() {
  for (TZYRFieldLink& f : FFields) {
    // A display name that differs from Name was set apart from it, for instance by an alias, and
    // is kept.
    if (f.Hidden || f.DisplayName != f.Name || SameName(f.Name, f.BaseName) || f.BaseName.empty()) continue;
    bool clash = false;
    for (const TZYRFieldLink& other : FFields)
      clash = clash || (&other != &f && !other.Hidden && !other.DisplayName.empty() &&
                        SameName(other.BaseName, f.BaseName));
    if (!clash) f.DisplayName = f.BaseName;
  }
}

void TZYRAOJoin::ResultFinished() {
  FCache.Clear();
  FSorted.clear();
  FMatched.clear();
  FProbe.clear();
  // FinishResultTable destroys the children right after this call, so the pointers must not
  // outlive it. A null FInner also sends GetFieldValue straight to the base class.
  FOuter = FInner = nullptr;
}

int64_t TZYRAOJoin::InternalGetRecordCount() {
  if (FIsCross && FLeft && FRight) return FLeft->GetRecordCount() * FRight->GetRecordCount();
  return TZYRAO::InternalGetRecordCount();
}

// ---- Iteration -----------------------------------------------------------------

void TZYRAOJoin::SetInnerNull(bool Null) {
  // The same fact is kept twice: by role for this class, and by side in the inherited flags.
  FInnerIsNull = Null;
  (FLeftIsOuter ? FRightIsNull : FLeftIsNull) = Null;
}

void TZYRAOJoin::SetOuterNull(bool Null) {
  FOuterIsNull = Null;
  (FLeftIsOuter ? FLeftIsNull : FRightIsNull) = Null;
}

void TZYRAOJoin::PrepareKeyed() {
  switch (FKind) {
    // The preserved side has to drive, because Advance null-extends outer rows only. This holds
    // for a right join too, with the sides exchanged.
    case jkLeft: FLeftIsOuter = true; break;
    case jkRight: FLeftIsOuter = false; break;
    case jkCross: FLeftIsOuter = true; break;
    default:
      // The smaller side is held in memory and looked up.
      FLeftIsOuter = FLeft->GetRecordCount() >= FRight->GetRecordCount();
  }
  FOuter = FLeftIsOuter ? FLeft.get() : FRight.get();
  FInner = FLeftIsOuter ? FRight.get() : FLeft.get();
  const TZYRIntegerArray& outerKeys = FLeftIsOuter ? FLeftKeys : FRightKeys;
  const TZYRIntegerArray& innerKeys = FLeftIsOuter ? FRightKeys : FLeftKeys;
  FOuterKeyFields.clear();
  FInnerKeyFields.clear();
  FProbe.clear();
  for (int64_t k = 0; k < outerKeys.Count(); ++k) {
    FOuterKeyFields.push_back(outerKeys[k]);
    // Outer keys keep the join's numbering because they are read through GetFieldValue, while
    // inner keys address cache rows and need the child's. With 3 left fields and the right child
    // as inner, join field 4 becomes 1.
    FInnerKeyFields.push_back(FFields[static_cast<size_t>(innerKeys[k])].SourceFieldNo);
    FProbe.push_back(std::make_unique<TZYRVariant>());
  }
  // A full join's previous run ends with the outer side marked null, so both flags are cleared
  // before a new one.
  SetInnerNull(false);
  SetOuterNull(false);
  FCache.Load(*FInner, nullptr, &FInnerKeyFields);
  for (int32_t field : FInnerKeyFields)
    if (FCache.GetRowCount() > 0 && FCache.Held(0, field) == nullptr)
      throw EZYRException::CreateFmt(10331, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                                     FInner->GetTableName(), FInner->GetField(field).Name, field, 1);
  if (FInnerKeyFields.empty()) {
    FSorted.resize(static_cast<size_t>(FCache.GetRowCount()));
    for (int32_t i = 0; i < FCache.GetRowCount(); ++i) FSorted[static_cast<size_t>(i)] = i;
  } else {
    // Only FSorted loses the rows with null keys. They stay in the cache, so a full join can still
    // show them as unmatched.
    FSorted = FCache.SortedRows(FInnerKeyFields);
    // A NULL key never matches: those rows are never candidates.
    std::erase_if(FSorted, [&](int32_t Row) { return FCache.HasNullKey(Row, FInnerKeyFields); });
  }
  // Indexed by cache row, not by position in FSorted. It stays empty for the other kinds, which
  // NextMatch takes as a sign that nothing needs marking.
  FMatched.assign(FKind == jkFull ? static_cast<size_t>(FCache.GetRowCount()) : 0, false);
  if (FMatchCondition) {
    FMatchCondition->BindOperator(this);
    FMatchCondition->RunSubQueries();
  }
}

bool TZYRAOJoin::FindCandidates() {
  if (FInnerKeyFields.empty()) {
    FCandidate = 0;
    FCandidateEnd = FSorted.size();
    return FCandidateEnd > 0;
  }
  for (size_t k = 0; k < FOuterKeyFields.size(); ++k) {
    TZYRVariant& probe = *FProbe[k];
    probe.Clear();
    // Calls the base version directly, as key values of the driving row never come from the inner
    // cache.
    TZYRAO::GetFieldValue(probe, FOuterKeyFields[k], true, true);
    if (probe.IsNull()) return false;
  }
  // The range is half-open: for sorted keys 1, 3, 3, 5 and probe 3, FCandidate is 1 and
  // FCandidateEnd is 3.
  std::tie(FCandidate, FCandidateEnd) = FCache.EqualRange(FSorted, FInnerKeyFields, FProbe);
  return FCandidate < FCandidateEnd;
}

bool TZYRAOJoin::NextMatch() {
  for (; FCandidate < FCandidateEnd; ++FCandidate) {
    // Set before the condition is evaluated, because inner fields are read from this row.
    // FCandidate stays on the match, so the caller must step past it before asking again.
    FInnerRow = FSorted[FCandidate];
    if (FMatchCondition && !FMatchCondition->GetValueAsBoolean()) continue;
    // Marked only once the condition has passed; a row with equal keys that fails it still counts
    // as unmatched.
    if (!FMatched.empty()) FMatched[static_cast<size_t>(FInnerRow)] = true;
    return true;
  }
  return false;
}

// Shows the inner rows without a partner, outer side null. With FMatched true, false, true, false
// the pass shows cache rows 1 and 3.
void TZYRAOJoin::StartUnmatchedPass() {
  FUnmatchedPass = true;
  SetOuterNull(true);
  SetInnerNull(false);
  FUnmatchedRow = 0;
  while (FUnmatchedRow < FMatched.size() && FMatched[FUnmatchedRow]) ++FUnmatchedRow;
  FAtEnd = FUnmatchedRow >= FMatched.size();
  if (!FAtEnd) FInnerRow = static_cast<int32_t>(FUnmatchedRow);
}

// FromNextCandidate is false only for the first row, when the outer child already stands on a row
// that has not been examined.
void TZYRAOJoin::Advance(bool FromNextCandidate) {
  if (FUnmatchedPass) {
    ++FUnmatchedRow;
    while (FUnmatchedRow < FMatched.size() && FMatched[FUnmatchedRow]) ++FUnmatchedRow;
    FAtEnd = FUnmatchedRow >= FMatched.size();
    if (!FAtEnd) FInnerRow = static_cast<int32_t>(FUnmatchedRow);
    return;
  }
  // A null-extended row has no partners left, so the search goes on with the next outer row.
  if (FromNextCandidate && !FInnerIsNull) {
    ++FCandidate;
    if (NextMatch()) return;
  }
  if (FromNextCandidate) FOuter->Next();
  for (;;) {
    if (FOuter->Eof()) {
      if (FKind == jkFull)
        StartUnmatchedPass();
      else
        FAtEnd = true;
      return;
    }
    // Must precede NextMatch: with the flag still set from the last null-extended row, the match
    // condition would read null for the inner fields.
    SetInnerNull(false);
    if (FindCandidates() && NextMatch()) return;
    if (FIsOuter) {
      // No partner: the preserved row is shown with the other side null.
      SetInnerNull(true);
      return;
    }
    FOuter->Next();
  }
}

void TZYRAOJoin::InternalFirst() {
  // Comes first because it chooses FOuter, which is positioned below.
  PrepareKeyed();
  FUnmatchedPass = false;
  FAtEnd = false;
  FOuter->First();
  // An inner or cross join with nothing to look up has no rows.
  if (!FIsOuter && FSorted.empty()) {
    FAtEnd = true;
    return;
  }
  Advance(false);
}

void TZYRAOJoin::InternalNext() {
  // Moving on past the end leaves the state as it is.
  if (!FAtEnd) Advance(true);
}

bool TZYRAOJoin::InternalEof() { return FAtEnd; }

void TZYRAOJoin::GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool AllowHidden, bool ReadFlag) {
  if (FInner != nullptr && FieldNo >= 0 && FieldNo < GetFieldCount()) {
    const TZYRFieldLink& f = FFields[static_cast<size_t>(FieldNo)];
    if (f.SourceOperator == FInner && f.SourceDataSet == nullptr) {
      Value.Clear();
      // When the inner side is null the value simply stays cleared.
      if (!FInnerIsNull && FInnerRow >= 0) FCache.ReadValue(FInnerRow, f.SourceFieldNo, Value);
      return;
    }
  }
  TZYRAO::GetFieldValue(Value, FieldNo, AllowHidden, ReadFlag);
}

}  // namespace kv::engine::sql
