/*
 * Combines the rows of two executed children by set operation. A union reads the left child to its
 * end and then the right; the other kinds walk the left child and keep or drop each row by looking
 * it up in a cache of the right one. The constructor pairs the columns, and the source links in
 * FFields decide which child a field is read from, so changing sides means relinking them.
 * Duplicates are left to the base class's distinct fields, or to FSeen when a column has to be
 * compared by bytes.
 */
#include "engine/sql/operators/ZYRAOUnion.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariantConvert.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

namespace {

// Types that fail this test stay out of sort keys and are compared byte by byte instead.
bool Comparable(uint8_t Type) { return !IsBLOBAdvancedType(Type) && !IsBytesAdvancedType(Type); }

}  // namespace

TZYRAOUnion::TZYRAOUnion(std::unique_ptr<TZYRAO> Left, std::unique_ptr<TZYRAO> Right,
                         const TZYRFields* CorrespondingFields, bool Distinct, bool Corresponding, uint8_t Kind)
    : TZYRAO(Left->GetEngine(), std::move(Left), std::move(Right), "", "") {
  FKind = Kind;
  // The children are executed here already, because pairing columns needs their result tables.
  FLeft->BeginBatch();
  FLeft->Execute(false);
  FRight->BeginBatch();
  FRight->Execute(false);
  const std::vector<TColumn> left = ColumnsOf(*FLeft), right = ColumnsOf(*FRight);
  if (CorrespondingFields != nullptr) {
    if (CorrespondingFields->Count() == 0)
      throw EZYRException::CreateFmt(10337, "Empty field list, item count = %d", 0);
    for (int32_t i = 0; i < CorrespondingFields->Count(); ++i) {
      const std::string& name = (*CorrespondingFields)[i].FieldName;
      auto named = [&](const std::vector<TColumn>& Columns) {
        for (size_t c = 0; c < Columns.size(); ++c)
          if (SameName(Columns[c].Name, name)) return static_cast<int64_t>(c);
        return int64_t{-1};
      };
      const int64_t l = named(left), r = named(right);
      // A listed name that either side lacks is skipped without an error. Only a list that yields
      // no pair at all fails, further down.
      if (l >= 0 && r >= 0) AddColumnPair(left, right, static_cast<size_t>(l), static_cast<size_t>(r));
    }
  } else if (Corresponding) {
    for (size_t l = 0; l < left.size(); ++l)
      for (size_t r = 0; r < right.size(); ++r)
        if (SameName(left[l].Name, right[r].Name)) {
          AddColumnPair(left, right, l, r);
          // A left column takes the first right column of that name, so it is paired at most once.
          break;
        }
  } else {
    // Without CORRESPONDING the queries must have the same shape.
    if (left.size() != right.size())
      throw EZYRException::CreateFmt(10338, "Error - different lists length. L1 = %d, L2 = %d",
                                     static_cast<int32_t>(left.size()), static_cast<int32_t>(right.size()));
    for (size_t c = 0; c < left.size(); ++c)
      if (!AddColumnPair(left, right, c, c)) throw EZYRException(30283, "Cannot determine expression type");
  }
  if (FLeftColumns.Count() == 0) throw EZYRException::CreateFmt(10339, "Empty field list, item count = %d", 0);
  std::string keys;
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    // Splits the pairs into keys and byte columns. FBytePairs and FKeyPairs hold field numbers of
    // this operator, while the two lookup lists hold the matching column numbers of the right
    // table. An integer and a BLOB give FKeyPairs {0} and FBytePairs {1}.
    if (!Comparable(FFields[static_cast<size_t>(i)].DataType)) {
      FBytePairs.push_back(i);
      FByteLookupColumns.push_back(FRightColumns[i]);
      continue;
    }
    FKeyPairs.push_back(i);
    FLookupKeys.push_back(FRightColumns[i]);
    keys += (keys.empty() ? "" : ";") + FFields[static_cast<size_t>(i)].Name;
  }
  // The result's index cannot hold BLOBs: a DISTINCT over the other columns
  // alone would drop rows that differ only in one.
  FDedupeRows = Distinct && !FBytePairs.empty();
  if (Distinct && !FDedupeRows && !keys.empty()) SetDistinctFields(keys);
}

TZYRAOUnion::~TZYRAOUnion() = default;

// The index in the returned list is the column number in the child's result table, and FieldNo is
// the child's own field number. They differ after a projection: with selected fields {3, 1},
// column 0 is field 3.
std::vector<TZYRAOUnion::TColumn> TZYRAOUnion::ColumnsOf(TZYRAO& Child) {
  std::vector<TColumn> columns;
  TZYRTable& table = *Child.GetResultTable();
  const TZYRIntegerArray& selected = Child.GetSelectedFields();
  if (selected.Count() > 0) {
    for (int64_t k = 0; k < selected.Count(); ++k)
      columns.push_back({table.GetField(static_cast<int32_t>(k)).GetFieldName(), selected[k]});
    return columns;
  }
  for (int32_t i = 0; i < Child.GetFieldCount(); ++i)
    if (!Child.GetField(i).Hidden) columns.push_back({Child.GetField(i).Name, i});
  return columns;
}

// Returns false and adds nothing when the two types have no common one. An auto-increment type is
// replaced by its base type.
bool TZYRAOUnion::AddColumnPair(const std::vector<TColumn>& Left, const std::vector<TColumn>& Right, size_t L,
                                size_t R) {
  const TZYRFieldLink& l = FLeft->GetField(Left[L].FieldNo);
  const TZYRFieldLink& r = FRight->GetField(Right[R].FieldNo);
  uint8_t type = l.DataType;
  if (l.DataType != r.DataType) {
    type = static_cast<uint8_t>(CommonAdvancedType(l.DataType, r.DataType));
    if (type == 0) return false;
  }
  TZYRFieldLink f;
  f.Name = f.DisplayName = Left[L].Name;
  f.TableName = l.TableName;
  f.TableAlias = l.TableAlias;
  // The wider of the two types, so that a right value is not cut to the left's type.
  f.DataType = IsAutoIncAdvancedType(type) ? BaseTypeToAdvancedType(AdvancedTypeToBaseType(type)) : type;
  f.Size = std::max(l.Size, r.Size);
  f.BLOBCompressionAlgorithm = l.BLOBCompressionAlgorithm;
  f.BLOBCompressionMode = l.BLOBCompressionMode;
  f.BLOBBlockSize = std::max(l.BLOBBlockSize, r.BLOBBlockSize);
  f.SourceDataSet = FLeft->GetResultTable();
  f.SourceFieldNo = static_cast<int32_t>(L);
  f.Hidden = false;
  AddField(std::move(f));
  // Both lists grow together with the fields, so entry i in each belongs to field i.
  FLeftColumns.Append(static_cast<int32_t>(L));
  FRightColumns.Append(static_cast<int32_t>(R));
  return true;
}

int64_t TZYRAOUnion::InternalGetRecordCount() {
  if (!FLeft || !FRight) return TZYRAO::InternalGetRecordCount();
  // An upper limit, counted before duplicates and rejected rows are dropped: 3 and 4 rows give 7
  // for a union.
  return FKind == soUnion ? FLeft->GetRecordCount() + FRight->GetRecordCount() : FLeft->GetRecordCount();
}

void TZYRAOUnion::SwitchToRight() {
  FReadingLeft = false;
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    FFields[static_cast<size_t>(i)].SourceDataSet = FRight->GetResultTable();
    FFields[static_cast<size_t>(i)].SourceFieldNo = FRightColumns[i];
  }
}

// Relinks the fields to the left child, because an earlier pass of a union may have ended on the
// right one.
void TZYRAOUnion::InternalFirst() {
  FReadingLeft = true;
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    FFields[static_cast<size_t>(i)].SourceDataSet = FLeft->GetResultTable();
    FFields[static_cast<size_t>(i)].SourceFieldNo = FLeftColumns[i];
  }
  FLeft->First();
  // A union needs the right child at its first row already, since SwitchToRight only relinks and
  // does not position.
  FRight->First();
  FSeen.clear();
  // The first row is always new, yet it must pass through FirstSighting so that later copies of it
  // are recognised.
  if (FKind == soUnion) {
    if (FLeft->Eof()) SwitchToRight();
    while (FDedupeRows && !InternalEof() && !FirstSighting()) StepUnion();
    return;
  }
  // The right side is loaded once and kept for further passes until ResultFinished clears it.
  if (!FLookup.GetLoaded()) {
    std::vector<int32_t> columns = FLookupKeys;
    columns.insert(columns.end(), FByteLookupColumns.begin(), FByteLookupColumns.end());
    FLookup.LoadColumns(*FRight->GetResultTable(), columns);
    // Sorted by the comparable columns only. If there are none, every right row counts as a
    // candidate and the bytes decide.
    FLookupSorted = FLookup.SortedRows(FLookupKeys);
    FProbe.clear();
    for (size_t k = 0; k < FKeyPairs.size(); ++k) FProbe.push_back(std::make_unique<TZYRVariant>());
  }
  SkipToAccepted();
}

void TZYRAOUnion::StepUnion() {
  if (!FReadingLeft) {
    FRight->Next();
    return;
  }
  FLeft->Next();
  // Switches as soon as the left child ends, so the current row is then the right child's first.
  if (FLeft->Eof()) SwitchToRight();
}

void TZYRAOUnion::InternalNext() {
  if (FKind == soUnion) {
    // The end test comes before FirstSighting, which would otherwise read a row that is not there.
    do {
      StepUnion();
    } while (FDedupeRows && !InternalEof() && !FirstSighting());
    return;
  }
  FLeft->Next();
  SkipToAccepted();
}

// Both asks and records: a second call for the same row returns false, so it may run only once per
// row.
bool TZYRAOUnion::FirstSighting() {
  std::vector<int32_t> fields(static_cast<size_t>(GetFieldCount()));
  for (int32_t i = 0; i < GetFieldCount(); ++i) fields[static_cast<size_t>(i)] = i;
  return FSeen.insert(RowBytes(fields)).second;
}

bool TZYRAOUnion::SameBytes(int32_t LookupRow) {
  TZYRVariant value;
  for (size_t k = 0; k < FBytePairs.size(); ++k) {
    value.Clear();
    GetFieldValue(value, FBytePairs[k], true, true);
    const TZYRVariant& other = *FLookup.Held(LookupRow, FByteLookupColumns[k]);
    // Two nulls count as equal, and a null never equals an empty value.
    if (value.IsNull() || other.IsNull()) {
      if (value.IsNull() != other.IsNull()) return false;
      continue;
    }
    // Sizes are compared first, so memcmp does not read past the shorter value.
    if (value.DataSize() != other.DataSize() ||
        std::memcmp(value.Buffer(), other.Buffer(), static_cast<size_t>(value.DataSize())) != 0)
      return false;
  }
  return true;
}

bool TZYRAOUnion::InternalEof() {
  if (FKind == soUnion) return FLeft->Eof() && FRight->Eof();
  return FLeft->Eof();
}

void TZYRAOUnion::SkipToAccepted() {
  for (; !FLeft->Eof(); FLeft->Next()) {
    const bool found = LocateInLookupSide();
    // An intersection keeps rows that were found, the remaining kind those that were not.
    // FirstSighting comes last, so only rows that pass this test are recorded.
    if (found == (FKind == soIntersect) && (!FDedupeRows || FirstSighting())) return;
  }
}

bool TZYRAOUnion::LocateInLookupSide() {
  // With an empty right side nothing is found: an intersection yields no rows and the remaining
  // kind all of the left ones, less duplicates.
  if (FLookupSorted.empty()) return false;
  for (size_t k = 0; k < FKeyPairs.size(); ++k) {
    FProbe[k]->Clear();
    GetFieldValue(*FProbe[k], FKeyPairs[k], true, true);
  }
  const auto [first, last] = FLookup.EqualRange(FLookupSorted, FLookupKeys, FProbe);
  // Without byte columns an equal key is already a full match. Otherwise each row with that key is
  // checked until one has the same bytes.
  if (FBytePairs.empty()) return first < last;
  for (size_t r = first; r < last; ++r)
    if (SameBytes(FLookupSorted[r])) return true;
  return false;
}

// Frees the right side's copy and the recorded rows. Another InternalFirst would load the lookup
// again.
void TZYRAOUnion::ResultFinished() {
  FLookup.Clear();
  FLookupSorted.clear();
  FProbe.clear();
  FSeen.clear();
}

}  // namespace kv::engine::sql
