/*
 * Manages a table's indexes: it creates them, streams the ones to be stored and finds one that
 * fits given key columns. Temporary indexes share the list but stay out of the stream, so
 * SaveToStream counts the others itself and SaveItems skips by the same flag. The two must agree,
 * or the written count would not match the items behind it. Lookups go in list order and return
 * the first match.
 */
#include "engine/storage/definitions/ZYRIndexDefs.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

// Whether column c satisfies the order and case options asked for it.
bool ColumnQualifies(const TZYRIndexColumn& c, const std::string& Name, const std::string& Order,
                     const std::string& Case) {
  if (!SameObjectName(c.GetFieldName(), Name)) return false;
  // Only these exact words set a condition; other text, such as lower-case "asc", accepts either
  // direction. The case option below works the same way.
  if ((Order == "ASC" && c.GetDescending()) || (Order == "DESC" && !c.GetDescending())) return false;
  if ((Case == "CASE" && c.GetCaseInsensitive()) || (Case == "NO_CASE" && !c.GetCaseInsensitive())) return false;
  return true;
}

}  // namespace

TZYRIndexDef* TZYRIndexDefs::InternalAddCreated() {
  auto item = std::make_unique<TZYRIndexDef>();
  TZYRIndexDef* index = item.get();
  AddItem(std::move(item));
  return index;
}

void TZYRIndexDefs::SaveToStream(os::TStream& Stream) const {
  int32_t stored = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    // Temporary indexes are validated too, and all of this happens before the count is written, so
    // an invalid definition stops the save before this method writes anything.
    GetItem(i)->Validate();
    stored += GetItem(i)->GetTemporary() ? 0 : 1;
  }
  WriteStreamI32(Stream, stored, 10343);
  SaveItems(Stream);
}

TZYRIndexDef* TZYRIndexDefs::GetPrimaryIndex() const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->GetPrimary()) return GetItem(i);
  return nullptr;
}

int32_t TZYRIndexDefs::FindIndexForFields(const std::vector<std::string>* FieldNames,
                                          const std::vector<std::string>* Orders,
                                          const std::vector<std::string>* Cases) const {
  // Each list has its own error number, which tells the caller which one was null.
  if (FieldNames == nullptr) throw EZYRException(10389, "Nil pointer occured");
  if (Orders == nullptr) throw EZYRException(10390, "Nil pointer occured");
  if (Cases == nullptr) throw EZYRException(10391, "Nil pointer occured");
  if (FieldNames->size() != Orders->size())
    throw EZYRException::CreateFmt(10276, "Error - different lists length. L1 = %d, L2 = %d", FieldNames->size(),
                                   Orders->size());
  if (FieldNames->size() != Cases->size())
    throw EZYRException::CreateFmt(10277, "Error - different lists length. L1 = %d, L2 = %d", FieldNames->size(),
                                   Cases->size());
  const size_t n = FieldNames->size();
  // The request must match the leading columns in order. An index on (A, B, C) serves a request
  // for (A, B) but not for (B, C). Empty lists match the first index there is.
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TZYRIndexDef* index = GetItem(i);
    // Skipping shorter indexes also keeps GetColumn below within its range.
    if (size_t(index->GetColumnCount()) < n) continue;
    bool qualifies = true;
    for (size_t k = 0; k < n && qualifies; ++k)
      qualifies = ColumnQualifies(index->GetColumn(int32_t(k)), (*FieldNames)[k], (*Orders)[k], (*Cases)[k]);
    if (qualifies) return index->GetObjectID();
  }
  return -1;
}

// Meta object (5), kind, flags, column count and root page (11).
int64_t TZYRIndexDefs::MinItemStreamSize() const { return 16; }

void TZYRIndexDefs::SaveItems(os::TStream& Stream) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (!GetItem(i)->GetTemporary()) GetItem(i)->SaveToStream(Stream);
}

void TZYRIndexDefs::LoadItems(os::TStream& Stream, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) AddIndexDef()->LoadFromStream(Stream);
}

}  // namespace kv::engine
