// Random INSERT, UPDATE and DELETE statements on small random tables, run
// by the engine and by SQLite (with the engine's collation): after each
// statement both count the same rows affected and read the same rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "tests/engine/sql/SQLiteOracle.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;
using dmltest::Rows;
using statementtest::TDatabaseFixture;

using TSQLite = sqltest::TSQLiteOracle;

// Some words differ only in case, such as apple and Apple, so comparisons and sorting on B depend
// on the collation. The draws below use a literal 7, which must stay equal to the number of words.
const char* const kWords[] = {"apple", "Banana", "banana", "cherry", "Apple", "kiwi", "x"};

std::string RandomStatement(std::mt19937& Rng) {
  auto pick = [&](int n) { return int(Rng() % unsigned(n)); };
  auto num = [&](int n) { return std::to_string(pick(n)); };
  auto word = [&] { return std::string("'") + kWords[pick(7)] + "'"; };
  const std::string table = pick(3) == 0 ? "U" : "T", other = table == "T" ? "U" : "T";
  // All six conditions are built on each call, though one is used, so adding or changing one
  // shifts the random numbers behind every later statement. A BETWEEN may have its bounds
  // reversed, such as 25 AND 10, which matches nothing.
  const std::string wheres[] = {"A > " + num(10),
                                "A <= " + num(10) + " AND B <> " + word(),
                                "(A = " + num(10) + " OR A = " + num(10) + ")",
                                "B >= " + word(),
                                "ID BETWEEN " + num(30) + " AND " + num(60),
                                "NOT (A < " + num(10) + ") AND B < " + word()};
  const std::string where = wheres[pick(6)];
  // Case 3 may move rows along the index on A that its own condition searches, and case 5 swaps
  // two columns, which works only if both values read the old row. A draw of 7 falls to the
  // default, an UPDATE of the whole table.
  switch (pick(8)) {
    case 0: return "INSERT INTO " + table + " VALUES (" + num(100) + ", " + num(10) + ", " + word() + ")";
    case 1: return "INSERT INTO " + table + " (B, ID, A) VALUES (" + word() + ", " + num(100) + ", " + num(10) + ")";
    case 2: return "INSERT INTO " + table + " (ID, A, B) SELECT ID + 100, A, B FROM " + other + " WHERE " + where;
    case 3: return "UPDATE " + table + " SET A = A + " + num(5) + " WHERE " + where;
    case 4: return "UPDATE " + table + " SET B = " + word() + ", A = " + num(10) + " WHERE " + where;
    case 5: return "UPDATE " + table + " SET A = ID, ID = A WHERE " + where;
    case 6: return "DELETE FROM " + table + " WHERE " + where;
    default: return "UPDATE " + table + " SET B = " + word();
  }
}

TEST(DMLAgainstSQLite, RandomStatementsLeaveTheSameRows) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed on A" : "no index");
    TDatabaseFixture f;
    TSQLite lite;
    std::string ours = "CREATE TABLE T (ID INTEGER, A INTEGER, B VARCHAR(10));"
                       "CREATE TABLE U (ID INTEGER, A INTEGER, B VARCHAR(10));";
    if (indexed) ours += "CREATE INDEX IX_A ON T (A); CREATE INDEX IX_BA ON U (B, A);";
    Exec(*f.Engine, ours);
    lite.Exec("CREATE TABLE T (ID INTEGER, A INTEGER, B TEXT COLLATE KV);"
              "CREATE TABLE U (ID INTEGER, A INTEGER, B TEXT COLLATE KV)");
    // Fixed seeds make a run repeatable, and each pass gets its own sequence of rows and
    // statements.
    std::mt19937 rng(indexed ? 124 : 7);
    // T gets 13 rows and U the 7 whose i is a multiple of 3.
    for (int i = 0; i < 20; ++i) {
      const std::string sql = "INSERT INTO " + std::string(i % 3 ? "T" : "U") + " VALUES (" + std::to_string(i) +
                              ", " + std::to_string(rng() % 10) + ", '" + kWords[rng() % 7] + "')";
      Exec(*f.Engine, sql);
      lite.Exec(sql);
    }
    int changed = 0;  // statements that changed a row
    for (int n = 0; n < 40; ++n) {
      const std::string sql = RandomStatement(rng);
      SCOPED_TRACE(sql);
      const int rows = lite.Exec(sql);
      EXPECT_EQ(Exec(*f.Engine, sql), rows);
      changed += rows > 0;
      // IDs can repeat after the inserts and swaps, so sorting by ID alone would leave the row
      // order open. A mismatch ends the test, since later statements would start from different
      // tables.
      for (const char* select : {"SELECT ID, A, B FROM T ORDER BY ID, A, B", "SELECT ID, A, B FROM U ORDER BY ID, A, B"})
        ASSERT_EQ(Rows(*f.Engine, select), lite.Rows(select)) << select;
    }
    // Guards against a run that agrees only because its conditions match nothing: more than half
    // of the 40 statements must affect rows.
    EXPECT_GT(changed, 20);
  }
}

}  // namespace
}  // namespace kv::engine::sql
