// DELETE FROM [MEMORY] table [WHERE condition]: runs as the live
// "select * FROM ..." of its own tokens and deletes the rows it shows, in
// one engine call, or row by row when the database reports deletions.
#pragma once

#include "engine/sql/statements/dml/ZYRSQLLiveChange.h"

namespace kv::engine::sql {

class TZYRSQLDelete : public TZYRSQLLiveChange {
 public:
  using TZYRSQLLiveChange::TZYRSQLLiveChange;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;
};

}  // namespace kv::engine::sql
