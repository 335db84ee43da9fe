#include "engine/sql/operators/ZYRAORowCache.h"

#include <algorithm>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

void TZYRAORowCache::Clear() {
  FLoaded = false;
  FChild = nullptr;
  FWidth = 0;
  FRowCount = 0;
  FSlots.clear();
  FValues.clear();
  FBookmarks.clear();
}

void TZYRAORowCache::Load(TZYRAO& Child, const std::vector<int32_t>* Fields) {
  Clear();
  FSlots.assign(static_cast<size_t>(Child.GetFieldCount()), -1);
  bool anyUnheld = false;
  for (int32_t i = 0; i < Child.GetFieldCount(); ++i) {
    const TZYRFieldLink& f = Child.GetField(i);
    const bool wanted = Fields != nullptr ? std::find(Fields->begin(), Fields->end(), i) != Fields->end()
                                          : !f.Hidden && !IsBLOBAdvancedType(f.DataType);
    if (!wanted) {
      anyUnheld = anyUnheld || Fields == nullptr;
      continue;
    }
    FSlots[static_cast<size_t>(i)] = static_cast<int32_t>(FWidth++);
  }
  TZYRTable* table = Child.GetResultTable();
  const bool bookmarks = anyUnheld && table != nullptr && Child.GetResultBuilt();
  for (Child.First(); !Child.Eof(); Child.Next()) {
    for (int32_t i = 0; i < Child.GetFieldCount(); ++i) {
      if (FSlots[static_cast<size_t>(i)] < 0) continue;
      auto value = std::make_unique<TZYRVariant>();
      Child.GetFieldValue(*value, i, true, true);
      FValues.push_back(std::move(value));
    }
    if (bookmarks) FBookmarks.push_back(table->GetBookmark());
    ++FRowCount;
  }
  FChild = &Child;
  FLoaded = true;
}

void TZYRAORowCache::LoadColumns(TZYRDataSet& Table, const std::vector<int32_t>& Columns) {
  Clear();
  int32_t highest = -1;
  for (int32_t c : Columns) highest = std::max(highest, c);
  FSlots.assign(static_cast<size_t>(highest + 1), -1);
  for (int32_t c : Columns)
    if (FSlots[static_cast<size_t>(c)] < 0) FSlots[static_cast<size_t>(c)] = static_cast<int32_t>(FWidth++);
  std::vector<int32_t> order(FWidth);
  for (size_t c = 0; c < FSlots.size(); ++c)
    if (FSlots[c] >= 0) order[static_cast<size_t>(FSlots[c])] = static_cast<int32_t>(c);
  for (Table.First(); !Table.GetEof(); Table.Next()) {
    for (int32_t c : order) {
      auto value = std::make_unique<TZYRVariant>();
      Table.GetFieldValue(Table.GetField(c), *value);
      FValues.push_back(std::move(value));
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
    if (table.GetBookmark() != mark) table.GotoBookmark(mark);
  }
  FChild->GetFieldValue(Value, FieldNo, true, true);
}

int TZYRAORowCache::CompareRows(int32_t A, int32_t B, const std::vector<int32_t>& KeyFields) const {
  for (int32_t field : KeyFields) {
    const int order = OrderOf(Held(A, field)->Compare(*Held(B, field), false, false, false));
    if (order != 0) return order;
  }
  return 0;
}

int TZYRAORowCache::CompareKey(int32_t Row, const std::vector<int32_t>& KeyFields,
                               const std::vector<std::unique_ptr<TZYRVariant>>& Values) const {
  for (size_t k = 0; k < KeyFields.size(); ++k) {
    const int order = OrderOf(Held(Row, KeyFields[k])->Compare(*Values[k], false, false, false));
    if (order != 0) return order;
  }
  return 0;
}

bool TZYRAORowCache::HasNullKey(int32_t Row, const std::vector<int32_t>& KeyFields) const {
  for (int32_t field : KeyFields)
    if (Held(Row, field)->IsNull()) return true;
  return false;
}

std::vector<int32_t> TZYRAORowCache::SortedRows(const std::vector<int32_t>& KeyFields) {
  std::vector<int32_t> rows(static_cast<size_t>(FRowCount));
  for (int32_t i = 0; i < FRowCount; ++i) rows[static_cast<size_t>(i)] = i;
  std::stable_sort(rows.begin(), rows.end(),
                   [&](int32_t A, int32_t B) { return CompareRows(A, B, KeyFields) < 0; });
  return rows;
}

}  // namespace kv::engine::sql
