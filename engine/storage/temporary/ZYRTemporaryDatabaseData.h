// TZYRTemporaryDatabaseData: the database data object named "TEMP", one per
// process, that holds the temporary tables: the SQL layer's working tables
// and the tables applications open as temporary. It has no file and no page
// store of its own; each table keeps its rows, BLOBs and index pages itself
// and leaves the list when it frees itself.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/database/ZYRDatabaseData.h"

namespace kv::engine {

class TZYRTemporaryDatabaseData : public TZYRDatabaseData {
 public:
  // Records each new table buffers before writing them to its record file,
  // and by how many its memory grows.
  static constexpr int32_t TableWriteBufferRecords = 10;
  static constexpr int32_t TableMemoryGrowStep = 1000;

  // TableMemoryLimit and TableIndexMemoryPages: what each new table keeps
  // in memory at most (records, index pages); -1 for a tenth of the free
  // memory, a small number to see rows and pages spill.
  explicit TZYRTemporaryDatabaseData(TZYRSQLServices& Services, int64_t TableMemoryLimit = -1,
                                     int32_t TableIndexMemoryPages = -1);

  // A new, empty temporary table named after the cursor's table.
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) override;

 private:
  int64_t FTableMemoryLimit;       // for each new table
  int32_t FTableIndexMemoryPages;  // likewise
};

}  // namespace kv::engine
