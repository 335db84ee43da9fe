// UPDATE [MEMORY] table [PASSWORD "p"] SET column = expression, ...
// [WHERE condition]: runs as the live "select * FROM table [WHERE ...]" of
// its own tokens and changes the rows it shows: constants in one engine
// call, anything else row by row, each row once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/dml/ZYRSQLLiveChange.h"

namespace kv::engine::sql {

class TZYRSQLUpdate : public TZYRSQLLiveChange {
 public:
  using TZYRSQLLiveChange::TZYRSQLLiveChange;
  ~TZYRSQLUpdate() override;

  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;

  const std::string& GetTableName() const { return FTableName; }
  const std::vector<std::string>& GetColumnNames() const { return FColumnNames; }

 private:
  bool CanUpdateInBulk(TZYRTable& Result) const;
  int32_t UpdateInBulk(TZYRTable& Result);
  int32_t UpdateRowByRow(TZYRTable& Result);

  std::string FTableName;
  std::string FPassword;  // read, not used
  std::vector<std::string> FColumnNames;
  std::vector<std::unique_ptr<TZYRExpression>> FValues;  // paired with FColumnNames
};

}  // namespace kv::engine::sql
