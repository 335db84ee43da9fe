/*
 * Copies the rows of a child operator or data set into one row-major list of values and answers
 * key questions on it. FSlots turns a field number into a place within a row, and -1 there sends
 * ReadValue back to the child's table. Loading comes first; SortedRows then returns row numbers in
 * key order, and EqualRange does binary searches over that list. SortedRows also decides whether
 * CompareRows, CompareKey and EqualRange may compare plain integers for that key, so its last call
 * affects the later ones.
 */
#include "engine/sql/operators/ZYRAORowCache.h"

#include <algorithm>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

// Both loaders start here. Resetting FIntKeyField matters as much as dropping the values: a stale
// one would make comparisons read integer keys of the former rows. The child is not owned, only
// forgotten.
void TZYRAORowCache::Clear() {
  FLoaded = false;
  FChild = nullptr;
  FWidth = 0;
  FRowCount = 0;
  FSlots.clear();
  FValues.clear();
  FBookmarks.clear();
  FIntKeyField = -1;
  FIntKeys.clear();
  FIntKeyNull.clear();
}

namespace {

// A range test on the type code, so it depends on the order of the enumerators between the two
// bounds.
bool IsIntegerValue(const TZYRVariant& V) { return V.DataType() >= bftSignedInt8 && V.DataType() <= bftUnsignedInt32; }

// Two nulls give 0 and a single null sorts first, so (null, 7) gives -1. The numbers are compared,
// not subtracted, because a difference of two 64-bit values can overflow.
int CompareIntegers(bool NullA, int64_t A, bool NullB, int64_t B) {
  if (NullA || NullB) return NullA == NullB ? 0 : (NullA ? -1 : 1);
  return A == B ? 0 : (A < B ? -1 : 1);
}

}  // namespace

void TZYRAORowCache::Load(TZYRAO& Child, const std::vector<int32_t>* Fields, const std::vector<int32_t>* Keys) {
  Clear();
  FSlots.assign(static_cast<size_t>(Child.GetFieldCount()), -1);
  bool anyUnheld = false;
  for (int32_t i = 0; i < Child.GetFieldCount(); ++i) {
    const TZYRFieldLink& f = Child.GetField(i);
    // Keys only add to the default choice of fields. When Fields is given, that list alone decides
    // what is held.
    const bool key = Keys != nullptr && std::find(Keys->begin(), Keys->end(), i) != Keys->end();
    const bool wanted = Fields != nullptr ? std::find(Fields->begin(), Fields->end(), i) != Fields->end()
                                          : key || (!f.Hidden && !IsBLOBAdvancedType(f.DataType));
    if (!wanted) {
      // Becomes true only under the default choice, for a visible BLOB that is not a key. With an
      // explicit Fields list no bookmarks are kept, and ReadValue takes any other field from the
      // child's current row.
      anyUnheld = anyUnheld || (Fields == nullptr && !f.Hidden);
      continue;
    }
    // Places are handed out without gaps in field order. For a number, a BLOB and a string, FSlots
    // becomes {0, -1, 1} and FWidth 2.
    FSlots[static_cast<size_t>(i)] = static_cast<int32_t>(FWidth++);
  }
  TZYRTable* table = Child.GetResultTable();
  const bool bookmarks = anyUnheld && table != nullptr && Child.GetResultBuilt();
  for (Child.First(); !Child.Eof(); Child.Next()) {
    for (int32_t i = 0; i < Child.GetFieldCount(); ++i) {
      if (FSlots[static_cast<size_t>(i)] < 0) continue;
      // Fields are visited in the same ascending order in which their places were given, so
      // appending puts each value where Held computes it: Row * FWidth + slot.
      Child.GetFieldValue(FValues.emplace_back(), i, true, true);
    }
    if (bookmarks) FBookmarks.push_back(table->GetBookmark());
    ++FRowCount;
  }
  // Set only after the last row was read, so a load that throws leaves GetLoaded false.
  FChild = &Child;
  FLoaded = true;
}

// FChild stays nil here, so only the listed columns can be read afterwards. An empty list is
// allowed: the rows are then counted but hold no values.
void TZYRAORowCache::LoadColumns(TZYRDataSet& Table, const std::vector<int32_t>& Columns) {
  Clear();
  int32_t highest = -1;
  for (int32_t c : Columns) highest = std::max(highest, c);
  FSlots.assign(static_cast<size_t>(highest + 1), -1);
  // A column listed twice gets one place. Columns {4, 1, 4} give column 4 place 0, column 1 place
  // 1 and FWidth 2.
  for (int32_t c : Columns)
    if (FSlots[static_cast<size_t>(c)] < 0) FSlots[static_cast<size_t>(c)] = static_cast<int32_t>(FWidth++);
  // The inverse of FSlots, from place to column, {4, 1} in that example. Values must be appended
  // in place order, which need not be column order.
  std::vector<int32_t> order(FWidth);
  for (size_t c = 0; c < FSlots.size(); ++c)
    if (FSlots[c] >= 0) order[static_cast<size_t>(FSlots[c])] = static_cast<int32_t>(c);
  for (Table.First(); !Table.GetEof(); Table.Next()) {
    for (int32_t c : order) {
      Table.GetFieldValue(Table.GetField(c), FValues.emplace_back());
    }
    ++FRowCount;
  }
  FLoaded = true;
}

void TZYRAORowCache::ReadValue(int32_t Row, int32_t FieldNo, TZYRVariant& Value) {
  if (const TZYRVariant* held = Held(Row, FieldNo)) {
    Value.Assign(*held);
    return;
  }
  if (!FBookmarks.empty()) {
    TZYRTable& table = *FChild->GetResultTable();
    const TZYRBookmark& mark = FBookmarks[static_cast<size_t>(Row)];
    // Moves the table only when it stands on another row, so reading several BLOBs of one row
    // costs one move. A held value never moves it.
    if (table.GetBookmark() != mark) table.GotoBookmark(mark);
  }
  FChild->GetFieldValue(Value, FieldNo, true, true);
}

// Every key field must be held, since the result of Held is used without a nil test. The first
// differing field decides, and an empty key list makes all rows equal.
int TZYRAORowCache::CompareRows(int32_t A, int32_t B, const std::vector<int32_t>& KeyFields) const {
  if (KeyFields.size() == 1 && KeyFields[0] == FIntKeyField) {
    const auto a = static_cast<size_t>(A), b = static_cast<size_t>(B);
    return CompareIntegers(FIntKeyNull[a], FIntKeys[a], FIntKeyNull[b], FIntKeys[b]);
  }
  for (int32_t field : KeyFields) {
    const int order = OrderOf(Held(A, field)->Compare(*Held(B, field), false, false, false));
    if (order != 0) return order;
  }
  return 0;
}

int TZYRAORowCache::CompareKey(int32_t Row, const std::vector<int32_t>& KeyFields,
                               const std::vector<std::unique_ptr<TZYRVariant>>& Values) const {
  // The integer path also needs a null or integer probe. A probe such as 2.5 is compared as a
  // variant, because reading it as a 64-bit integer could not keep its fraction.
  if (KeyFields.size() == 1 && KeyFields[0] == FIntKeyField && (Values[0]->IsNull() || IsIntegerValue(*Values[0]))) {
    const auto r = static_cast<size_t>(Row);
    const bool null = Values[0]->IsNull();
    return CompareIntegers(FIntKeyNull[r], FIntKeys[r], null, null ? 0 : Values[0]->GetAsLargeInt());
  }
  for (size_t k = 0; k < KeyFields.size(); ++k) {
    const int order = OrderOf(Held(Row, KeyFields[k])->Compare(*Values[k], false, false, false));
    if (order != 0) return order;
  }
  return 0;
}

// Sorted must come from SortedRows with the same KeyFields, or the binary searches mean nothing.
// With keys null, 3, 5, 5, 9 a probe of 5 gives {2, 4}, a probe of 6 the empty range {4, 4} and a
// null probe {0, 1}. With no key fields every row is equal and the whole list is returned.
std::pair<size_t, size_t> TZYRAORowCache::EqualRange(const std::vector<int32_t>& Sorted,
                                                     const std::vector<int32_t>& KeyFields,
                                                     const std::vector<std::unique_ptr<TZYRVariant>>& Values) const {
  if (KeyFields.size() == 1 && KeyFields[0] == FIntKeyField && (Values[0]->IsNull() || IsIntegerValue(*Values[0]))) {
    const bool null = Values[0]->IsNull();
    // The probe is converted once here rather than at each step of the search.
    const int64_t key = null ? 0 : Values[0]->GetAsLargeInt();
    auto order = [&](int32_t Row) {
      const auto r = static_cast<size_t>(Row);
      return CompareIntegers(FIntKeyNull[r], FIntKeys[r], null, key);
    };
    const auto first = std::partition_point(Sorted.begin(), Sorted.end(), [&](int32_t Row) { return order(Row) < 0; });
    const auto last = std::partition_point(first, Sorted.end(), [&](int32_t Row) { return order(Row) == 0; });
    return {static_cast<size_t>(first - Sorted.begin()), static_cast<size_t>(last - Sorted.begin())};
  }
  const auto first = std::partition_point(Sorted.begin(), Sorted.end(),
                                          [&](int32_t Row) { return CompareKey(Row, KeyFields, Values) < 0; });
  // From first on no key is below the probe, so the equal rows stand together at the front and a
  // second partition search finds their end.
  const auto last = std::partition_point(first, Sorted.end(),
                                         [&](int32_t Row) { return CompareKey(Row, KeyFields, Values) == 0; });
  return {static_cast<size_t>(first - Sorted.begin()), static_cast<size_t>(last - Sorted.begin())};
}

bool TZYRAORowCache::HasNullKey(int32_t Row, const std::vector<int32_t>& KeyFields) const {
  // One null among several key fields is enough.
  for (int32_t field : KeyFields)
    if (Held(Row, field)->IsNull()) return true;
  return false;
}

// Tries the integer form first when there is a single key field, and falls back to comparing
// variants when a value is neither null nor an integer.
std::vector<int32_t> TZYRAORowCache::SortedRows(const std::vector<int32_t>& KeyFields) {
  // Cleared before the attempt, so that after a fallback CompareRows does not use the partly
  // filled integer arrays.
  FIntKeyField = -1;
  if (KeyFields.size() == 1) {
    FIntKeys.assign(static_cast<size_t>(FRowCount), 0);
    FIntKeyNull.assign(static_cast<size_t>(FRowCount), false);
    bool integers = true;
    for (int32_t r = 0; r < FRowCount && integers; ++r) {
      const TZYRVariant& v = *Held(r, KeyFields[0]);
      if (v.IsNull())
        FIntKeyNull[static_cast<size_t>(r)] = true;
      else if (IsIntegerValue(v))
        FIntKeys[static_cast<size_t>(r)] = v.GetAsLargeInt();
      else
        integers = false;
    }
    if (integers) {
      // Reached also when the column holds only nulls or there are no rows at all.
      FIntKeyField = KeyFields[0];
      // Sorted as plain records: nulls first, then by key, equal keys in row order.
      struct TEntry {
        bool NotNull;
        int64_t Key;
        int32_t Row;
        bool operator<(const TEntry& O) const {
          return NotNull != O.NotNull ? O.NotNull : Key != O.Key ? Key < O.Key : Row < O.Row;
        }
      };
      std::vector<TEntry> entries(static_cast<size_t>(FRowCount));
      for (int32_t r = 0; r < FRowCount; ++r) {
        const auto i = static_cast<size_t>(r);
        entries[i] = {!FIntKeyNull[i], FIntKeys[i], r};
      }
      std::sort(entries.begin(), entries.end());
      std::vector<int32_t> rows(entries.size());
      for (size_t i = 0; i < entries.size(); ++i) rows[i] = entries[i].Row;
      return rows;
    }
  }
  std::vector<int32_t> rows(static_cast<size_t>(FRowCount));
  for (int32_t i = 0; i < FRowCount; ++i) rows[static_cast<size_t>(i)] = i;
  // Stable, so equal keys keep row order as in the integer sort, and without key fields the rows
  // stay in load order.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](int32_t A, int32_t B) { return CompareRows(A, B, KeyFields) < 0; });
  return rows;
}

}  // namespace kv::engine::sql
