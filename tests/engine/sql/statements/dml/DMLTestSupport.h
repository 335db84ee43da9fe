// Scripts run through a query component on the fixture's database ("db"), and
// the rows a SELECT reads back, one "v1|v2|..." text each (NULL for nulls).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/query/ZYRQuery.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql::dmltest {

// Runs Script by ExecSQL on Database; the rows affected.
inline int32_t Exec(TZYREngine& Engine, const std::string& Script, const std::string& Database = "db") {
  TZYRQuery q(Engine);
  q.SetDatabaseName(Database);
  q.SetSQLText(Script);
  q.ExecSQL();
  return q.GetRowsAffected();
}

inline std::vector<std::string> Rows(TZYREngine& Engine, const std::string& Select,
                                     const std::string& Database = "db") {
  TZYRQuery q(Engine);
  q.SetDatabaseName(Database);
  q.SetSQLText(Select);
  q.Open();
  std::vector<std::string> rows;
  for (q.First(); !q.GetEof(); q.Next()) {
    std::string row;
    for (int32_t i = 0; i < q.GetFieldCount(); ++i) {
      TZYRField& f = q.GetField(i);
      row += (i ? "|" : "") + (f.IsNull() ? std::string("NULL") : f.GetAsString());
    }
    rows.push_back(row);
  }
  q.Close();
  return rows;
}

// Rows in sorted order, for results whose order no clause fixes.
inline std::vector<std::string> Sorted(std::vector<std::string> Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

}  // namespace kv::engine::sql::dmltest
