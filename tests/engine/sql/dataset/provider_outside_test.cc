// The default order a provider reads from a query's text when the ORDER BY
// names a column by a number no column has.
#include <gtest/gtest.h>

#include "engine/sql/query/ZYRQuery.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

TEST(ProviderOutside, DefaultOrderOfAnOversizedColumnNumberIsNone) {
  statementtest::TDatabaseFixture f;
  dmltest::Exec(*f.Engine, "CREATE TABLE T (ID INTEGER)");
  TZYRQuery q(*f.Engine);
  q.SetDatabaseName("db");
  q.PSSetCommandText("SELECT * FROM T ORDER BY 99999999999999999999");
  EXPECT_EQ(q.PSGetDefaultOrder(), nullptr);
}

}  // namespace
}  // namespace kv::engine::sql
