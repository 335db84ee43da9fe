// What the tests of every table kind (memory, temporary, disk and the test
// doubles) share: a cursor on a table for a session, the walk over a table's
// rows as its record manager stores them, and every index checked and
// counted. The kinds' own set-up builds on it (DiskTableTestSupport.h,
// TemporaryTableTestSupport.h, TableDataTestSupport.h,
// TableChangesTestSupport.h; TableKindsTestSupport.h puts them side by side).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "tests/support/doubles/CursorDouble.h"

namespace kv::engine::testing {

// A cursor of Session on the table Table, not yet open.
inline std::unique_ptr<TCursorDouble> MakeCursor(TZYRBaseSession& Session, const std::string& Table,
                                                 bool Exclusive = false) {
  auto c = std::make_unique<TCursorDouble>();
  c->SetSession(&Session);
  c->SetTableName(Table);
  c->SetExclusive(Exclusive);
  return c;
}

// Visit(Info) for every row of the table in physical order, read into Buffer
// by the record manager.
template <class TVisit>
void ForEachStoredRow(TZYRTableData& T, int32_t Session, uint8_t* Buffer, TVisit Visit) {
  TZYRNavigationInfo info;
  info.SessionID = Session;
  info.Mode = nmNext;
  info.BeforeFirst = true;
  info.RecordBuffer = Buffer;
  for (T.GetRecordManager()->GetNextRecord(info); info.Status == nsRead; T.GetRecordManager()->GetNextRecord(info)) {
    Visit(info);
    info.BeforeFirst = info.AfterLast = false;
  }
}

// The entries of each index, in the order of the table's index definitions,
// each tree's integrity checked first.
inline std::vector<int64_t> IndexEntryCounts(TZYRTableData& T, int32_t Session) {
  std::vector<int64_t> counts;
  const TZYRIndexDefs& defs = T.GetIndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    TZYRBTreeIndex& index = T.GetIndexManager()->GetIndex(defs.GetItem(i)->GetObjectID());
    int64_t n = 0;
    if (index.GetRootPageNo() != -1) {
      index.CheckIntegrity(Session);
      TZYRKeyPath path;
      for (bool more = index.First(Session, path); more; more = index.Next(Session, path)) ++n;
    }
    counts.push_back(n);
  }
  return counts;
}

}  // namespace kv::engine::testing
