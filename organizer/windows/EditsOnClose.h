// How the small windows that edit a row in place end: what the user typed
// is posted when the window closes, however it closes (the program's own
// windows left the edit open for some later move to store or drop). A post
// that fails is cancelled, so the row keeps what it held, and raised.
#pragma once

#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::organizer {

// Posts the data set when it edits or inserts.
void PostPendingEdit(kv::engine::sql::TZYRDataSet* DataSet);

// Cancels an edit or insert of the data set.
void CancelPendingEdit(kv::engine::sql::TZYRDataSet* DataSet);

}  // namespace kv::organizer
