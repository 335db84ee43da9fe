// TZYRQueryExprEnvironment: what the expressions of a query's statements
// make through their environment. A sub-query is an internal query on the
// same session and database, with the outer parameters of the same names;
// it runs when made, once, before the statement that uses it reads a row,
// so a wrong sub-query fails the parse. LASTAUTOINC reads a table through
// a cursor of its own on the database. DISTINCT aggregates keep their
// values themselves (no set is made).
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expressions/nodes/ZYRExprBindings.h"
#include "engine/sql/statements/ZYRSQLStatementKinds.h"

namespace kv::engine::sql {

class TZYREngine;

class TZYRQueryExprEnvironment : public TZYRExprEnvironment {
 public:
  using TZYRStatementTable = TZYRSQLCommandFactory (*)(TZYRSQLStatementKind);

  // Sub-queries run with the statement classes of Table (the outer query's, which outlives this).
  TZYRQueryExprEnvironment(TZYREngine& Engine, const TZYRStatementTable& Table) : FEngine(Engine), FTable(Table) {}

  std::unique_ptr<TZYRExprSubQuery> CreateSubQuery(const std::string& SQL, const TZYRExprContext& Context) override;
  // 11245 when the database cannot be opened; the cursor's error for a missing table.
  std::unique_ptr<TZYRExprAutoIncTable> OpenAutoIncTable(const std::string& TableName,
                                                         const TZYRExprContext& Context) override;
  std::unique_ptr<TZYRExprDistinctSet> CreateDistinctSet(uint8_t, int32_t) override { return nullptr; }

 private:
  TZYREngine& FEngine;
  const TZYRStatementTable& FTable;
};

}  // namespace kv::engine::sql
