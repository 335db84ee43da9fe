// CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON [MEMORY] table ( fields ).
#pragma once

#include <string>
#include <vector>

#include "engine/sql/statements/ZYRSQLCommand.h"
#include "engine/sql/statements/ddl/SQLFieldDefs.h"

namespace kv::engine::sql {

// Holds one parsed CREATE INDEX statement between Parse, which fills the members, and Execute,
// which reads them. The getters show defaults or empty values until Parse has run.
class TZYRDDLCreateIndex : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  void Parse() override;
  // The implementation ignores AsResult and RequestLive and leaves ReadOnly as the caller set it.
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;

  bool GetUnique() const { return FUnique; }
  bool GetIfNotExists() const { return FIfNotExists; }
  const std::string& GetIndexName() const { return FIndexName; }
  const std::string& GetTableName() const { return FTableName; }
  const std::vector<TZYRIndexField>& GetFields() const { return FFields; }

 private:
  bool FUnique = false;
  bool FIfNotExists = false;
  std::string FIndexName;
  // Without the MEMORY word, which is kept as a flag through SetMemory.
  std::string FTableName;
  std::string FPassword;  // read, not used
  // In statement order, which is also the order the names are passed to AddIndex.
  std::vector<TZYRIndexField> FFields;
};

}  // namespace kv::engine::sql
