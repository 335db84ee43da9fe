/*
 * Runs SQL scripts through the statement processor to check which command each statement gets, at
 * which token its parse starts, what the errors say and what is left after a run. Most checks swap
 * in a table of probe commands, which write their parse, run and release into a shared log that
 * the tests then read. The statement table has to be set before the script is run, and a script is
 * given first and executed second. The error tests use the plain database fixture instead, one of
 * them with a table that supplies no command.
 */
#include "engine/sql/statements/ZYRLocalSQLProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/statements/ZYRSQLCommand.h"
#include "tests/engine/sql/statements/ProbeStatements.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

using statementtest::TDatabaseFixture;
using K = TZYRSQLStatementKind;
using statementtest::Log;
using statementtest::ProbeTable;

// Answers every statement kind with an empty factory, as if no class were registered for it.
TZYRSQLCommandFactory NothingBuilt(K) { return nullptr; }

struct TProbeFixture : TDatabaseFixture {
  // Can be built from *Owner here because the base class, which holds the owner, is complete
  // before the members of this struct are initialised.
  TZYRLocalSQLProcessor Processor{*Owner};
  TProbeFixture() {
    // The log is shared by the tests of the process, so entries left by an earlier one would upset
    // the exact comparisons.
    Log.clear();
    Processor.SetStatementTable(&ProbeTable);
  }
  // Read the returned cursor before the next call: the command that reports it is freed once
  // another statement starts.
  TZYRLocalCursor* Run(const std::string& Script) {
    Processor.SetSQL(Script.c_str());
    return Processor.Execute();
  }
};

TEST(Dispatcher, ChoosesTheClassByTheFirstTokensAndStartsItsParseWhereTheTestLeft) {
  TProbeFixture f;
  const struct {
    const char* Script;
    // The statement kind, then after the @ the token where its parse began. An opening parenthesis
    // counts as SELECT, and RENAME begins at the table name whether or not TABLE was written; with
    // nothing after TABLE the token text is empty.
    const char* Parsed;
  } cases[] = {
      {"select * from t", "SELECT@select"},
      {"(select a from t) union (select a from u)", "SELECT@("},
      {"insert into t values (1)", "INSERT@insert"},
      {"update t set a = 1", "UPDATE@update"},
      {"delete from t", "DELETE@delete"},
      {"create table t (a integer)", "CREATE TABLE@table"},
      {"create unique index i on t (a)", "CREATE INDEX@unique"},
      {"create index i on t (a)", "CREATE INDEX@index"},
      {"drop table t", "DROP TABLE@table"},
      {"drop index t.i", "DROP INDEX@index"},
      {"alter table t add b integer", "ALTER TABLE@table"},
      {"rename table a to b", "RENAME TABLE@a"},
      {"rename a to b", "RENAME TABLE@a"},
      {"rename table", "RENAME TABLE@"},
      {"start transaction", "START TRANSACTION@start"},
      {"commit", "COMMIT@commit"},
      {"rollback", "ROLLBACK@rollback"},
  };
  for (const auto& c : cases) {
    f.Run(c.Script);
    // Guards the index in the next check, since subtracting 2 from a smaller size would wrap
    // around.
    ASSERT_GE(Log.size(), 2u) << c.Script;
    // The log grows over the cases and a run ends with the parse entry and then the run entry, so
    // the parse is the last but one. The free of the previous command comes earlier and does not
    // disturb this.
    EXPECT_EQ(Log[Log.size() - 2], c.Parsed) << c.Script;
  }
}

TEST(Dispatcher, ErrorsOfTheFirstTokensNameTokenAndPosition) {
  TDatabaseFixture f;
  const struct {
    const char* Script;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"create view v as select * from t", 30147,
       "Object type keyword expected, but 'view' found at line 1, column 8"},
      {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
      {"drop view v", 30149, "Object type keyword expected, but 'view' found at line 1, column 6"},
      {"  DROP", 30150, "Unexpected end of SQL command found at line 1, column 3"},
      {"alter index i", 30151, "Object type keyword expected, but 'index' found at line 1, column 7"},
      {"alter", 30152, "Unexpected end of SQL command found at line 1, column 1"},
      {"rename", 30353, "Unexpected end of SQL command found at line 1, column 1"},
      {"GRANT select on t to public", 30153, "SQL token expected, but 'GRANT' found at line 1, column 1"},
      {"hello world", 30154, "SQL token expected, but 'hello' found at line 1, column 1"},
      {"'select'", 30154, "SQL token expected, but 'select' found at line 1, column 1"},
      {":p", 30154, "SQL token expected, but 'p' found at line 1, column 1"},
      // Lines count from the statement's start: the character after the ';'.
      {"rollback;\n\n   grant", 30153, "SQL token expected, but 'grant' found at line 3, column 4"},
  };
  f.Owner->Params.AddParam()->SetName("p");  // a null value
  // Gives the rollback in the last script something to end. The other scripts are refused at their
  // first statement and leave the transaction open.
  f.Db->StartTransaction();
  for (const auto& c : cases) {
    const statementtest::TError e = statementtest::ErrorOf([&] { statementtest::RunScript(*f.Owner, c.Script); });
    EXPECT_EQ(e.Code, c.Code) << c.Script;
    // When the text ends too early, the position is that of the last word found, not of the end:
    // two blanks and DROP give column 3.
    EXPECT_EQ(e.Message, c.Message) << c.Script;
  }
  // The statement before the failing one kept its effect.
  EXPECT_FALSE(f.Db->InTransaction());
}

TEST(Dispatcher, StatementWithoutItsClassIsRefusedClearly) {
  TDatabaseFixture f;
  TZYRLocalSQLProcessor processor(*f.Owner);
  processor.SetStatementTable(&NothingBuilt);
  processor.SetSQL("commit;\n  insert into t values (1)");
  // The text is accepted by SetSQL and refused by Execute. The error names the first statement,
  // COMMIT, so the INSERT after it is not reached.
  const statementtest::TError e = statementtest::ErrorOf([&] { processor.Execute(); });
  EXPECT_EQ(e.Code, 30157);
  EXPECT_EQ(e.Message, "SQL statement 'COMMIT' is not supported yet (line 1, column 1)");
}

TEST(Dispatcher, ScriptSumsTheRowsAndGivesTheLastStatementsCursorBeforeItsFirstRow) {
  TProbeFixture f;
  // Makes the one row that the record count below expects; the probe inserts report a number of
  // rows without adding to this count.
  f.Insert("one");
  TZYRLocalCursor* cursor = f.Run("insert 2; insert 3; select * from rows");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor, f.Processor.GetCommand()->GetCursor());
  // 2 and 3 are added up, and the SELECT adds nothing.
  EXPECT_EQ(f.Processor.GetAffectedRows(), 5);
  EXPECT_TRUE(cursor->GetBeforeFirst());
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  EXPECT_TRUE(f.Processor.GetReadOnlyResult());
  // One statement object at a time: each is freed when the next one starts.
  EXPECT_EQ(Log, (std::vector<std::string>{"INSERT@insert", "run INSERT", "free", "INSERT@insert", "run INSERT", "free",
                                           "SELECT@select", "run SELECT"}));

  // A live result was asked for; a statement after the SELECT leaves no cursor.
  f.Processor.SetRequestLive(true);
  EXPECT_NE(f.Run("select * from rows"), nullptr);
  EXPECT_FALSE(f.Processor.GetReadOnlyResult());
  // The sum starts again with each run; otherwise the 5 of the first script would still be here.
  EXPECT_EQ(f.Processor.GetAffectedRows(), 0);
  // The empty statement between the two semicolons is passed over, so the INSERT is the last one
  // and the result has no cursor.
  EXPECT_EQ(f.Run("select * from rows; insert 4;;"), nullptr);
  EXPECT_EQ(f.Processor.GetAffectedRows(), 4);
  EXPECT_EQ(f.Run("  -- nothing\n"), nullptr);
  // A script with nothing but a comment also drops the command of the run before.
  EXPECT_EQ(f.Processor.GetCommand(), nullptr);
}

TEST(Dispatcher, FailureEndsTheScriptAndKeepsWhatRanBefore) {
  TProbeFixture f;
  EXPECT_EQ(kv::test::NativeErrorOf([&] { f.Run("insert 1; select * from rows; revoke; insert 2"); }), 30153);
  // The SELECT is already freed when revoke is refused, and no entry of the second INSERT follows.
  EXPECT_EQ(Log, (std::vector<std::string>{"INSERT@insert", "run INSERT", "free", "SELECT@select", "run SELECT", "free"}));
  // A failing run of a statement keeps the statement until the next run.
  Log.clear();
  f.Owner->Database = nullptr;  // the probe's SELECT cannot open its cursor
  EXPECT_THROW(f.Run("select * from rows"), std::exception);
  EXPECT_NE(f.Processor.GetCommand(), nullptr);
  // Has to be restored before the next run.
  f.Owner->Database = f.Db.get();
  f.Run("insert 1");
  // The free comes after the failed run and before the next parse: the failed command was kept
  // until then.
  EXPECT_EQ(Log, (std::vector<std::string>{"SELECT@select", "run SELECT", "free", "INSERT@insert", "run INSERT"}));
}

}  // namespace
}  // namespace kv::engine::sql
