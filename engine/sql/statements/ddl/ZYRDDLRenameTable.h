// RENAME [TABLE] old TO new: ALTER TABLE old RENAME TO new in short.
#pragma once

#include "engine/sql/statements/ddl/ZYRDDLAlterTable.h"

namespace kv::engine::sql {

class TZYRDDLRenameTable : public TZYRDDLAlterTable {
 public:
  using TZYRDDLAlterTable::TZYRDDLAlterTable;
  void Parse() override;
};

}  // namespace kv::engine::sql
