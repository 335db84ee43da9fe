// The work a database component's OnProgress reports.
#pragma once

#include <cstdint>

namespace kv::engine::sql {

enum TZYRDatabaseOperation : uint8_t {
  dboCompact = 0,
  dboRepair = 1,
  dboChangeSettings = 3,  // 2 is not used
  dboBackup = 4,
  dboRestore = 5,
};

}  // namespace kv::engine::sql
