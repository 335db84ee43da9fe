// TZYRTableOperation: what a table component's long operation reports
// progress of (the Operation of its OnProgress and of the database
// component's OnTableProgress).
#pragma once

#include <cstdint>

namespace kv::engine::sql {

enum TZYRTableOperation : uint8_t {
  toImport = 0,
  toInsertSelect = 2,
  toRestructure = 3,
  toRepair = 4,
};

}  // namespace kv::engine::sql
