// SELECT over one table from SQL text through the dispatcher: the clauses
// against SQLite's answers on the same rows (WHERE, ORDER BY by name and by
// column number, DISTINCT, TOP count and start), INTO, live and read-only
// results, and the parse errors with their codes; then joins, grouping and
// set operations: the names of their columns, their edge cases and errors.
#include <gtest/gtest.h>

#include "engine/sql/statements/select/ZYRSQLUnion.h"
#include "tests/engine/sql/operators/OperatorTestSupport.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql::statementtest {
namespace {

using optest::RowsOf;

// Table P holds six rows, two of which share NAME and AGE: IDs 2 and 6 are both ('bob', 10), which
// gives DISTINCT, grouping and UNION something to merge. NAME has an index and AGE has none, and
// the tests of live results depend on that difference.
struct TSelectFixture : TDatabaseFixture {
  TSelectFixture() {
    // The index is created before the rows are added, so each Post below has to maintain it.
    RunScript(*Owner, "CREATE TABLE P (ID INTEGER, NAME VARCHAR(20), AGE INTEGER); CREATE INDEX IX_NAME ON P (NAME)");
    TZYRTable t(*Engine);
    t.SetDatabaseName("db");
    t.SetTableName("P");
    t.Open();
    const char* names[] = {"ann", "bob", "cid", "dan", "eve", "bob"};
    const int ages[] = {30, 10, 50, 20, 40, 10};
    // IDs count from 1, so i = 0 gives (1, 'ann', 30) and i = 5 gives (6, 'bob', 10). The expected
    // rows of the tests are worked out from these values.
    for (int i = 0; i < 6; ++i) {
      t.Append();
      t.GetField(0).SetAsInteger(i + 1);
      t.GetField(1).SetAsString(names[i]);
      t.GetField(2).SetAsInteger(ages[i]);
      t.Post();
    }
  }

  // The rows of the script's result, and whether it may be edited.
  std::vector<std::string> Query(const std::string& SQL, bool Live = false, bool* ReadOnly = nullptr) {
    // Declared before the data set and so destroyed after it: the processor outlives the set that
    // reads its cursor.
    TZYRLocalSQLProcessor processor(*Owner);
    processor.SetRequestLive(Live);
    processor.SetSQL(SQL.c_str());
    TZYRLocalCursor* cursor = processor.Execute();
    // The method returns a value, so gtest's ASSERT macros, which need a void function, cannot be
    // used. The failure is recorded and an empty list returned, which differs from a result
    // without rows, as that still has its line of names. SELECT INTO passes through here too and
    // must also return a cursor.
    EXPECT_NE(cursor, nullptr) << SQL;
    if (cursor == nullptr) return {};
    // Written only once a cursor has come back, so callers start their flag at the value they do
    // not expect.
    if (ReadOnly != nullptr) *ReadOnly = processor.GetReadOnlyResult();
    TZYRDataSet set(*Engine);
    set.SetExternalCursor(cursor);
    set.Open();
    std::vector<std::string> rows = RowsOf(set);
    std::string names;
    // The names are read from the data set, so a repeated column shows the name it was given
    // there, such as ID_1. They become the first entry, and TOP 0 therefore yields {"ID"} and not
    // an empty list.
    for (int32_t i = 0; i < set.GetFieldCount(); ++i) names += (i ? "|" : "") + set.GetField(i).GetFieldName();
    rows.insert(rows.begin(), names);
    set.Close();
    return rows;
  }
};

using TRows = std::vector<std::string>;

// Rows are compared in the order they arrive, without sorting, even for queries that have no ORDER
// BY. Changing the access path or the way DISTINCT is done can therefore fail a case although the
// set of rows is right.
TEST(SelectStatement, Clauses) {
  TSelectFixture f;
  // TOP takes a count and then a start that counts from 1. For TOP 2, 3 the ages from 20 up are
  // 20, 30, 40 and 50 in order; starting at the third gives 40 and 50, which are IDs 5 and 3. The
  // alias case shows that WHERE can use a name given in the select list.
  struct TCase {
    std::string SQL;
    TRows Expected;  // the column names first
  } cases[] = {
      {"select * from P where AGE > 25 order by NAME", {"ID|NAME|AGE", "1|ann|30", "3|cid|50", "5|eve|40"}},
      {"SELECT NAME, AGE * 2 AS Twice FROM P WHERE ID <= 2", {"NAME|Twice", "ann|60", "bob|20"}},
      {"SELECT p.NAME Who FROM P p ORDER BY 1 DESC", {"Who", "eve", "dan", "cid", "bob", "bob", "ann"}},
      {"SELECT DISTINCT NAME FROM P", {"NAME", "ann", "bob", "cid", "dan", "eve"}},
      {"SELECT DISTINCT TOP 3 NAME FROM P ORDER BY NAME DESC", {"NAME", "eve", "dan", "cid"}},
      {"SELECT TOP 2, 3 ID FROM P WHERE AGE >= 20 ORDER BY AGE", {"ID", "5", "3"}},
      {"SELECT TOP 0 ID FROM P", {"ID"}},
      {"SELECT ID, NAME, ID FROM P WHERE NAME = 'bob'", {"ID|NAME|ID_1", "2|bob|2", "6|bob|6"}},
      {"(SELECT ID FROM P WHERE AGE = 10) ", {"ID", "2", "6"}},
      {"SELECT ID, AGE AS Years FROM P WHERE Years > 40", {"ID|Years", "3|50"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(f.Query(c.SQL), c.Expected) << c.SQL;
}

// Asking for a live result is not enough to get one. Ordering by NAME, which has an index, stays
// editable, while ordering by AGE or using DISTINCT gives a read-only result. The same plain
// filter is read-only when no live result was requested.
TEST(SelectStatement, LiveAndReadOnlyResults) {
  TSelectFixture f;
  struct TCase {
    std::string SQL;
    bool Live, ReadOnly;
  } cases[] = {{"SELECT * FROM P WHERE AGE > 20", true, false},
               {"SELECT * FROM P ORDER BY NAME", true, false},
               {"SELECT * FROM P ORDER BY AGE", true, true},
               {"SELECT * FROM P WHERE AGE > 20", false, true},
               {"SELECT DISTINCT NAME FROM P", true, true}};
  for (const TCase& c : cases) {
    // Starts as the opposite of the expected value, so a query that never sets the flag fails the
    // check.
    bool readOnly = !c.ReadOnly;
    f.Query(c.SQL, c.Live, &readOnly);
    EXPECT_EQ(readOnly, c.ReadOnly) << c.SQL;
  }
}

// The new table is read back by a second statement, which shows that it outlives the one that made
// it. Both 'bob' rows must arrive, as INTO does not merge duplicates.
TEST(SelectStatement, Into) {
  TSelectFixture f;
  f.Query("SELECT NAME, AGE INTO KIDS FROM P WHERE AGE < 25");
  EXPECT_EQ(f.Query("SELECT * FROM KIDS ORDER BY NAME"), (TRows{"NAME|AGE", "bob|10", "bob|10", "dan|20"}));
  f.Query("SELECT * INTO MEMORY M FROM P WHERE ID = 3");
  EXPECT_EQ(f.Query("SELECT NAME FROM MEMORY M"), (TRows{"NAME", "cid"}));
}

// Binary bytes (zero bytes among them) and memo text reach an ordered
// result as they were stored.
TEST(SelectStatement, BlobAndMemoBytesReachTheResultWhole) {
  TSelectFixture f;
  RunScript(*f.Owner, "CREATE TABLE B (ID INTEGER, PIC GRAPHIC, REMARK MEMO)");
  // The length is given because a string built from the literal alone would stop at the first zero
  // byte. The 19 bytes end in a zero byte, so a lost tail would show as well.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\xff\0", 19);
  TZYRTable t(*f.Engine);
  t.SetDatabaseName("db");
  t.SetTableName("B");
  t.Open();
  for (int i = 0; i < 2; ++i) {
    t.Append();
    t.GetField(0).SetAsInteger(i);
    // Row 0 stores all 19 bytes and row 1 the last 18, so the values differ in length and content
    // and a BLOB attached to the wrong row is noticed.
    t.GetField(1).SetAsBytes(bytes.substr(size_t(i)));
    t.GetField(2).SetAsString("note " + std::to_string(i));
    t.Post();
  }
  // Both queries put row 1 first, one by ID and the other because 'note 1' sorts after 'note 0',
  // so one loop that counts down can check either.
  for (const char* sql : {"SELECT ID, PIC AS Image, REMARK FROM B ORDER BY ID DESC",
                          "SELECT ID, PIC, REMARK FROM B WHERE ID >= 0 ORDER BY REMARK DESC"}) {
    SCOPED_TRACE(sql);
    // Query returns rows as text, so the cursor is opened by hand here to compare the BLOB byte
    // for byte.
    TZYRLocalSQLProcessor processor(*f.Owner);
    processor.SetSQL(sql);
    TZYRLocalCursor* cursor = processor.Execute();
    ASSERT_NE(cursor, nullptr);
    TZYRDataSet set(*f.Engine);
    set.SetExternalCursor(cursor);
    set.Open();
    int expect = 1;
    for (set.First(); !set.GetEof(); set.Next(), --expect) {
      EXPECT_EQ(set.GetField(0).GetAsInteger(), expect);
      EXPECT_EQ(set.GetField(1).GetAsBytes(), bytes.substr(size_t(expect)));
      EXPECT_EQ(set.GetField(2).GetAsString(), "note " + std::to_string(expect));
    }
    // Two rows take the counter from 1 to -1. Without this check an empty result would pass, since
    // the loop body would not run.
    EXPECT_EQ(expect, -1);
    set.Close();
  }
}

// The code depends on the clause as well as on the mistake: the unknown column NOSUCH gives 10305
// in the select list, 30144 in WHERE and 30195 in ORDER BY. The cases share one fixture, so a
// failed statement must leave the engine usable for the next.
TEST(SelectStatement, Errors) {
  TSelectFixture f;
  struct TCase {
    std::string SQL;
    int32_t Code;
  } cases[] = {
      {"SELECT TOP x ID FROM P", 30158},
      {"SELECT TOP 1, y ID FROM P", 30159},
      {"SELECT ID P", 30184},
      {"SELECT ID FROM P INTO X", 11337},
      {"SELECT ID FROM P ORDER BY NOSUCH", 30195},
      {"SELECT ID FROM P ORDER BY 3", 11395},
      {"SELECT NOSUCH FROM P", 10305},
      {"SELECT ID FROM NOSUCH", 10303},
      {"SELECT ID FROM P WHERE NOSUCH = 1", 30144},
      {"SELECT ID FROM P ORDER ID", 30188},
      {"SELECT ID FROM P WHER ID = 1", 30190},
      {"SELECT ID FROM P a INNER OUTER JOIN P b ON a.ID = b.ID", 30175},
      {"SELECT ID AS FROM P", 30162},
      {"( UPDATE P SET ID = 1 )", 30194},
      {"SELECT ID FROM nowhere.P", 11245},
      {"SELECT ID INTO nowhere.X FROM P", 11245},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf([&] { f.Query(c.SQL); }).Code, c.Code) << c.SQL;
}

}  // namespace
}  // namespace kv::engine::sql::statementtest

namespace kv::engine::sql::statementtest {
namespace {

// P as above, Q sharing ID and NAME with it, and R empty with no column in common.
struct TQueryFixture : TSelectFixture {
  // The base constructor has already filled P. Q's rows are chosen against it: ID 1 matches in ID
  // and NAME, ID 3 in ID only, and ID 9 not at all, with a NULL CITY. USING (ID) therefore joins
  // two rows and NATURAL only one.
  TQueryFixture() {
    RunScript(*Owner,
              "CREATE TABLE Q (ID INTEGER, NAME VARCHAR(20), CITY VARCHAR(20));"
              "INSERT INTO Q VALUES (1, 'ann', 'rome'); INSERT INTO Q VALUES (3, 'zed', 'oslo');"
              "INSERT INTO Q (ID, NAME) VALUES (9, 'x'); CREATE TABLE R (Z INTEGER);"
              "CREATE TABLE M (ID INTEGER, NOTE MEMO); INSERT INTO M VALUES (2, 'two'); INSERT INTO M VALUES (3, 'three')");
  }
};

TEST(QueryExpressions, ColumnNamesAndEdgeCases) {
  TQueryFixture f;
  // Empty and NULL input decide several cases. COUNT(*) over the empty R gives one row with 0, but
  // with GROUP BY it gives no row. INTERSECT treats two NULLs as equal, so the NULL CITY of ID 9
  // is kept. CORRESPONDING matches columns by name and not by position: ID and NAME are common to
  // both sides, and (1, 'ann') from each merges into one row.
  struct TCase {
    std::string SQL;
    TRows Expected;  // the column names first
  } cases[] = {
      // The common columns of USING and NATURAL stay two fields; the right one
      // is shown under its own name only when the left one is not shown.
      {"SELECT * FROM P JOIN Q USING (ID) ORDER BY ID",
       {"ID|NAME|AGE|ID_1|NAME_1|CITY", "1|ann|30|1|ann|rome", "3|cid|50|3|zed|oslo"}},
      {"SELECT Q.ID, CITY FROM P JOIN Q USING (ID) ORDER BY CITY", {"ID|CITY", "3|oslo", "1|rome"}},
      {"SELECT * FROM P NATURAL JOIN Q", {"ID|NAME|AGE|ID_1|NAME_1|CITY", "1|ann|30|1|ann|rome"}},
      {"SELECT P.NAME, Q.NAME FROM P LEFT JOIN Q ON P.ID = Q.ID WHERE P.AGE > 35 ORDER BY 1",
       {"NAME|NAME_1", "cid|zed", "eve|NULL"}},
      {"SELECT P.ID, Z FROM P LEFT JOIN R ON P.ID = R.Z WHERE P.ID < 3 ORDER BY 1", {"ID|Z", "1|NULL", "2|NULL"}},
      {"SELECT P.ID FROM P JOIN R ON P.ID = R.Z", {"ID"}},
      {"SELECT Q.ID, R.Z FROM R FULL JOIN Q ON R.Z = Q.ID ORDER BY 1", {"ID|Z", "1|NULL", "3|NULL", "9|NULL"}},
      {"SELECT ID FROM P WHERE ID = 1 UNION ALL SELECT ID FROM P WHERE ID = 1", {"ID", "1", "1"}},
      {"SELECT ID FROM P WHERE ID = 1 UNION SELECT ID FROM P WHERE ID = 1", {"ID", "1"}},
      {"SELECT ID, NAME FROM P WHERE ID < 3 UNION CORRESPONDING SELECT CITY, NAME, ID FROM Q",
       {"ID|NAME", "1|ann", "2|bob", "3|zed", "9|x"}},
      {"SELECT ID, NAME FROM P WHERE ID = 1 UNION CORRESPONDING BY (NAME) SELECT CITY, NAME FROM Q WHERE ID = 3",
       {"NAME", "ann", "zed"}},
      {"SELECT ID FROM P EXCEPT SELECT Z FROM R", {"ID", "1", "2", "3", "4", "5", "6"}},
      {"SELECT ID FROM P INTERSECT SELECT Z FROM R", {"ID"}},
      {"SELECT ID FROM P MINUS SELECT ID FROM Q", {"ID", "2", "4", "5", "6"}},
      {"SELECT CITY FROM Q INTERSECT SELECT CITY FROM Q WHERE ID = 9", {"CITY", "NULL"}},
      {"(SELECT ID FROM P WHERE ID < 3) UNION (SELECT ID FROM Q)", {"ID", "1", "2", "3", "9"}},
      {"SELECT COUNT(*) AS N FROM R", {"N", "0"}},
      {"SELECT Z, COUNT(*) AS N FROM R GROUP BY Z", {"Z|N"}},
      {"SELECT NAME, COUNT(*) AS N, SUM(AGE) AS S FROM P GROUP BY NAME HAVING COUNT(*) > 1", {"NAME|N|S", "bob|2|20"}},
      {"SELECT CITY, COUNT(*) AS N FROM Q GROUP BY CITY ORDER BY N DESC, CITY",
       {"CITY|N", "NULL|1", "oslo|1", "rome|1"}},
      {"SELECT NAME FROM P ORDER BY INDEX IX_NAME", {"NAME", "ann", "bob", "bob", "cid", "dan", "eve"}},
      // A memo of the side held in memory is read from its table.
      {"SELECT P.ID, NOTE FROM P LEFT JOIN M ON P.ID = M.ID WHERE P.ID < 5 ORDER BY 1",
       {"ID|NOTE", "1|NULL", "2|two", "3|three", "4|NULL"}},
      {"SELECT M.ID, NOTE, Q.CITY FROM M FULL JOIN Q ON M.ID = Q.ID ORDER BY CITY, 1",
       {"ID|NOTE|CITY", "NULL|NULL|NULL", "2|two|NULL", "3|three|oslo", "NULL|NULL|rome"}},
  };
  // The order counts here too: NULL sorts before any value, as in the last case, where the two
  // rows without a CITY come first.
  for (const TCase& c : cases) EXPECT_EQ(f.Query(c.SQL), c.Expected) << c.SQL;
  // A join is read-only even when a live result is requested. The flag starts as false so that
  // only a value set by Query can pass.
  bool readOnly = false;
  f.Query("SELECT P.ID FROM P JOIN Q ON P.ID = Q.ID", true, &readOnly);
  EXPECT_TRUE(readOnly);
}

TEST(QueryExpressions, Errors) {
  TQueryFixture f;
  // Code 0 stands for a statement that raises nothing. The 200 and 50 brackets of that case, 250
  // in all, must still be accepted, while 300 in either place raise 30139. A change to the nesting
  // limit has to stay between these bounds.
  struct TCase {
    std::string SQL;
    int32_t Code;
  } cases[] = {
      {"SELECT * FROM P NATURAL JOIN R", 10333},
      {"SELECT NAME, COUNT(*) FROM P", 10342},
      {"SELECT AGE, COUNT(*) FROM P GROUP BY NAME", 10342},
      {"SELECT NAME FROM P GROUP BY NOSUCH", 10343},
      {"SELECT ID FROM P UNION SELECT ID, NAME FROM Q", 10338},
      {"SELECT ID FROM P UNION CORRESPONDING SELECT CITY FROM Q", 10339},
      {"SELECT ID FROM P UNION CORRESPONDING BY ID SELECT ID FROM Q", 30193},
      {"SELECT ID FROM P UNION x", 30194},
      {"SELECT ID FROM P UNION SELECT ID FROM Q q extra", 30190},
      {"SELECT ID FROM P a JOIN Q b ON ID = b.ID", 10404},
      // Nesting that would exhaust the stack of a recursive parser.
      {std::string(300, '(') + "SELECT ID FROM P" + std::string(300, ')'), 30139},
      {"SELECT ID FROM " + std::string(300, '(') + "P" + std::string(300, ')'), 30139},
      {std::string(200, '(') + "SELECT ID FROM " + std::string(50, '(') + "P" + std::string(250, ')'), 0},
      {[] {
         // Chains count as nesting even without brackets: 300 UNIONs link 301 SELECTs and meet the
         // same error.
         std::string chain = "SELECT ID FROM P";
         for (int i = 0; i < 300; ++i) chain += " UNION SELECT ID FROM P";
         return chain;
       }(),
       30139},
      {[] {
         std::string chain = "SELECT P.ID FROM P";
         // Each joined table gets its own alias, p0 to p299, so that the length of the chain is
         // what fails and not a repeated name.
         for (int i = 0; i < 300; ++i) chain += " JOIN P p" + std::to_string(i) + " ON P.ID = p" + std::to_string(i) + ".ID";
         return chain;
       }(),
       30139},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf([&] { f.Query(c.SQL); }).Code, c.Code) << c.SQL;
}

}  // namespace
}  // namespace kv::engine::sql::statementtest
