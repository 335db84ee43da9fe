/*
 * Checks what a query expression gets from its environment: sub-queries built from text, and
 * tables opened to read their last auto-increment value. A sub-query is parsed, given the outer
 * query's parameters and run while it is being created, so later calls on it only walk or search
 * the result. The fixture supplies two rows, and the probe statements write what they do to a
 * shared log that the tests compare.
 */
#include "engine/sql/query/ZYRQueryExprEnvironment.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "tests/engine/sql/statements/ProbeStatements.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql {
namespace {

using statementtest::ErrorOf;
using statementtest::Log;

struct TEnvironmentFixture : statementtest::TDatabaseFixture {
  TZYRQueryExprEnvironment::TZYRStatementTable Table = &statementtest::ProbeTable;
  TZYRQueryExprEnvironment Environment{*Engine, Table};
  TZYRSQLParams Params;
  TZYRExprContext Context;
  TEnvironmentFixture() {
    // Log outlives a single test, and the sub-query test compares it whole.
    Log.clear();
    Insert("a");
    Insert("b");
    Context.DatabaseName = "db";
    // The context holds a pointer, so a parameter added after construction, as in the sub-query
    // test, still reaches the statement.
    Context.Params = &Params;
  }
};

TEST(QueryExprEnvironment, SubQueryRunsOnceWithTheOuterParameters) {
  TEnvironmentFixture f;
  TZYRSQLParam* p = f.Params.AddParam();
  p->SetName("TITLE");
  p->SetAsString("b");
  auto q = f.Environment.CreateSubQuery("select id from rows where title = :Title", f.Context);
  EXPECT_EQ(Log, (std::vector<std::string>{"SELECT@select", ":Title=b", "run SELECT"})) << "run when made";
  EXPECT_EQ(q->GetFirstColumnType(), aftAutoInc);
  TZYRVariant v;
  q->Open();
  ASSERT_TRUE(q->First(v));
  EXPECT_EQ(v.GetAsInteger(), 1);
  ASSERT_TRUE(q->Next(v));
  EXPECT_EQ(v.GetAsInteger(), 2);
  EXPECT_FALSE(q->Next(v));
  TZYRVariant two, seven, null;
  two.SetAsInteger(2);
  seven.SetAsInteger(7);
  EXPECT_TRUE(q->Locate(two));
  EXPECT_FALSE(q->Locate(seven));
  EXPECT_FALSE(q->Locate(null)) << "no row holds a null";
  q->Close();
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "run SELECT"), 1) << "reading runs nothing again";

  // A wrong sub-query fails when it is made.
  EXPECT_EQ(ErrorOf([&] { f.Environment.CreateSubQuery("grant all", f.Context); }).Code, 30153);
}

TEST(QueryExprEnvironment, AutoIncTableReadsTheLastValue) {
  TEnvironmentFixture f;
  auto t = f.Environment.OpenAutoIncTable("rows", f.Context);
  uint8_t type = 0;
  ASSERT_EQ(t->FindField("id", type), 0);
  EXPECT_EQ(type, aftAutoInc);
  EXPECT_EQ(t->FindField("nope", type), -1);
  // The fixture's two inserts took the ids 1 and 2, so the last value is 2.
  EXPECT_EQ(t->GetLastAutoIncValue(0), 2);
  t.reset();

  EXPECT_THROW(f.Environment.OpenAutoIncTable("missing", f.Context), std::exception);
  f.Context.DatabaseName = f.File;  // a file is no database name
  EXPECT_EQ(ErrorOf([&] { f.Environment.OpenAutoIncTable("rows", f.Context); }).Code, 11245);
  EXPECT_EQ(f.Environment.CreateDistinctSet(aftInteger, 4), nullptr);
}

}  // namespace
}  // namespace kv::engine::sql
