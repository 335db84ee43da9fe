// Row reads the table data's record-change and foreign-key code share: one
// row by id, and every row in physical order, straight from the table's
// record manager (no cursor, filters or ranges).
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

inline TZYRBaseRecordManager& TableRows(const TZYRTableData& Table) {
  if (Table.GetRecordManager() == nullptr) throw EZYRException(10015, "Nil pointer occured");
  return *Table.GetRecordManager();
}

// Reads row ID into Buffer; false when it is not there.
inline bool ReadTableRow(const TZYRTableData& Table, int32_t Session, const TZYRRecordID& ID, uint8_t* Buffer) {
  TZYRNavigationInfo info;
  info.SessionID = Session;
  info.Mode = nmCurrent;
  info.RecordID = ID;
  info.RecordBuffer = Buffer;
  TableRows(Table).GetNextRecord(info);
  return info.Status == nsRead;
}

// Reads the rows in physical order into Buffer, calling Visit(record id)
// for each until it answers false.
template <class F>
void ForEachTableRow(const TZYRTableData& Table, int32_t Session, uint8_t* Buffer, F Visit) {
  TZYRNavigationInfo info;
  info.SessionID = Session;
  info.Mode = nmNext;
  info.BeforeFirst = true;
  info.RecordBuffer = Buffer;
  for (;;) {
    TableRows(Table).GetNextRecord(info);
    if (info.Status != nsRead || !Visit(info.RecordID)) return;
    info.BeforeFirst = info.AfterLast = false;
  }
}

}  // namespace kv::engine
