// SELECT forms written by a user the authors did not have in mind: MIN and
// MAX over text, COUNT(*) over a join that reads no column, grouping,
// joining, DISTINCT and set operations on BLOB and memo columns, numbers
// too large for the grammar, and a self-join of a hundred tables.
// Results are compared with SQLite where both mean the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "engine/base/runtime/ZYRException.h"
#include "tests/engine/sql/SQLiteOracle.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;
using dmltest::Rows;
using dmltest::Sorted;
using statementtest::TDatabaseFixture;

TEST(SelectOutside, AggregatesAndColumnlessJoinsAsSQLite) {
  TDatabaseFixture f;
  sqltest::TSQLiteOracle lite;
  const char* rows[] = {"(1, 1, 'b')", "(2, NULL, 'a')", "(3, 1, NULL)", "(4, 2, 'C')", "(5, NULL, NULL)"};
  Exec(*f.Engine, "CREATE TABLE T (ID INTEGER, A INTEGER, B VARCHAR(10))");
  lite.Exec("CREATE TABLE T (ID INTEGER, A INTEGER, B TEXT)");
  for (const char* r : rows) {
    Exec(*f.Engine, std::string("INSERT INTO T VALUES ") + r);
    lite.Exec(std::string("INSERT INTO T VALUES ") + r);
  }
  // The query and SQLite's text of it (empty: the same).
  const struct {
    const char* Ours;
    const char* SQLite;
  } queries[] = {
      // MIN and MAX keep a text value, ordered without regard to case.
      {"SELECT MIN(B), MAX(B) FROM T", "SELECT MIN(B COLLATE NOCASE), MAX(B COLLATE NOCASE) FROM T"},
      {"SELECT A, MIN(B), MAX(B), COUNT(B) FROM T GROUP BY A",
       "SELECT A, MIN(B COLLATE NOCASE), MAX(B COLLATE NOCASE), COUNT(B) FROM T GROUP BY A"},
      {"SELECT MIN(B || 'x') FROM T WHERE ID < 3", ""},
      // No column of the join is read: the rows still count.
      {"SELECT COUNT(*) FROM T a, T b", ""},
      {"SELECT COUNT(*) FROM T a CROSS JOIN T b", ""},
      {"SELECT COUNT(*) FROM T a, T b, T c", ""},
      {"SELECT COUNT(*) FROM T a, T b WHERE a.ID < b.ID", ""},
  };
  for (const auto& q : queries) {
    try {
      EXPECT_EQ(Sorted(Rows(*f.Engine, q.Ours)), Sorted(lite.Rows(*q.SQLite ? q.SQLite : q.Ours))) << q.Ours;
    } catch (const std::exception& e) {
      ADD_FAILURE() << q.Ours << ": " << e.what();
    }
  }
}

TEST(SelectOutside, GroupingAndJoiningOnLargeObjectColumns) {
  TDatabaseFixture f;
  Exec(*f.Engine, "CREATE TABLE L (ID INTEGER, M MEMO, D BLOB)");
  Exec(*f.Engine, "INSERT INTO L VALUES (1, 'note', 'x')");
  Exec(*f.Engine, "INSERT INTO L VALUES (2, 'note', 'y')");
  Exec(*f.Engine, "INSERT INTO L VALUES (3, 'other', NULL)");
  Exec(*f.Engine, "INSERT INTO L (ID) VALUES (4)");
  EXPECT_EQ(Sorted(Rows(*f.Engine, "SELECT M, COUNT(*) FROM L GROUP BY M")),
            (std::vector<std::string>{"NULL|1", "note|2", "other|1"}));
  EXPECT_EQ(Sorted(Rows(*f.Engine, "SELECT a.ID, b.ID FROM L a JOIN L b ON a.M = b.M WHERE a.ID < b.ID")),
            (std::vector<std::string>{"1|2"}));
  // DISTINCT over a memo: no index holds it, so rows are compared by their bytes.
  EXPECT_EQ(Sorted(Rows(*f.Engine, "SELECT DISTINCT M FROM L")), (std::vector<std::string>{"NULL", "note", "other"}));
  EXPECT_EQ(Sorted(Rows(*f.Engine, "SELECT DISTINCT a.M FROM L a JOIN L b ON a.ID = b.ID")),
            (std::vector<std::string>{"NULL", "note", "other"}));
  // Binary BLOBs do not compare: a clear error, never a crash.
  EXPECT_THROW(Rows(*f.Engine, "SELECT D, COUNT(*) FROM L GROUP BY D"), EZYRException);
}

// Rows that differ only in a BLOB or memo column are different rows.
TEST(SelectOutside, SetOperationsCompareLargeObjectColumnsAsSQLite) {
  TDatabaseFixture f;
  sqltest::TSQLiteOracle lite;
  Exec(*f.Engine, "CREATE TABLE A (ID INTEGER, D BLOB, M MEMO); CREATE TABLE B (ID INTEGER, D BLOB, M MEMO)");
  lite.Exec("CREATE TABLE A (ID INTEGER, D BLOB, M TEXT); CREATE TABLE B (ID INTEGER, D BLOB, M TEXT)");
  const char* inserts[] = {
      "INSERT INTO A VALUES (1, 'one', 'm1')", "INSERT INTO A VALUES (1, 'one', 'm1')",
      "INSERT INTO A VALUES (2, NULL, 'm2')",  "INSERT INTO A VALUES (3, 'one', NULL)",
      "INSERT INTO B VALUES (1, 'uno', 'm1')", "INSERT INTO B VALUES (2, NULL, 'm2')",
      "INSERT INTO B VALUES (1, 'one', 'mX')",
  };
  for (const char* sql : inserts) {
    Exec(*f.Engine, sql);
    lite.Exec(sql);
  }
  const char* queries[] = {
      "SELECT ID, D FROM A UNION SELECT ID, D FROM B",
      "SELECT ID, M FROM A UNION SELECT ID, M FROM B",
      "SELECT D FROM A UNION SELECT D FROM B",
      "SELECT ID, D FROM A UNION ALL SELECT ID, D FROM B",
      "SELECT ID, D FROM A INTERSECT SELECT ID, D FROM B",
      "SELECT ID, D, M FROM A INTERSECT SELECT ID, D, M FROM B",
      "SELECT ID, D, M FROM A EXCEPT SELECT ID, D, M FROM B",
      "SELECT M FROM A EXCEPT SELECT M FROM B",
      "SELECT D, M FROM B EXCEPT SELECT D, M FROM A",
  };
  for (const char* q : queries) {
    try {
      EXPECT_EQ(Sorted(Rows(*f.Engine, q)), Sorted(lite.Rows(q))) << q;
    } catch (const std::exception& e) {
      ADD_FAILURE() << q << ": " << e.what();
    }
  }
}

// Numbers past 32 bits where the grammar wants a small integer.
TEST(SelectOutside, OversizedNumbersRaiseTheGrammarsErrors) {
  TDatabaseFixture f;
  Exec(*f.Engine, "CREATE TABLE T (ID INTEGER)");
  const struct {
    const char* SQL;
    int32_t Code;
  } cases[] = {
      {"SELECT TOP 99999999999 ID FROM T", 30158},
      {"SELECT TOP 1, 99999999999 ID FROM T", 30159},
      {"SELECT ID FROM T ORDER BY 99999999999999999999", 30187},
  };
  for (const auto& c : cases)
    EXPECT_EQ(statementtest::ErrorOf([&] { Rows(*f.Engine, c.SQL); }).Code, c.Code) << c.SQL;
}

TEST(SelectOutside, HundredTableSelfJoinRunsInSeconds) {
  TDatabaseFixture f;
  Exec(*f.Engine, "CREATE TABLE T (ID INTEGER, A INTEGER)");
  Exec(*f.Engine, "INSERT INTO T VALUES (1, 1)");
  Exec(*f.Engine, "INSERT INTO T VALUES (2, 1)");
  std::string sql = "SELECT t0.ID FROM T t0";
  for (int i = 1; i <= 100; ++i)
    sql += " JOIN T t" + std::to_string(i) + " ON t" + std::to_string(i - 1) + ".ID = t" + std::to_string(i) + ".ID";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Sorted(Rows(*f.Engine, sql)), (std::vector<std::string>{"1", "2"}));
  // Naming the clashing columns once cost minutes here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace kv::engine::sql
