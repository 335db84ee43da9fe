/*
 * Runs START TRANSACTION, COMMIT and ROLLBACK as script text and checks the effect on the database
 * component's transaction state and on its rows. Rows are read back through the same component,
 * through a second one on the same file, and after closing and reopening, so that uncommitted,
 * committed and stored data can be told apart. The transaction belongs to the component and not to
 * a script: one script may start it and a later one end it. Errors are compared by code, and often
 * by full message, including the line and column of the offending token.
 */
#include "engine/sql/statements/transactions/ZYRTransactionStatements.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/session/ZYRSession.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql {
namespace {

using statementtest::ErrorOf;
using statementtest::RunScript;
using statementtest::TDatabaseFixture;
using statementtest::TError;

TEST(TransactionStatements, RollbackUndoesAndCommitNoFlushKeeps) {
  TDatabaseFixture f;
  f.Insert("before");
  // The result is a count of affected rows, so transaction statements return 0, while the one-row
  // UPDATE in the next test returns 1.
  EXPECT_EQ(RunScript(*f.Owner, "START TRANSACTION"), 0);
  EXPECT_TRUE(f.Db->InTransaction());
  f.Insert("undone");
  EXPECT_EQ(RunScript(*f.Owner, "ROLLBACK"), 0);
  EXPECT_FALSE(f.Db->InTransaction());
  EXPECT_EQ(f.Rows(), (disktest::TContents{{"before", "body of before"}}));

  RunScript(*f.Owner, "start transaction");
  f.Insert("kept");
  RunScript(*f.Owner, "commit noflush");
  EXPECT_FALSE(f.Db->InTransaction());
  // Another component of the file sees the committed row.
  TZYRDatabase other(*f.Engine);
  sqltest::SetUp(other, f.File, "other");
  other.Open();
  EXPECT_EQ(sqltest::TRowsTable(other, "ROWS").Rows().count("kept"), 1u);
  other.Close();

  RunScript(*f.Owner, "start transaction; commit");
  EXPECT_FALSE(f.Db->InTransaction());
  // Reopening drops what the component holds in memory, so the two rows, 'before' and 'kept', come
  // from the file. The commit without a flush must survive this as well.
  f.Db->Close();
  f.Db->Open();
  EXPECT_EQ(f.Rows().size(), 2u);
}

// Inside a transaction a table stays loaded from one statement to the
// next: another session opening it in between, a rollback, and another
// component's commit after the transaction are all seen as before.
TEST(TransactionStatements, StatementsOfOneTransactionShareTheTable) {
  TDatabaseFixture f;
  f.Insert("before");
  TZYRDatabase other(*f.Engine);
  sqltest::SetUp(other, f.File, "other");
  other.Open();
  RunScript(*f.Owner, "START TRANSACTION");
  f.Insert("a");
  f.Insert("b");
  // The other component sees only 'before', since 'a' and 'b' are not committed. Its opening of
  // the table must not disturb the copy in use by the transaction, which takes 'c' next.
  EXPECT_EQ(sqltest::TRowsTable(other, "ROWS").Rows().size(), 1u);
  f.Insert("c");
  EXPECT_EQ(f.Rows().size(), 4u);
  RunScript(*f.Owner, "COMMIT");
  EXPECT_EQ(sqltest::TRowsTable(other, "ROWS").Rows().size(), 4u);

  RunScript(*f.Owner, "START TRANSACTION");
  f.Insert("undone");
  EXPECT_EQ(RunScript(*f.Owner, "UPDATE ROWS SET Body = 'changed' WHERE Title = 'a'"), 1);
  RunScript(*f.Owner, "ROLLBACK");
  // Committed by the other component while this one has no transaction, so whatever this one still
  // holds of the table is out of date. The next transaction must start from the new contents, or
  // its commit would lose this row.
  sqltest::TRowsTable(other, "ROWS").Insert("theirs");
  RunScript(*f.Owner, "START TRANSACTION");
  f.Insert("after");
  RunScript(*f.Owner, "COMMIT");
  const disktest::TContents rows = f.Rows();
  // The six rows are before, a, b, c, theirs and after. Row 'a' must have its old body again, as
  // the UPDATE was rolled back.
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.count("theirs"), 1u);
  EXPECT_EQ(rows.count("undone"), 0u);
  EXPECT_EQ(rows.at("a"), "body of a");
  other.Close();
  f.Db->Close();
  f.Db->Open();
  EXPECT_EQ(f.Rows(), rows);
}

TEST(TransactionStatements, DisconnectInBetweenRollsBack) {
  TDatabaseFixture f;
  RunScript(*f.Owner, "start transaction");
  f.Insert("lost");
  f.Db->Close();
  // With the database closed the error is an EDatabaseError. Once it is open again, the same
  // statement raises a numbered error because no transaction is running.
  EXPECT_THROW(RunScript(*f.Owner, "commit"), EDatabaseError) << "Database is not opened";
  f.Db->Open();
  EXPECT_TRUE(f.Rows().empty());
  const TError commit = ErrorOf([&] { RunScript(*f.Owner, "commit"); });
  EXPECT_EQ(commit.Code, 10816);
  EXPECT_EQ(commit.Message, "Transaction is not started in database '" + f.File + "'");
  // COMMIT and ROLLBACK outside a transaction have separate codes, 10816 and 10818.
  EXPECT_EQ(ErrorOf([&] { RunScript(*f.Owner, "rollback"); }).Code, 10818);
  // The component can start again.
  RunScript(*f.Owner, "start transaction");
  f.Insert("new");
  RunScript(*f.Owner, "commit");
  EXPECT_EQ(f.Rows().size(), 1u);
}

TEST(TransactionStatements, ParsingAndItsErrors) {
  TDatabaseFixture f;
  const struct {
    const char* Script;
    TError Error;
  } cases[] = {
      {"start", {10845, "Unexpected end of SQL command found at line 1, column 1"}},
      {"start work", {10846, "SQL token expected, but 'work' found at line 1, column 7"}},
      {"start transaction isolation level serializable",
       {10851, "Unexpected token 'isolation' found at line 1, column 19"}},
      {"commit work", {10852, "Unexpected token 'work' found at line 1, column 8"}},
      {"commit noflush now", {10852, "Unexpected token 'now' found at line 1, column 16"}},
      {"rollback work", {10853, "Unexpected token 'work' found at line 1, column 10"}},
      {"rollback\n  to savepoint a", {10853, "Unexpected token 'to' found at line 2, column 3"}},
  };
  for (const auto& c : cases) {
    const TError e = ErrorOf([&] { RunScript(*f.Owner, c.Script); });
    EXPECT_EQ(e.Code, c.Error.Code) << c.Script;
    EXPECT_EQ(e.Message, c.Error.Message) << c.Script;
    EXPECT_FALSE(f.Db->InTransaction()) << c.Script << ": a statement that fails to parse does not run";
  }

  const struct {
    const char* Text;
    bool Flush;
  } commits[] = {{"commit", true}, {"COMMIT NoFlush", false}, {"commit /* x */ noflush;", false}};
  for (const auto& c : commits) {
    TZYRLexer lexer(c.Text, nullptr);
    ASSERT_TRUE(lexer.HasNextCommand());
    // The command is parsed but not executed, so the flush flag can be read with no transaction
    // open. The cast below holds because Create is given TZYRCommit.
    auto command = TZYRSQLCommand::Create<TZYRCommit>(lexer, *f.Owner);
    EXPECT_EQ(static_cast<TZYRCommit&>(*command).GetFlush(), c.Flush) << c.Text;
  }
}

TEST(TransactionStatements, ComponentStateErrors) {
  TDatabaseFixture f;
  // Statements of a script take effect one by one: the second fails, but the transaction started
  // by the first stays open and has to be rolled back below.
  const TError twice = ErrorOf([&] { RunScript(*f.Owner, "start transaction;\nstart transaction"); });
  EXPECT_EQ(twice.Code, 10814);
  EXPECT_EQ(twice.Message, "Transaction already started in database '" + f.File + "'");
  EXPECT_TRUE(f.Db->InTransaction()) << "the first statement kept its effect";
  RunScript(*f.Owner, "rollback");

  // A query on the in-memory database takes no transaction.
  TZYRSession& session = f.Engine->GetDefaultSession();
  TZYRDatabase* memory = session.OpenDatabase("MEMORY");
  ASSERT_NE(memory, nullptr) << session.GetLastOpenError();
  statementtest::TOwnerQueryDouble owner(*f.Engine, memory);
  owner.InMemory = true;
  const TError e = ErrorOf([&] { RunScript(owner, "start transaction"); });
  EXPECT_EQ(e.Code, 10831);
  EXPECT_EQ(e.Message, "Cannot start transaction. Only disk databases are allowed for this");
  session.CloseDatabase(*memory);

  // This owner has no database at all, so COMMIT fails before any transaction state can matter.
  statementtest::TOwnerQueryDouble unbound(*f.Engine);
  EXPECT_THROW(RunScript(unbound, "commit"), EDatabaseError);
}

}  // namespace
}  // namespace kv::engine::sql
