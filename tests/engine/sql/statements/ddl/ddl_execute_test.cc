// The table and index definition statements run through the dispatcher on a
// database file; what they made is read back through a table component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/TableDescription.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql {
namespace {

using statementtest::ErrorOf;
using statementtest::RunScript;
using statementtest::TDatabaseFixture;
using sqltest::Columns;
using sqltest::TableState;

// Each case runs Setup, then Statement, and reads one table back as columns, indexes and foreign
// keys with bars between. In "x,y | pk(P:x;y) |" pk is the primary key over x and y; U marks a
// unique index, and f(x>p d1 u0) is a key from x to table p with ON DELETE CASCADE. Failing cases
// check the state too, because a refused statement must change nothing: the second CREATE TABLE t
// gives 30247 and t keeps x, not y.
TEST(DDLExecute, DefinitionStatementsAndTheirOutcome) {
  // While f refers to p, a plain DROP TABLE p gives 30250 and c keeps its key; CASCADE lets the
  // drop through.
  constexpr const char* parentAndChild =
      "CREATE TABLE p (x INTEGER PRIMARY KEY); CREATE TABLE c (x INTEGER, FOREIGN KEY f (x) REFERENCES p)";
  struct Case {
    const char* Setup;
    const char* Statement;
    int32_t Code;
    // Not always the table the statement names: after the refused DROP TABLE p it is c.
    const char* Table;
    const char* State;  // TableState afterwards
  } cases[] = {
      // keys written on columns get generated names
      {"", "CREATE TABLE t (x INTEGER PRIMARY KEY, y CHAR(3) UNIQUE)", 0, "t",
       "x,y | C_PK$x#(P:x) C_Unique$y#(U:y) |"},
      {"", "CREATE TABLE t (x INTEGER NOT NULL, y INTEGER, PRIMARY KEY pk (x, y))", 0, "t", "x,y | pk(P:x;y) |"},
      {"", "CREATE TABLE MEMORY t (x INTEGER)", 0, "MEMORY.t", "x | |"},
      {"CREATE TABLE t (x INTEGER)", "CREATE TABLE t (y INTEGER)", 30247, "t", "x | |"},
      {"", "CREATE TABLE t (x INTEGER, FOREIGN KEY (x) REFERENCES nosuch)", 30248, "t", "missing"},
      {"CREATE TABLE p (x INTEGER PRIMARY KEY)", "CREATE TABLE c (x INTEGER, FOREIGN KEY (x) REFERENCES p)", 0, "c",
       "x | | FOREIGN_KEY_#(x>p d0 u0)"},
      // DROP TABLE
      {"", "DROP TABLE nosuch", 0, "nosuch", "missing"},
      {"CREATE TABLE t (x INTEGER)", "DROP TABLE t RESTRICT", 0, "t", "missing"},
      {parentAndChild, "DROP TABLE p", 30250, "c", "x | | f(x>p d0 u0)"},
      {parentAndChild, "DROP TABLE p CASCADE", 0, "p", "missing"},
      // indexes
      {"CREATE TABLE t (a INTEGER, b CHAR(4))", "CREATE UNIQUE INDEX i ON t (a DESC, b NOCASE)", 0, "t",
       "a,b | i(U:a;b desc=a ci=b) |"},
      {"CREATE TABLE t (a INTEGER)", "CREATE INDEX IF NOT EXISTS i ON t (a); CREATE INDEX IF NOT EXISTS i ON t (a DESC)",
       0, "t", "a | i(:a) |"},
      {"CREATE TABLE MEMORY t (a INTEGER)", "CREATE INDEX i ON MEMORY t (a)", 0, "MEMORY.t", "a | i(:a) |"},
      {"CREATE TABLE t (a INTEGER)", "CREATE INDEX i ON t (z)", 20050, "t", "a | |"},
      {"CREATE TABLE t (a INTEGER)", "DROP INDEX IF EXISTS t.i", 0, "t", "a | |"},
      {"CREATE TABLE t (a INTEGER); CREATE INDEX i ON t (a)", "DROP INDEX t.i", 0, "t", "a | |"},
      {"CREATE TABLE t (a INTEGER); CREATE INDEX i ON t (a)", "DROP INDEX IF EXISTS t.i", 0, "t", "a | |"},
      // ALTER TABLE and RENAME
      {"CREATE TABLE t (a INTEGER, c INTEGER)", "ALTER TABLE t ADD (c INTEGER)", 30265, "t", "a,c | |"},
      {"CREATE TABLE t (a INTEGER)", "ALTER TABLE t ALTER (z INTEGER)", 30265, "t", "a | |"},
      {"CREATE TABLE t (a INTEGER)", "ALTER TABLE t ADD COLUMN (b CHAR(4) UNIQUE, c INTEGER)", 0, "t",
       "a,b,c | C_Unique$b#(U:b) |"},
      {"CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER)", "ALTER TABLE t DROP COLUMN b, c", 0, "t", "a | |"},
      {"CREATE TABLE t (a INTEGER, b INTEGER)", "ALTER TABLE t DROP (b)", 0, "t", "a | |"},
      {"CREATE TABLE t (a INTEGER, b INTEGER)", "ALTER TABLE t DROP z", 30265, "t", "a,b | |"},
      {"CREATE TABLE t (a INTEGER, b INTEGER)", "ALTER TABLE t ADD PRIMARY KEY pk (a)", 0, "t", "a,b | pk(P:a) |"},
      {"CREATE TABLE t (a INTEGER, b INTEGER)", "ALTER TABLE t ADD PRIMARY KEY (b)", 0, "t", "a,b | C_PK$b#(P:b) |"},
      {"CREATE TABLE t (a INTEGER)", "ALTER TABLE t RENAME COLUMN a TO b", 0, "t", "b | |"},
      {"CREATE TABLE t (a INTEGER)", "ALTER TABLE t RENAME TO u", 0, "u", "a | |"},
      {"CREATE TABLE t (a INTEGER)", "RENAME TABLE t TO u", 0, "t", "missing"},
      {"CREATE TABLE t (a INTEGER)", "RENAME t TO u", 0, "u", "a | |"},
      {"CREATE TABLE p (x INTEGER PRIMARY KEY); CREATE TABLE c (x INTEGER)",
       "ALTER TABLE c ADD FOREIGN KEY f (x) REFERENCES p ON DELETE CASCADE", 0, "c", "x | | f(x>p d1 u0)"},
      {parentAndChild, "ALTER TABLE c DROP CONSTRAINT f", 0, "c", "x | |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    // A new engine and file for each case, so table names can be reused.
    TDatabaseFixture f;
    if (*c.Setup) RunScript(*f.Owner, c.Setup);
    // Definition statements report 0 affected rows. When RunScript throws, the inner comparison is
    // never reached and the error arrives in e.
    const statementtest::TError e = ErrorOf([&] { EXPECT_EQ(RunScript(*f.Owner, c.Statement), 0); });
    EXPECT_EQ(e.Code, c.Code) << e.Message;
    EXPECT_EQ(TableState(*f.Engine, c.Table), c.State);
  }
}

// Rows as "a:b" text, in the table's natural order.
std::vector<std::string> Rows(TZYREngine& Engine, const std::string& Name) {
  // The table is reached through the component named db, so a fixture on this engine has to be
  // alive while Rows runs.
  TZYRTable t(Engine);
  t.SetDatabaseName("db");
  t.SetTableName(Name);
  t.Open();
  std::vector<std::string> out;
  for (t.First(); !t.GetEof(); t.Next()) {
    std::string row;
    // Nulls are spelled out to keep them apart from empty text: a=1, b=v1 and a null c give
    // "1:v1:null".
    for (int32_t i = 0; i < t.GetFieldCount(); ++i)
      row += (i ? ":" : "") + (t.GetField(i).IsNull() ? std::string("null") : t.GetField(i).GetAsString());
    out.push_back(row);
  }
  t.Close();
  return out;
}

// The steps run on the same table, so each expected state builds on the one before. Attributes a
// statement leaves out are kept: widening b to CHAR(20) leaves its default x and minimum 1, and
// turning a into SIGNEDINT64 keeps NOT NULL.
TEST(DDLExecute, AlterTableKeepsTheRowsAndChangesOnlyWhatIsWritten) {
  TDatabaseFixture f;
  RunScript(*f.Owner, "CREATE TABLE t (a INTEGER NOT NULL, b CHAR(10) DEFAULT 'x' MINVALUE 1, c INTEGER)");
  {
    TZYRTable t(*f.Engine);
    t.SetDatabaseName("db");
    t.SetTableName("t");
    t.Open();
    // c is given no value, so it reads back as null until the third step drops it.
    for (int i = 1; i <= 3; ++i) {
      t.Append();
      t.FieldByName("a").SetAsInteger(i);
      t.FieldByName("b").SetAsString("v" + std::to_string(i));
      t.Post();
    }
    t.Close();
  }
  struct Step {
    const char* Statement;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;
  } steps[] = {
      {"ALTER TABLE t MODIFY (b CHAR(20) NULL)",
       {"a SIGNEDINT32 NOT NULL", "b CHAR(20) default=x min=1", "c SIGNEDINT32"},
       {"1:v1:null", "2:v2:null", "3:v3:null"}},
      {"ALTER TABLE t ADD (d SIGNEDINT64 DEFAULT 7)",
       {"a SIGNEDINT32 NOT NULL", "b CHAR(20) default=x min=1", "c SIGNEDINT32", "d SIGNEDINT64 default=7"},
       {"1:v1:null:7", "2:v2:null:7", "3:v3:null:7"}},  // rows copied in take the new default
      {"ALTER TABLE t DROP c",
       {"a SIGNEDINT32 NOT NULL", "b CHAR(20) default=x min=1", "d SIGNEDINT64 default=7"},
       {"1:v1:7", "2:v2:7", "3:v3:7"}},
      {"ALTER TABLE t ALTER COLUMN (a SIGNEDINT64)",
       {"a SIGNEDINT64 NOT NULL", "b CHAR(20) default=x min=1", "d SIGNEDINT64 default=7"},
       {"1:v1:7", "2:v2:7", "3:v3:7"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Statement);
    RunScript(*f.Owner, s.Statement);
    EXPECT_EQ(Columns(*f.Engine, "t"), s.Columns);
    EXPECT_EQ(Rows(*f.Engine, "t"), s.Rows);
  }
  // Text that does not convert: the rebuild fails and the table stays.
  const statementtest::TError e = ErrorOf([&] { RunScript(*f.Owner, "ALTER TABLE t MODIFY (b INTEGER)"); });
  EXPECT_EQ(e.Code, 30265);
  // With start position 0, rfind can match only at the very beginning, so this is a prefix test;
  // the rest of the message is left open.
  EXPECT_EQ(e.Message.rfind("Error altering teble: 'Restructure table error: 'Error - restructure table 't' failed.", 0), 0u)
      << e.Message;
  EXPECT_EQ(Columns(*f.Engine, "t")[1], "b CHAR(20) default=x min=1");
  // steps[3] is the last step; adding one after it means moving this index too.
  EXPECT_EQ(Rows(*f.Engine, "t"), steps[3].Rows);
}

// DROP TABLE ... CASCADE of a disk table takes the keys of the other tables
// that referred to it: none is left naming a table that is gone.
TEST(DDLExecute, DropCascadeTakesTheReferringKeysWithIt) {
  TDatabaseFixture f;
  // p has to come first, as a key to a table that does not exist is refused with 30248.
  RunScript(*f.Owner, "CREATE TABLE p (x INTEGER PRIMARY KEY); CREATE TABLE c (x INTEGER, FOREIGN KEY f (x) REFERENCES p)");
  RunScript(*f.Owner, "DROP TABLE p CASCADE");
  // The CASCADE case in the first test looks only at p; here c must survive with its column and an
  // empty key part.
  EXPECT_EQ(TableState(*f.Engine, "c"), "x | |");
}

// The ALTER TABLE message quotes the inner error with its own code. ErrorOf cuts at the last
// native error ending only, so the quoted 30351 stays while the outer code is taken off.
TEST(DDLExecute, FailuresAreWrappedInTheStatementsCode) {
  TDatabaseFixture f;
  RunScript(*f.Owner, "CREATE TABLE t (a INTEGER, c INTEGER)");
  struct Case {
    const char* Statement;
    const char* Message;
  } cases[] = {
      {"ALTER TABLE t ADD (c INTEGER)", "Error altering teble: 'Field by name 'c' already exists - Native error: 30351'"},
      {"CREATE TABLE t (x INTEGER)", "Cannot create table. Table 't' already exists"},
  };
  // Both cases share one t, which works because neither statement gets to change it.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { RunScript(*f.Owner, c.Statement); }).Message, c.Message);
}

}  // namespace
}  // namespace kv::engine::sql
