/*
 * Exercises a query component from its SQL text to its rows: preparing, running with ExecSQL or
 * Open, row counts, parameters, database events and links to a master. Setting the text parses out
 * the parameters; a run prepares the script if Prepare has not already done so, passes the values
 * in and executes statement by statement, and what it prepared itself is dropped again after
 * ExecSQL or Close. Some tests run real transaction and table statements and look at the database,
 * others use probe statements and read the shared log. The fixture clears that log, so a test
 * starts with an empty one.
 */
#include "engine/sql/query/ZYRQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/statements/ProbeStatements.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql {
namespace {

using statementtest::ErrorOf;
using statementtest::Log;
using statementtest::TDatabaseFixture;
using statementtest::TError;

// Queries on the fixture's database "db"; Probe ones run stand-in statements.
struct TQueryFixture : TDatabaseFixture {
  TQueryFixture() { Log.clear(); }
  std::unique_ptr<TZYRQuery> NewQuery(const std::string& SQL, bool Probe = false) {
    auto q = std::make_unique<TZYRQuery>(*Engine);
    q->SetDatabaseName("db");
    if (Probe) q->SetStatementTable(&statementtest::ProbeTable);
    q->SetSQLText(SQL);
    return q;
  }
  int Count(const std::string& Entry) { return int(std::count(Log.begin(), Log.end(), Entry)); }
};

TEST(Query, TransactionScriptsRunThroughExecSQL) {
  TQueryFixture f;
  auto start = f.NewQuery("START TRANSACTION");
  auto commit = f.NewQuery("COMMIT\n  NOFLUSH");
  auto rollback = f.NewQuery("rollback");
  start->ExecSQL();
  EXPECT_TRUE(f.Db->InTransaction());
  EXPECT_FALSE(start->GetPrepared()) << "not prepared by Prepare: unprepared after the run";
  EXPECT_EQ(start->GetRowsAffected(), 0);
  f.Insert("undone");
  rollback->ExecSQL();
  EXPECT_TRUE(f.Rows().empty());

  start->ExecSQL();
  f.Insert("kept");
  commit->ExecSQL();
  EXPECT_FALSE(f.Db->InTransaction());
  EXPECT_EQ(f.Rows().count("kept"), 1u);

  // A disconnect in between: the transaction is gone with the connection,
  // and a prepared query was disconnected with the component.
  commit->Prepare();
  start->ExecSQL();
  f.Insert("lost");
  f.Db->Close();
  EXPECT_FALSE(commit->GetPrepared());
  const TError e = ErrorOf([&] { commit->ExecSQL(); });  // connects again
  EXPECT_EQ(e.Code, 10816);
  EXPECT_EQ(e.Message, "Transaction is not started in database '" + f.File + "'");
  EXPECT_TRUE(f.Db->GetConnected());
  EXPECT_EQ(f.Rows().count("lost"), 0u);

  TZYRQuery memory(*f.Engine);
  memory.SetDatabaseName("MEMORY");
  memory.SetSQLText("start transaction");
  EXPECT_EQ(ErrorOf([&] { memory.ExecSQL(); }).Code, 10831);
}

TEST(Query, DefinitionScriptsRunStatementByStatement) {
  TQueryFixture f;
  auto q = f.NewQuery("CREATE TABLE t1 (a INTEGER);\nCREATE INDEX i1 ON t1 (a);\n  CREATE VIEW v AS SELECT a FROM t1;\n"
                      "CREATE TABLE t2 (a INTEGER)");
  const TError e = ErrorOf([&] { q->ExecSQL(); });
  EXPECT_EQ(e.Code, 30147);
  EXPECT_EQ(e.Message, "Object type keyword expected, but 'VIEW' found at line 2, column 10");
  EXPECT_TRUE(f.Db->TableExists("t1")) << "the statements before the failing one kept their effects";
  EXPECT_FALSE(f.Db->TableExists("t2"));

  q->SetSQLText("DROP TABLE t1; CREATE TABLE t2 (a INTEGER); RENAME TABLE t2 TO t3");
  q->ExecSQL();
  EXPECT_EQ(q->GetRowsAffected(), 0);
  EXPECT_FALSE(f.Db->TableExists("t1"));
  EXPECT_TRUE(f.Db->TableExists("t3"));

  // The same on the in-memory database.
  TZYRQuery memory(*f.Engine);
  memory.SetInMemory(true);
  memory.SetSQLText("CREATE TABLE m (a INTEGER); DROP TABLE m; CREATE TABLE m (b INTEGER)");
  memory.ExecSQL();
  EXPECT_NE(ErrorOf([&] { memory.ExecSQL(); }).Code, 0) << "m exists already";
}

TEST(Query, PreparingAndItsErrors) {
  TQueryFixture f;
  // A single character is too short to be a statement and gives 30142, while a query with no text
  // at all gives 20034 from both ExecSQL and Open.
  auto q = f.NewQuery("x");
  EXPECT_EQ(q->GetRowsAffected(), -1);
  const TError shortText = ErrorOf([&] { q->Prepare(); });
  EXPECT_EQ(shortText.Code, 30142);
  EXPECT_EQ(shortText.Message, "No SQL statement available");
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_EQ(ErrorOf([&] { q->ExecSQL(); }).Code, 30142);
  q->SetSQL({});
  EXPECT_EQ(ErrorOf([&] { q->ExecSQL(); }).Code, 20034);
  EXPECT_EQ(ErrorOf([&] { q->Open(); }).Code, 20034);

  // A parse error passes through and leaves the query as it was.
  q->SetSQLText("commit work");
  q->Prepare();
  // Prepare accepts the text; the parse error only comes with the run. The query stays prepared
  // because Prepare, not ExecSQL, made it so.
  EXPECT_EQ(ErrorOf([&] { q->ExecSQL(); }).Code, 10852);
  EXPECT_TRUE(q->GetPrepared());
  q->UnPrepare();
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_EQ(q->GetProcessor(), nullptr);
}

TEST(Query, RowsAffectedAcrossRunsAndUnprepare) {
  TQueryFixture f;
  // Each probe insert reports its number as rows affected, so one run gives 2 + 3 + 4 = 9.
  auto q = f.NewQuery("insert 2; insert 3;\n insert 4", true);
  q->Prepare();
  q->ExecSQL();
  EXPECT_TRUE(q->GetPrepared()) << "Prepare holds it";
  EXPECT_EQ(q->GetRowsAffected(), 9);
  q->UnPrepare();
  EXPECT_EQ(q->GetRowsAffected(), 9);
  // This run prepares for itself and starts its count again: 9, not 18.
  q->ExecSQL();
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_EQ(q->GetRowsAffected(), 9);

  // Opened: the count of a run with a cursor is not kept.
  f.Insert("a");
  q->SetSQLText("insert 5; select * from rows");
  q->Open();
  EXPECT_EQ(q->GetRowsAffected(), 5);
  q->Close();
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_EQ(q->GetRowsAffected(), -1);
}

TEST(Query, OpenGivesTheLastCursorReadOnlyUnlessLive) {
  TQueryFixture f;
  f.Insert("a");
  f.Insert("b");
  auto q = f.NewQuery("select * from rows", true);
  q->Open();
  EXPECT_EQ(q->GetRecordCount(), 2);
  EXPECT_EQ(q->FieldByName("Title").GetAsString(), "a") << "from the first row";
  EXPECT_TRUE(q->GetReadOnly());
  EXPECT_EQ(ErrorOf([&] { q->Delete(); }).Code, 10069);
  EXPECT_THROW(q->Edit(), EDatabaseError);
  EXPECT_THROW(q->Insert(), EDatabaseError);
  EXPECT_EQ(ErrorOf([&] { q->Prepare(); }).Code, 30141);
  EXPECT_EQ(q->GetDBFlags(), 1u) << "a failed Prepare holds nothing";
  // Every open runs the script again.
  q->Close();
  q->Open();
  EXPECT_EQ(f.Count("run SELECT"), 2);
  q->Close();

  // Live is asked for while the query is closed, and Post then writes through to the table: title
  // a of the first row becomes c.
  q->SetRequestLive(true);
  q->Open();
  EXPECT_FALSE(q->GetReadOnly());
  q->Edit();
  q->FieldByName("Title").SetAsString("c");
  q->Post();
  q->Close();
  EXPECT_EQ(f.Rows().count("c"), 1u);

  // A query prepared by Prepare keeps its processor while closed; unpreparing
  // an open one closes it first, since the result goes with the processor.
  q->Prepare();
  q->Open();
  q->Close();
  EXPECT_TRUE(q->GetPrepared());
  q->Open();
  q->UnPrepare();
  EXPECT_FALSE(q->GetActive());
  EXPECT_EQ(q->GetCursor(), nullptr);

  // A live result of a read-only database stays read-only.
  f.Db->Close();
  f.Db->SetReadOnly(true);
  // The database was closed above, so this Open connects again, now read-only, and that outweighs
  // the live request still in force.
  q->Open();
  EXPECT_TRUE(q->GetReadOnly());
  EXPECT_THROW(q->Edit(), EDatabaseError);
}

TEST(Query, NewTextClosesAndKeepsValuesOfNamesThatStay) {
  TQueryFixture f;
  auto q = f.NewQuery("select :a, :b", true);
  q->ParamByName("a").SetAsInteger(1);
  q->ParamByName("b").SetAsString("two");
  q->Open();
  EXPECT_EQ(Log, (std::vector<std::string>{"SELECT@select", ":a=1", ":b=two", "run SELECT"}));
  // :B takes the value two from b, since case is ignored; a has no marker left and goes, and c is
  // new and null.
  q->SetSQLText("select :B, :c");
  EXPECT_FALSE(q->GetActive());
  EXPECT_FALSE(q->GetPrepared());
  ASSERT_EQ(q->GetParams().GetCount(), 2);
  EXPECT_EQ(q->GetParams().GetItem(0).GetAsString(), "two");
  EXPECT_TRUE(q->GetParams().GetItem(1).IsNull());
  EXPECT_EQ(q->GetParsedText(), "select ?, ?");

  // Without ParamCheck the list stays as it is.
  q->SetParamCheck(false);
  // Nothing is parsed now: the list still holds B and c, and the text keeps :d instead of a
  // question mark.
  q->SetSQLText("select :d");
  EXPECT_EQ(q->GetParams().GetCount(), 2);
  EXPECT_EQ(q->GetParsedText(), "select :d");
}

TEST(Query, ParametersReachTheScriptAsEngineValues) {
  TQueryFixture f;
  auto q = f.NewQuery("insert 1 :i :s :b :n :f", true);
  q->ParamByName("i").SetAsInteger(-5);
  q->ParamByName("s").SetAsString("text");
  // The length is given because the zero byte would otherwise end the string after one byte.
  q->ParamByName("b").SetAsBlob(std::string("\x01\x00z", 3));
  q->ParamByName("f").SetAsBoolean(true);
  q->ExecSQL();
  // The expected blob entry is 11 bytes, 8 of prefix and 3 of data. The unset :n goes in as null,
  // and free ends the log because ExecSQL unprepares after its run.
  EXPECT_EQ(Log, (std::vector<std::string>{"INSERT@insert", ":i=-5", ":s=text", std::string(":b=blob:\x01\x00z", 11),
                                           ":n=null", ":f=True", "run INSERT", "free"}));

  TZYROleVariant v;
  v.VType = TZYROleVariant::varInteger;
  v.VInteger = 3;
  // The declared type decides, not the variant's own: ftUnknown is refused at the run even though
  // the value is an integer.
  q->ParamByName("n").SetValue(v, ftUnknown);
  const TError e = ErrorOf([&] { q->ExecSQL(); });
  EXPECT_EQ(e.Code, 30289);
  EXPECT_EQ(e.Message, "Unknown DataType: '0'");
}

TEST(Query, DatabaseEventsAroundTheScript) {
  TQueryFixture f;
  auto q = f.NewQuery("insert 1", true);
  std::vector<TZYRDatabaseClient*> before, after;
  bool abort = true;
  f.Db->BeforeExecuteSQL = [&](TZYRDatabaseClient& Sender, bool& Abort) {
    before.push_back(&Sender);
    Abort = abort;
  };
  f.Db->AfterExecuteSQL = [&](TZYRDatabaseClient& Sender) { after.push_back(&Sender); };
  // The unary plus turns both lambdas into plain function pointers, giving the list one element
  // type.
  for (auto run : {+[](TZYRQuery& Q) { Q.ExecSQL(); }, +[](TZYRQuery& Q) { Q.Open(); }}) {
    try {
      run(*q);
      ADD_FAILURE() << "not blocked";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Execute SQL script is blocked by database event");
    }
  }
  EXPECT_TRUE(Log.empty()) << "nothing ran";
  EXPECT_FALSE(q->GetActive());
  abort = false;
  q->ExecSQL();
  // Two blocked runs and one that passed make three calls before; a blocked run makes no call
  // after.
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(after, (std::vector<TZYRDatabaseClient*>{q.get()}));
}

TEST(Query, DetailFollowsItsMaster) {
  TQueryFixture f;
  f.Insert("a");
  f.Insert("b");
  auto master = f.NewQuery("select * from rows", true);
  auto detail = f.NewQuery("select :Title", true);
  detail->SetDataSource(master.get());
  EXPECT_THROW(master->SetDataSource(detail.get()), EDatabaseError) << "Circular datalinks are not allowed";
  EXPECT_THROW(detail->SetDataSource(detail.get()), EDatabaseError);
  master->Open();
  detail->Open();
  EXPECT_EQ(f.Count(":Title=a"), 1);
  master->Next();
  EXPECT_EQ(f.Count(":Title=b"), 1) << "the detail opened again";
  EXPECT_TRUE(detail->GetActive());
  // A value read from the master does not count as bound, and that is what lets the next move
  // replace it.
  EXPECT_FALSE(detail->GetParams().GetItem(0).GetBound());

  std::vector<TZYRField*> masterFields, detailFields;
  detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], &master->FieldByName("Title"));
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(detailFields[0], &detail->FieldByName("Title"));

  // A value the application set stays.
  detail->ParamByName("Title").SetAsString("fixed");
  // The move still runs the detail again, but with fixed; :Title=a stays at the one run from the
  // first open.
  master->First();
  EXPECT_EQ(f.Count(":Title=fixed"), 1);
  EXPECT_EQ(f.Count(":Title=a"), 1);

  // A table as the master.
  TZYRTable table(*f.Engine);
  table.SetDatabaseName("db");
  table.SetTableName("ROWS");
  detail->SetDataSource(&table);
  // Unbinding drops the hold of the fixed value, so the table can supply the parameter.
  detail->GetParams().GetItem(0).SetBound(false);
  detail->Close();
  table.Open();
  detail->Open();
  table.Last();
  EXPECT_EQ(f.Count(":Title=b"), 2);
  // The link goes back to the query, or closing that master below would prove nothing about the
  // detail.
  detail->SetDataSource(master.get());

  // A master without the field: the field-not-found error.
  auto other = f.NewQuery("select :Nope", true);
  other->SetDataSource(master.get());
  EXPECT_EQ(ErrorOf([&] { other->Open(); }).Code, 20003);
  master->Close();
  EXPECT_TRUE(detail->GetActive()) << "a closed master leaves the detail as it is";
}

TEST(Query, MasterDestroyedBeforeTheDetail) {
  TQueryFixture f;
  f.Insert("a");
  auto master = f.NewQuery("select * from rows", true);
  auto detail = f.NewQuery("select :Title", true);
  detail->SetDataSource(master.get());
  master->Open();
  detail->Open();
  // The dying master has to clear the link in the detail, which would otherwise be left with a
  // dangling pointer for its next Open.
  master.reset();
  EXPECT_EQ(detail->GetDataSource(), nullptr);
  EXPECT_TRUE(detail->GetActive());
  detail->Close();
  detail->Open();  // no master to read the parameter from
}

// Circles through tables and queries alike are refused, however long; a
// long chain that closes no circle is taken.
TEST(Query, CircularLinksThroughTablesAndQueries) {
  TQueryFixture f;
  f.Insert("a");
  auto q = f.NewQuery("select :ID", true);
  TZYRTable t(*f.Engine);
  t.SetDatabaseName("db");
  t.SetTableName("ROWS");
  t.SetIndexFieldNames("ID");
  t.SetMasterSource(q.get());
  t.SetMasterFields("ID");
  // t already follows q, so q following t would close the circle; the refused call leaves the
  // source null.
  EXPECT_THROW(q->SetDataSource(&t), EDatabaseError) << "Circular datalinks are not allowed";
  EXPECT_EQ(q->GetDataSource(), nullptr);
  q->SetDataSource(nullptr);
  t.SetMasterSource(nullptr);

  std::vector<std::unique_ptr<TZYRTable>> chain;
  for (int i = 0; i < 1500; ++i) {
    chain.push_back(std::make_unique<TZYRTable>(*f.Engine));
    if (i > 0) chain[i]->SetMasterSource(chain[i - 1].get());
  }
  q->SetDataSource(chain.back().get());
  // The 1500 tables hold 1499 links and q adds one to the last table; this link from the first
  // table back to q would be the 1501st and close the circle.
  EXPECT_THROW(chain.front()->SetMasterSource(q.get()), EDatabaseError);
  q->SetDataSource(nullptr);
}

}  // namespace
}  // namespace kv::engine::sql
