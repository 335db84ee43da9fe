// INSERT, UPDATE and DELETE through the query component on a database file:
// what each statement stores, its rows affected, and its errors.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "organizer/data/CreateTablesScript.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;
using dmltest::Rows;
using statementtest::ErrorOf;
using statementtest::TDatabaseFixture;
using statementtest::TError;

// T (A, B, C) with rows (1, 10, 'x'), (2, 20, 'y'), (3, 30, NULL); S (A, B, C) with (7, 70, 's').
struct TDMLFixture : TDatabaseFixture {
  TDMLFixture() {
    Exec(*Engine,
         "CREATE TABLE T (A INTEGER, B INTEGER, C VARCHAR(10));"
         "CREATE TABLE S (A INTEGER, B INTEGER, C VARCHAR(10));"
         "INSERT INTO T VALUES (1, 10, 'x'); INSERT INTO T VALUES (2, 20, 'y'); INSERT INTO T VALUES (3, 30, NULL);"
         "INSERT INTO S VALUES (7, 70, 's')");
  }
  std::vector<std::string> T() { return dmltest::Rows(*Engine, "SELECT A, B, C FROM T ORDER BY A"); }
};

const std::vector<std::string> kBefore = {"1|10|x", "2|20|y", "3|30|NULL"};

TEST(DML, StatementsStoreWhatTheyNameAndCountTheirRows) {
  struct Case {
    const char* SQL;
    int32_t Affected;
    std::vector<std::string> After;  // rows of T by A
  } cases[] = {
      {"INSERT INTO T VALUES (4, 40, 'z')", 1, {"1|10|x", "2|20|y", "3|30|NULL", "4|40|z"}},
      {"INSERT INTO T (B, A) VALUES (1, 0)", 1, {"0|1|NULL", "1|10|x", "2|20|y", "3|30|NULL"}},
      {"insert into T (C, A) values ('q' + 'r', 2 * 3)", 1, {"1|10|x", "2|20|y", "3|30|NULL", "6|NULL|qr"}},
      {"INSERT INTO T", 1, {"NULL|NULL|NULL", "1|10|x", "2|20|y", "3|30|NULL"}},
      {"INSERT INTO T SELECT * FROM S", 1, {"1|10|x", "2|20|y", "3|30|NULL", "7|70|s"}},
      {"INSERT INTO T SELECT * FROM T WHERE A > 1", 2,
       {"1|10|x", "2|20|y", "2|20|y", "3|30|NULL", "3|30|NULL"}},
      // The column list takes the SELECT's columns by position.
      {"INSERT INTO T (B, A) SELECT A, B FROM S", 1, {"1|10|x", "2|20|y", "3|30|NULL", "70|7|NULL"}},
      {"UPDATE T SET C = 'k'", 3, {"1|10|k", "2|20|k", "3|30|k"}},
      {"UPDATE T SET B = B + A WHERE A >= 2", 2, {"1|10|x", "2|22|y", "3|33|NULL"}},
      // Every value reads the row as it was.
      {"UPDATE T SET A = B, B = A WHERE A = 1", 1, {"2|20|y", "3|30|NULL", "10|1|x"}},
      {"update T set C = null where A = 2", 1, {"1|10|x", "2|20|NULL", "3|30|NULL"}},
      {"UPDATE T SET B = 0 WHERE A > 5", 0, kBefore},
      {"DELETE FROM T WHERE A = 2", 1, {"1|10|x", "3|30|NULL"}},
      {"DELETE FROM T", 3, {}},
      {"DELETE FROM T WHERE C IS NULL", 1, {"1|10|x", "2|20|y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SQL);
    TDMLFixture f;
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Exec(*f.Engine, c.SQL), c.Affected); }).Message, "");
    EXPECT_EQ(f.T(), c.After);
  }
}

TEST(DML, ErrorsChangeNothing) {
  struct Case {
    const char* SQL;
    int32_t Code;
  } cases[] = {
      {"INSERT T VALUES (1)", 30206},
      {"INSERT INTO", 30161},
      {"INSERT INTO T VALUES", 30161},
      {"INSERT INTO T VALUES 1", 30214},
      {"INSERT INTO T (A, B", 30059},
      {"INSERT INTO T (A B) VALUES (1, 2)", 30212},
      {"INSERT INTO T VALUES (1 2)", 30212},
      {"INSERT INTO T VALUES (1, )", 30357},
      {"INSERT INTO T VALUES (1, 2", 30059},  // the expression's own "Missing symbol ')'",
      {"INSERT INTO T VALUES (1) 2", 30215},
      {"INSERT INTO T (A, B) VALUES (1)", 30225},
      {"INSERT INTO T (A) SELECT A, B FROM S", 30225},
      {"INSERT INTO T (A, Missing) VALUES (1, 2)", 20003},
      {"INSERT INTO T PASSWORD secret VALUES (1)", 30210},
      {"UPDATE T SET A = 1,", 30223},
      {"UPDATE T A = 1", 30220},
      {"UPDATE T SET A 1", 30221},
      {"UPDATE T SET A = 1 B = 2", 30222},
      {"UPDATE T SET Missing = 1", 11590},
      {"UPDATE T SET A = 1 WHER A = 2", 30222},
      {"DELETE T WHERE A = 1", 30184},
      {"DELETE FROM T WHER A = 1", 30226},
      {"DELETE FROM T WHERE A = 1 junk", 30226},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SQL);
    TDMLFixture f;
    const TError e = ErrorOf([&] { Exec(*f.Engine, c.SQL); });
    EXPECT_EQ(e.Code, c.Code) << e.Message;
    EXPECT_EQ(f.T(), kBefore);
  }
}

// A row the change moves further along the index the result follows is
// still changed once.
TEST(DML, RowByRowUpdateChangesEachRowOnce) {
  TDatabaseFixture f;
  Exec(*f.Engine,
       "CREATE TABLE K (A INTEGER, B INTEGER, PRIMARY KEY PK (A));"
       "INSERT INTO K VALUES (1, 0); INSERT INTO K VALUES (2, 0); INSERT INTO K VALUES (3, 0)");
  EXPECT_EQ(Exec(*f.Engine, "UPDATE K SET A = A + 10, B = B + 1 WHERE A > 0"), 3);
  EXPECT_EQ(Rows(*f.Engine, "SELECT A, B FROM K ORDER BY A"),
            (std::vector<std::string>{"11|1", "12|1", "13|1"}));
}

// A unique key refusing the second row of an UPDATE leaves the first one as it was.
TEST(DML, AFailedStatementLeavesEveryRow) {
  TDatabaseFixture f;
  Exec(*f.Engine,
       "CREATE TABLE K (A INTEGER, B INTEGER, PRIMARY KEY PK (A));"
       "INSERT INTO K VALUES (1, 0); INSERT INTO K VALUES (2, 0); INSERT INTO K VALUES (5, 0)");
  EXPECT_NE(sqltest::ErrorText([&] { Exec(*f.Engine, "UPDATE K SET A = A + 1"); }).find("violated"), std::string::npos);
  EXPECT_FALSE(f.Db->InTransaction());
  EXPECT_EQ(Rows(*f.Engine, "SELECT A FROM K ORDER BY A"), (std::vector<std::string>{"1", "2", "5"}));
  // Inside an explicit transaction the statement joins it: a rollback undoes it.
  f.Db->StartTransaction();
  EXPECT_EQ(Exec(*f.Engine, "DELETE FROM K WHERE A < 5"), 2);
  EXPECT_TRUE(f.Db->InTransaction());
  f.Db->Rollback();
  EXPECT_EQ(Rows(*f.Engine, "SELECT A FROM K ORDER BY A"), (std::vector<std::string>{"1", "2", "5"}));
}

TEST(DML, DeletionsAreReportedToTheRecordEvents) {
  TDMLFixture f;
  std::vector<std::string> reported;
  size_t refuse = 2;  // the deletion the handler refuses, counted from 1
  f.Db->BeforeDeleteRecord = [&](TZYRDatabaseClient&, const std::string& Table, const TZYRFieldValues&, bool& Abort) {
    reported.push_back(Table);
    Abort = reported.size() == refuse;
  };
  // A refused deletion fails the statement, which then deleted nothing.
  EXPECT_NE(sqltest::ErrorText([&] { Exec(*f.Engine, "DELETE FROM T WHERE A > 1"); }), "");
  EXPECT_EQ(reported, (std::vector<std::string>{"T", "T"}));
  EXPECT_EQ(f.T(), kBefore);
  refuse = 0;
  reported.clear();
  EXPECT_EQ(Exec(*f.Engine, "DELETE FROM T WHERE A > 1"), 2);
  EXPECT_EQ(reported.size(), 2u);
  EXPECT_EQ(f.T(), (std::vector<std::string>{"1|10|x"}));
}

// BLOB and memo columns go row by row: bytes stored, cleared by NULL, an empty memo cleared.
TEST(DML, BlobAndMemoColumns) {
  TDatabaseFixture f;
  Exec(*f.Engine,
       "CREATE TABLE B (ID INTEGER, Data BLOB, Notes MEMO);"
       "INSERT INTO B VALUES (1, 'some bytes', 'a note'); INSERT INTO B VALUES (2, 'more', 'x')");
  EXPECT_EQ(Rows(*f.Engine, "SELECT ID, Data, Notes FROM B ORDER BY ID"),
            (std::vector<std::string>{"1|some bytes|a note", "2|more|x"}));
  EXPECT_EQ(Exec(*f.Engine, "UPDATE B SET Data = null, Notes = '' WHERE ID = 2"), 1);
  EXPECT_EQ(Exec(*f.Engine, "UPDATE B SET Notes = 'changed' WHERE ID = 1"), 1);
  EXPECT_EQ(Rows(*f.Engine, "SELECT ID, Data, Notes FROM B ORDER BY ID"),
            (std::vector<std::string>{"1|some bytes|changed", "2|NULL|NULL"}));
}

// The organizer's schema script, rows included, runs as it stands.
TEST(DML, CollectionSchemaScriptRunsWithItsRows) {
  TDatabaseFixture f;
  Exec(*f.Engine, std::string(kv::organizer::CreateTablesScript()));
  EXPECT_EQ(Rows(*f.Engine, "SELECT NodeType FROM NodeTypes ORDER BY NodeType"),
            (std::vector<std::string>{"Document", "Files", "Pictures", "Root", "SpreadSheet"}));
}

}  // namespace
}  // namespace kv::engine::sql
