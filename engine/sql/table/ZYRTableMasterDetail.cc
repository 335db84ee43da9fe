// Master-detail: a detail table shows the rows whose first index fields
// equal the master's link fields, as a range from those values to the same
// values, applied again at every open and whenever the master moves.
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

void TZYRTable::SetMasterSource(TZYRDataSet* Master) {
  // If A is already the master of B, making B the master of A would have each move the other. The
  // check precedes the change, so a refused call keeps the old master.
  if (IsReachedFrom(Master)) DatabaseError("Circular datalinks are not allowed");
  FMasterLink.SetDataSet(Master);
}

void TZYRTable::SetMasterFields(const std::string& Names) { FMasterLink.SetFieldNames(Names); }

// Pairs master fields with index fields by position. Two link fields on an index of three give a
// count of 2, and the detail shows all rows that match those two.
void TZYRTable::SetMasterRangeKeys(const std::vector<TZYRField*>& MasterFields) {
  if (GetCursor() == nullptr) throw EZYRException(10299, "Nil pointer occured");
  uint8_t* start = InitKeyBuffer(GetKeyBuffer(kiRangeStart));
  TZYRKeyFlags flags = KeyFlags(start);
  flags.SetModified(true);
  TZYRVariant value;
  for (size_t i = 0; i < MasterFields.size(); ++i) {
    TZYRField& index = IndexField(int32_t(i));
    MasterFields[i]->GetValue(value);
    GetCursor()->CursorSetFieldValue(value, index.GetTableFieldNo(), start, true);
  }
  flags.SetFieldCount(int32_t(MasterFields.size()));
  // Copied only once the start key is complete, so both ends hold the same values and the range
  // admits just the rows equal to them.
  std::memcpy(GetKeyBuffer(kiRangeEnd), start, size_t(GetCursor()->GetRecordWithIDSize()));
}

void TZYRTable::ApplyMasterRange() {
  if (!FMasterLink.GetActive()) return;
  const std::vector<TZYRField*> fields = FMasterLink.GetFields();
  if (fields.empty()) return;
  SetMasterRangeKeys(fields);
  // Unlike MasterChanged, this does not go to the first row; positioning is left to the caller.
  ApplyRangeChanges();
}

void TZYRTable::MasterChanged() {
  CheckBrowseMode();
  SetMasterRangeKeys(FMasterLink.GetFields());
  ApplyRange();
}

void TZYRTable::MasterDisabled() { CancelRange(); }

// A new detail row takes the master's link values, so it belongs to the range being shown. They
// are set before the inherited handling, which therefore finds them filled in.
void TZYRTable::DoOnNewRecord() {
  if (FMasterLink.GetActive()) {
    const std::vector<TZYRField*> fields = FMasterLink.GetFields();
    TZYRVariant value;
    for (size_t i = 0; i < fields.size(); ++i) {
      fields[i]->GetValue(value);
      IndexField(int32_t(i)).SetValue(value);
    }
  }
  TZYRDataSet::DoOnNewRecord();
}

}  // namespace kv::engine::sql
