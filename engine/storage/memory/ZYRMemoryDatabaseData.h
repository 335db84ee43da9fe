// TZYRMemoryDatabaseData: the database named "MEMORY", one per session
// layer, that holds the memory tables. It has no file and no page store of
// its own (each table keeps its index pages); every session on it has id 0.
#pragma once

#include <memory>

#include "engine/storage/database/ZYRDatabaseData.h"

namespace kv::engine {

class TZYRMemoryDatabaseData : public TZYRDatabaseData {
 public:
  explicit TZYRMemoryDatabaseData(TZYRSQLServices& Services);
  // Frees every table without raising; Close reports what it finds.
  ~TZYRMemoryDatabaseData() override;

  // Drops every table (foreign keys ignored, not forced), raising the first
  // failure once all were tried: a table with cursors still attached stays
  // (20017). Owners call it before freeing the database to hear of faults.
  void Close();

  void ConnectSession(TZYRBaseSession& Session) override;
  // A memory table named after the cursor's table, with the cursor's
  // allocation step.
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) override;
};

}  // namespace kv::engine
