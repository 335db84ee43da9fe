// The table component's import: a table made with another data set's
// structure and filled with its rows (SELECT ... INTO).
#include <exception>

#include "common/Format.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/table/ZYRCopyTableRecords.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

bool TZYRTable::ImportTable(TZYRDataSet& Source, std::string& Log) {
  const std::string initialLog = Log;
  CheckInactive();
  TZYRDataSetDefs& defs = GetDefs();
  defs.IndexDefs.Clear();
  defs.EngineIndexDefs.Clear();
  defs.FieldDefs.Clear();
  defs.AdvFieldDefs.Clear();
  TZYRDataSetDefs& from = Source.GetDefs();
  defs.AdvFieldDefs.Assign(from.AdvFieldDefs);
  defs.IndexDefs.Assign(from.IndexDefs);
  defs.ForeignKeyDefs.Assign(from.ForeignKeyDefs);
  try {
    CreateTable();
  } catch (const std::exception& e) {
    Log += FormatChecked("Error importing table. Cannot create table due to error: %s\r\n", std::string(e.what()))
               .value_or(std::string());
    return false;
  }
  Open();
  if (GetCursor() == nullptr) throw EZYRException(10259, "Nil pointer occured");
  std::string copyLog;
  CopyTableRecords(Source, *this, false, toImport, copyLog);
  if (!copyLog.empty())
    Log += FormatChecked("Error importing table. Cannot copy data due to error: %s\r\n", copyLog).value_or(std::string());
  // A temporary table outlives the close: it is the statement's result.
  if (FTemporary) GetCursor()->SetKeepTable(1);
  Close();
  return Log == initialLog;
}

}  // namespace kv::engine::sql
