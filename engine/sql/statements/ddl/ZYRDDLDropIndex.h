// DROP INDEX [IF EXISTS] [MEMORY] table.index [PASSWORD 'text'].
#pragma once

#include <string>

#include "engine/sql/statements/ZYRSQLCommand.h"

namespace kv::engine::sql {

// Holds one parsed DROP INDEX statement: Parse fills the members and Execute reads them. The
// MEMORY word is kept as a flag through SetMemory, apart from the table name.
class TZYRDDLDropIndex : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;

  bool GetIfExists() const { return FIfExists; }
  const std::string& GetTableName() const { return FTableName; }
  const std::string& GetIndexName() const { return FIndexName; }

 private:
  bool FIfExists = false;
  std::string FTableName;
  std::string FIndexName;
  std::string FPassword;  // read, not used
};

}  // namespace kv::engine::sql
