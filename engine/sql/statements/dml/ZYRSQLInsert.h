// INSERT INTO [MEMORY] table [PASSWORD "p"] [(columns)]
//   VALUES (expressions) | SELECT ... | nothing (one row of defaults).
// A column list names where each value goes and must be as long as the
// values (or the SELECT's columns); without one values go by position.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/ZYRSQLCommand.h"

namespace kv::engine::sql {

class TZYRSQLSelect;

class TZYRSQLInsert : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  ~TZYRSQLInsert() override;

  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;

  const std::string& GetTableName() const { return FTableName; }
  const std::vector<std::string>& GetColumnNames() const { return FColumnNames; }
  size_t GetValueCount() const { return FValues.size(); }

 private:
  void ParseValues();
  void InsertValues(TZYRTable& Table);
  void InsertSelect(TZYRSQLOwnerQuery& Owner, TZYRTable& Table);

  std::string FTableName;
  std::string FPassword;  // read, not used
  std::vector<std::string> FColumnNames;
  std::vector<std::unique_ptr<TZYRExpression>> FValues;
  std::unique_ptr<TZYRSQLSelect> FSelect;
};

}  // namespace kv::engine::sql
