// Joins of every kind, grouping with HAVING and NULL groups, and set
// operations (nested and parenthesised) on small random tables with NULLs
// in the keys, run by the engine and by SQLite: both give the same rows
// (compared as sorted lists). Each run is repeated with indexes on the join
// keys. INTERSECT binds tighter here than in SQLite, so the SQLite side of
// such a query is written with a nested select.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/engine/sql/SQLiteOracle.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;
using dmltest::Rows;
using dmltest::Sorted;
using statementtest::TDatabaseFixture;

// The draws from this list use a literal 5, which must change with the number of words.
const char* const kWords[] = {"apple", "Banana", "banana", "cherry", "kiwi"};

struct TQuery {
  std::string Ours;
  std::string SQLite;  // empty: the same text
};

// The queries of one round; k and w are random constants.
std::vector<TQuery> Queries(std::mt19937& Rng) {
  // Both constants are drawn once per call and shared by the whole list. k runs from 0 to 11 while
  // the IDs run from 0 to 19, so k = 0 leaves a query with T.ID < k empty.
  const std::string k = std::to_string(Rng() % 12), w = std::string("'") + kWords[Rng() % 5] + "'";
  const std::string cols = "SELECT T.ID, T.A, T.B, U.ID, U.A, U.C FROM T ";
  // The same condition appears in ON and in WHERE because outer joins treat them differently: with
  // LEFT JOIN, a T row failing an ON condition stays with NULLs for U, while WHERE drops it. The
  // two aggregates over ID < 0 differ too: with GROUP BY there is no row, without it one row with
  // zero counts and a NULL sum. SQLite takes no bracketed operands in a set operation and works
  // from left to right, so those queries carry a second text. In T EXCEPT (U UNION V), a value
  // held by all three must vanish, but unbracketed it would come back from V.
  return {
      {cols + "JOIN U ON T.A = U.A", ""},
      {cols + "INNER JOIN U ON U.A = T.A AND T.B = U.C", ""},
      {cols + "LEFT JOIN U ON T.A = U.A", ""},
      {cols + "RIGHT OUTER JOIN U ON T.A = U.A", ""},
      {cols + "FULL JOIN U ON T.A = U.A", ""},
      {cols + "LEFT JOIN U ON T.A = U.A AND U.ID > " + k, ""},
      {cols + "LEFT JOIN U ON T.A = U.A AND T.ID > " + k, ""},
      {cols + "RIGHT JOIN U ON T.A = U.A AND T.ID > " + k + " AND U.ID < 15", ""},
      {cols + "FULL JOIN U ON T.A = U.A AND T.ID + U.ID > " + k, ""},
      {cols + "LEFT JOIN U ON T.A = U.A WHERE U.ID > " + k, ""},
      {cols + "LEFT JOIN U ON T.A = U.A WHERE T.ID < " + k, ""},
      {cols + "LEFT JOIN U ON T.A < U.A", ""},
      {cols + "JOIN U ON T.A = U.A WHERE T.A = U.ID", ""},
      {cols + "CROSS JOIN U WHERE T.ID < 4 AND U.ID > 12", ""},
      {cols + "CROSS JOIN U WHERE T.A = U.A AND T.ID < " + k, ""},
      {"SELECT T.ID, U.ID FROM T, U WHERE T.A = U.A AND T.ID < " + k, ""},
      {"SELECT T.ID, U.ID, V.ID FROM T, U, V WHERE T.A = U.A AND U.ID = V.ID", ""},
      {"SELECT T.ID, U.ID, V.ID, V.A FROM T JOIN U ON T.A = U.A LEFT JOIN V ON U.ID = V.ID", ""},
      {"SELECT T.ID, U.ID, V.ID FROM T LEFT JOIN U ON T.A = U.A FULL JOIN V ON T.ID = V.A", ""},
      {"SELECT a.ID, b.ID FROM T a JOIN T b ON a.B = b.B AND a.ID < b.ID", ""},
      {"SELECT A, COUNT(*), SUM(ID), MAX(ID), MIN(ID) FROM T GROUP BY A", ""},
      {"SELECT B, COUNT(*), COUNT(A), SUM(A) FROM T GROUP BY B", ""},
      {"SELECT A, B, COUNT(*) FROM T GROUP BY A, B HAVING COUNT(*) > 1", ""},
      {"SELECT A, COUNT(*) FROM T WHERE ID > " + k + " GROUP BY A HAVING SUM(ID) > 20", ""},
      {"SELECT A, COUNT(*) FROM T WHERE ID < 0 GROUP BY A", ""},
      {"SELECT COUNT(*), COUNT(A), SUM(A) FROM T WHERE ID < 0", ""},
      {"SELECT COUNT(*) FROM T WHERE A > 2", ""},
      {"SELECT COUNT(*) + 1 FROM T", ""},
      {"SELECT COUNT(DISTINCT A), COUNT(DISTINCT B) FROM T", ""},
      {"SELECT U.A, COUNT(*), SUM(T.ID) FROM T JOIN U ON T.A = U.A GROUP BY U.A", ""},
      {"SELECT T.A, COUNT(U.ID) FROM T LEFT JOIN U ON T.A = U.A GROUP BY T.A", ""},
      {"SELECT A FROM T UNION SELECT A FROM U", ""},
      {"SELECT A, B FROM T UNION ALL SELECT A, C FROM U", ""},
      {"SELECT A, B FROM T INTERSECT SELECT A, C FROM U", ""},
      {"SELECT A FROM T EXCEPT SELECT A FROM U WHERE ID > " + k, ""},
      {"SELECT B FROM T WHERE ID < " + k + " EXCEPT SELECT C FROM U", ""},
      {"(SELECT A FROM T EXCEPT SELECT A FROM U) UNION SELECT A FROM V",
       "SELECT * FROM (SELECT A FROM T EXCEPT SELECT A FROM U) UNION SELECT A FROM V"},
      {"SELECT A FROM T EXCEPT (SELECT A FROM U UNION SELECT A FROM V)",
       "SELECT A FROM T EXCEPT SELECT * FROM (SELECT A FROM U UNION SELECT A FROM V)"},
      {"SELECT A FROM T UNION SELECT A FROM U INTERSECT SELECT A FROM V",
       "SELECT A FROM T UNION SELECT * FROM (SELECT A FROM U INTERSECT SELECT A FROM V)"},
      {"SELECT ID, A FROM T WHERE B = " + w + " UNION ALL SELECT ID, A FROM V", ""},
  };
}

TEST(QueriesAgainstSQLite, JoinsGroupingAndSetOperations) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed keys" : "no index");
    TDatabaseFixture f;
    sqltest::TSQLiteOracle lite;
    std::string ours = "CREATE TABLE T (ID INTEGER, A INTEGER, B VARCHAR(10));"
                       "CREATE TABLE U (ID INTEGER, A INTEGER, C VARCHAR(10));"
                       "CREATE TABLE V (ID INTEGER, A INTEGER);";
    // V is indexed on ID, not A, because most of its joins match on V.ID.
    if (indexed) ours += "CREATE INDEX IX_TA ON T (A); CREATE INDEX IX_UA ON U (A); CREATE INDEX IX_VID ON V (ID);";
    Exec(*f.Engine, ours);
    lite.Exec("CREATE TABLE T (ID INTEGER, A INTEGER, B TEXT COLLATE KV);"
              "CREATE TABLE U (ID INTEGER, A INTEGER, C TEXT COLLATE KV);"
              "CREATE TABLE V (ID INTEGER, A INTEGER)");
    std::mt19937 rng(indexed ? 46 : 64);
    // About one value in five becomes NULL. The argument is built first, so its random number is
    // used up even when NULL replaces it.
    auto maybe = [&](const std::string& V) { return rng() % 5 == 0 ? std::string("NULL") : V; };
    // Rows 0 to 19 go to T, 20 to 39 to U and 40 to 59 to V, each with IDs counted from 0. V skips
    // multiples of 3, so i = 42 leaves out ID 2, and the outer joins on V.ID meet rows without a
    // partner.
    for (int i = 0; i < 60; ++i) {
      // With only six values for 20 rows, the keys in A repeat, so joins match several rows and
      // groups hold more than one.
      const std::string id = std::to_string(i % 20), a = maybe(std::to_string(rng() % 6));
      std::string sql;
      if (i < 20)
        sql = "INSERT INTO T VALUES (" + id + ", " + a + ", " + maybe(std::string("'") + kWords[rng() % 5] + "'") + ")";
      else if (i < 40)
        sql = "INSERT INTO U VALUES (" + id + ", " + a + ", " + maybe(std::string("'") + kWords[rng() % 5] + "'") + ")";
      else if (i % 3 != 0)
        sql = "INSERT INTO V VALUES (" + id + ", " + a + ")";
      else
        continue;
      Exec(*f.Engine, sql);
      lite.Exec(sql);
    }
    int nonEmpty = 0, queries = 0;  // the data must give most queries rows to compare
    // Both rounds read the same data; the second only draws new constants.
    for (int round = 0; round < 2; ++round)
      for (const TQuery& q : Queries(rng)) {
        // The queries have no ORDER BY, so both sides are sorted before comparing. Sorting keeps
        // duplicates, so a row returned once too often still shows.
        const std::vector<std::string> expected = Sorted(lite.Rows(q.SQLite.empty() ? q.Ours : q.SQLite));
        nonEmpty += !expected.empty();
        ++queries;
        std::vector<std::string> got;
        // An error from the engine is recorded with its query and the loop goes on. The query has
        // already been counted, since nonEmpty looks at SQLite's rows alone.
        try {
          got = Sorted(Rows(*f.Engine, q.Ours));
        } catch (const std::exception& e) {
          ADD_FAILURE() << q.Ours << ": " << e.what();
          continue;
        }
        // The queries change no data, so a mismatch doesn't affect the later ones and needn't stop
        // the test.
        EXPECT_EQ(got, expected) << q.Ours;
      }
    // Two rounds of 40 queries make 80, so at least 61 must return rows. The remainder leaves room
    // for queries that are empty by design, such as the grouping over ID < 0, or through a small
    // k.
    EXPECT_GT(nonEmpty, queries * 3 / 4);
  }
}

}  // namespace
}  // namespace kv::engine::sql
