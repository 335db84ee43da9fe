// DROP TABLE name [CASCADE | RESTRICT]; a missing table is no error.
#pragma once

#include "engine/sql/statements/ddl/ZYRDDLTableManipulation.h"

namespace kv::engine::sql {

class TZYRDDLDropTable : public TZYRDDLTableManipulation {
 public:
  using TZYRDDLTableManipulation::TZYRDDLTableManipulation;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;
};

}  // namespace kv::engine::sql
