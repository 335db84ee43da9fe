/*
 * Ends an open edit or insert by posting or cancelling it; a null data set, or one in another
 * state, is left alone.
 */
#include "organizer/windows/EditsOnClose.h"

namespace kv::organizer {

using kv::engine::sql::TZYRDataSetState;

namespace {
bool Pending(kv::engine::sql::TZYRDataSet* DataSet) {
  return DataSet != nullptr &&
         (DataSet->GetState() == TZYRDataSetState::Edit || DataSet->GetState() == TZYRDataSetState::Insert);
}
}  // namespace

void PostPendingEdit(kv::engine::sql::TZYRDataSet* DataSet) {
  if (!Pending(DataSet)) return;
  try {
    DataSet->Post();
  } catch (...) {
    // Checked again in case the failed post already ended the edit.
    if (Pending(DataSet)) DataSet->Cancel();
    throw;
  }
}

void CancelPendingEdit(kv::engine::sql::TZYRDataSet* DataSet) {
  if (Pending(DataSet)) DataSet->Cancel();
}

}  // namespace kv::organizer
