// DROP INDEX [IF EXISTS] [MEMORY] table.index [PASSWORD 'text'].
#pragma once

#include <string>

#include "engine/sql/statements/ddl/PendingSQLCommand.h"

namespace kv::engine::sql {

class TZYRDDLDropIndex : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  void Parse() override;

  bool GetIfExists() const { return FIfExists; }
  bool GetMemory() const { return FMemory; }
  const std::string& GetTableName() const { return FTableName; }
  const std::string& GetIndexName() const { return FIndexName; }

 private:
  bool FIfExists = false;
  std::string FTableName;
  std::string FIndexName;
  std::string FPassword;  // read, not used
};

}  // namespace kv::engine::sql
