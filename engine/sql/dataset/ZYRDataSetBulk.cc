// Changes to every record a data set shows, in one engine call each: the
// cursor works through the records its filters and range let through.
#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::engine::sql {

int64_t TZYRDataSet::EmptyDataSet() {
  if (!GetActive()) throw EZYRException(11304, "Dataset is not opened");
  if (FReadOnly) throw EZYRException(11305, "Dataset is in read only mode");
  if (FCursor == nullptr) throw EZYRException(11306, "Nil pointer occured");
  First();
  const int64_t count = GetRecordCount();
  FCursor->DeleteAllRecords();
  DropCounts();
  ReadFirst();
  Notify(&TZYRDataSetObserver::DataSetChanged);
  return count;
}

void TZYRDataSet::UpdateAllRecords(const std::vector<std::string>& FieldNames,
                                   const std::vector<const TZYRVariant*>& Values) {
  if (!GetActive()) throw EZYRException(11463, "Dataset is not opened");
  if (FReadOnly) throw EZYRException(11464, "Dataset is in read only mode");
  if (FCursor == nullptr) throw EZYRException(11465, "Nil pointer occured");
  First();
  FCursor->UpdateAllRecords(FieldNames, Values, false);
  // The changed rows may no longer pass the filter: everything is read again.
  DropCounts();
  FCursor->ResetFilterBitmap();
  ReadFirst();
  Notify(&TZYRDataSetObserver::DataSetChanged);
}

void TZYRDataSet::BeginBatch() {
  CheckActive();
  FCursor->BeginBatch();
}

void TZYRDataSet::EndBatch() {
  CheckActive();
  FCursor->EndBatch();
}

}  // namespace kv::engine::sql
