// INSERTs of one transaction reuse the table component the previous one
// opened; whatever may change the table or end the transaction lets it go
// first, and the record events of every statement name the query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/table/ZYRKeptTables.h"
#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

using statementtest::TDatabaseFixture;

struct TKeptFixture : TDatabaseFixture {
  TZYRQuery Query{*Engine};
  TKeptFixture() {
    dmltest::Exec(*Engine, "CREATE TABLE T (A INTEGER, B INTEGER, PRIMARY KEY PK (A))");
    Query.SetDatabaseName("db");
  }
  int32_t Run(const std::string& Sql) {
    Query.SetSQLText(Sql);
    Query.ExecSQL();
    return Query.GetRowsAffected();
  }
  size_t Kept() { return Db->GetKeptTables().GetCount(); }
  std::vector<std::string> T() { return dmltest::Rows(*Engine, "SELECT * FROM T ORDER BY A"); }
};

TEST(KeptTables, EverythingThatMayChangeTheTableLetsItGoFirst) {
  TKeptFixture f;
  // Autocommitted INSERTs keep nothing.
  f.Run("INSERT INTO T VALUES (1, 1)");
  EXPECT_EQ(f.Kept(), 0u);

  struct Case {
    const char* Name;
    std::function<void(TKeptFixture&)> Between;  // runs inside the transaction after two INSERTs
    std::vector<std::string> After;               // rows of T once the transaction is over
  } cases[] = {
      {"rollback", [](TKeptFixture& f) { f.Run("ROLLBACK"); }, {"1|1"}},
      {"commit", [](TKeptFixture& f) { f.Db->Commit(); }, {"1|1", "2|2", "3|3"}},
      {"UPDATE", [](TKeptFixture& f) { EXPECT_EQ(f.Run("UPDATE T SET B = 0 WHERE A > 1"), 2); },
       {"1|1", "2|0", "3|0"}},
      {"DELETE", [](TKeptFixture& f) { EXPECT_EQ(f.Run("DELETE FROM T WHERE A > 0"), 3); }, {}},
      {"an exclusive open",
       [](TKeptFixture& f) {
         TZYRTable t(*f.Engine);
         t.SetDatabaseName("db");
         t.SetTableName("T");
         t.SetExclusive(true);
         t.Open();
         EXPECT_EQ(t.GetRecordCount(), 3);
       },
       {"1|1", "2|2", "3|3"}},
      {"a duplicate key",
       [](TKeptFixture& f) { EXPECT_NE(sqltest::ErrorText([&] { f.Run("INSERT INTO T VALUES (2, 9)"); }), ""); },
       {"1|1", "2|2", "3|3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    f.Run("DELETE FROM T WHERE A > 1");
    f.Run("UPDATE T SET B = 1");
    if (f.T().empty()) f.Run("INSERT INTO T VALUES (1, 1)");
    f.Run("START TRANSACTION");
    f.Run("INSERT INTO T VALUES (2, 2)");
    f.Run("INSERT INTO T VALUES (3, 3)");
    EXPECT_EQ(f.Kept(), 1u);
    c.Between(f);
    EXPECT_EQ(f.Kept(), 0u);
    // The next INSERT of the transaction (or outside one) works on the table as it now is.
    f.Run("INSERT INTO T VALUES (9, 9)");
    if (f.Db->InTransaction()) f.Run("COMMIT");
    std::vector<std::string> after = c.After;
    after.push_back("9|9");
    EXPECT_EQ(f.T(), after);
    f.Run("DELETE FROM T WHERE A = 9");
  }
}

// A column added between two transactions, by this session or another one,
// is seen by the next INSERT; while the transaction keeps the table no other
// session restructures it.
TEST(KeptTables, NewColumnsAreSeenByTheNextTransaction) {
  TKeptFixture f;
  TZYRDatabase other(*f.Engine);
  sqltest::SetUp(other, f.File, "other");
  other.Open();
  f.Run("START TRANSACTION");
  f.Run("INSERT INTO T VALUES (1, 1)");
  EXPECT_NE(sqltest::ErrorText([&] { dmltest::Exec(*f.Engine, "ALTER TABLE T ADD (C INTEGER)", "other"); }), "");
  f.Run("COMMIT");
  dmltest::Exec(*f.Engine, "ALTER TABLE T ADD (C INTEGER)", "other");
  f.Run("START TRANSACTION");
  f.Run("INSERT INTO T VALUES (2, 2, 2)");
  // Refused inside a transaction, after letting go of the table.
  EXPECT_NE(sqltest::ErrorText([&] { f.Run("ALTER TABLE T ADD (D INTEGER)"); }), "");
  EXPECT_EQ(f.Kept(), 0u);
  f.Run("INSERT INTO T VALUES (3, 3, 3)");
  f.Run("COMMIT");
  EXPECT_EQ(f.T(), (std::vector<std::string>{"1|1|NULL", "2|2|2", "3|3|3"}));
  other.Close();
  // Closing the database mid-transaction drops a kept table with it.
  f.Run("START TRANSACTION");
  f.Run("INSERT INTO T VALUES (4, 4, 4)");
  f.Db->Close();
  f.Db->Open();
  EXPECT_EQ(f.T().size(), 3u);
}

TEST(KeptTables, RecordEventsNameTheQueryAndTheTable) {
  TKeptFixture f;
  std::vector<std::string> seen;
  auto note = [&](const char* What) {
    return [&, What](TZYRDatabaseClient& Sender, const std::string& Table, auto&&...) {
      seen.push_back(std::string(What) + " " + Table + (&Sender == &f.Query ? " query" : " other"));
    };
  };
  f.Db->BeforeInsertRecord = note("insert");
  f.Db->AfterUpdateRecord = note("update");
  f.Db->BeforeDeleteRecord = note("delete");
  f.Run("INSERT INTO T VALUES (1, 1)");
  f.Run("START TRANSACTION");
  f.Run("INSERT INTO T VALUES (2, 2)");
  f.Run("INSERT INTO T VALUES (3, 3)");
  f.Run("UPDATE T SET B = 0 WHERE A = 3");
  f.Run("DELETE FROM T WHERE A = 1");
  f.Run("COMMIT");
  EXPECT_EQ(seen, (std::vector<std::string>{"insert T query", "insert T query", "insert T query", "update T query",
                                            "delete T query"}));
}

}  // namespace
}  // namespace kv::engine::sql
