/*
 * Makes temporary tables on request, each with the class's fixed buffer and growth sizes and the
 * memory limits given at construction.
 */
#include "engine/storage/temporary/ZYRTemporaryDatabaseData.h"

#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"

namespace kv::engine {

TZYRTemporaryDatabaseData::TZYRTemporaryDatabaseData(TZYRSQLServices& Services, int64_t TableMemoryLimit,
                                                     int32_t TableIndexMemoryPages)
    : TZYRDatabaseData(Services, TemporaryDatabaseName),
      FTableMemoryLimit(TableMemoryLimit),
      FTableIndexMemoryPages(TableIndexMemoryPages) {}

std::unique_ptr<TZYRTableData> TZYRTemporaryDatabaseData::CreateTableData(TZYRCursor& Cursor) {
  // The limits are handed on as they stand: a -1 is not worked out here but reaches the table
  // unchanged.
  auto table = std::make_unique<TZYRTemporaryTableData>(this, TableWriteBufferRecords, TableMemoryGrowStep,
                                                        FTableMemoryLimit, FTableIndexMemoryPages);
  table->SetTableName(Cursor.GetTableName());
  return table;
}

}  // namespace kv::engine
