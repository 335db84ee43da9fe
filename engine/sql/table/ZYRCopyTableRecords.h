// CopyTableRecords: the row copy that restructure, repair, import and
// INSERT ... SELECT share. Copies every row of a data set into a table by
// field name, logging each value, row or read that fails and going on, with
// progress and abort through a table's OnProgress.
#pragma once

#include <string>

#include "engine/sql/table/ZYRTableOperation.h"

namespace kv::engine::sql {

class TZYRDataSet;
class TZYRTable;

// Log is set to the failures ("" when none; "Operation aborted" when the
// first progress call aborts). Target must be open. The rows are copied in
// one transaction of Target's disk database unless one is already open, so
// an abort or a failure part-way keeps the rows posted before it.
void CopyTableRecords(TZYRDataSet& Source, TZYRTable& Target, bool ProgressFromSource, TZYRTableOperation Operation,
                      std::string& Log);

}  // namespace kv::engine::sql
