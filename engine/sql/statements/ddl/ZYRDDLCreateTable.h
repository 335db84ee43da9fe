// CREATE TABLE name ( columns, keys and foreign keys ).
#pragma once

#include "engine/sql/statements/ddl/ZYRDDLTableManipulation.h"

namespace kv::engine::sql {

class TZYRDDLCreateTable : public TZYRDDLTableManipulation {
 public:
  using TZYRDDLTableManipulation::TZYRDDLTableManipulation;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;
};

}  // namespace kv::engine::sql
