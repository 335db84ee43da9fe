// Rebuilding a table through the table component: restructure with new
// definitions (the table stays as it was unless every row made it), repair
// with its own, import from another data set, and the row copy they share
// (field by name, progress and abort, a failed row cancelled, one commit).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/sql/table/ZYRCopyTableRecords.h"
#include "tests/engine/sql/table/TableTestSupport.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine::sql::tabletest {
namespace {

// ORDERS with Count rows (customer i % 5, item "item<i>", qty i).
std::unique_ptr<TZYRTable> Orders(TFixture& F, int Count) {
  auto t = F.CreateOrders();
  t->Open();
  for (int i = 1; i <= Count; ++i) TFixture::Add(*t, i % 5, "item" + std::to_string(i), i);
  t->Close();
  return t;
}

std::vector<std::string> TableNames(TFixture& F) {
  std::vector<std::string> names;
  F.Db->GetTableNames(&names);
  std::sort(names.begin(), names.end());
  return names;
}

// Every row as "id:customer:item:qty", in the order of ID.
std::vector<std::string> Dump(TZYRTable& T) {
  T.Open();
  std::vector<std::string> out;
  for (T.First(); !T.GetEof() && !T.IsEmpty(); T.Next()) {
    std::string row;
    for (int32_t i = 0; i < T.GetFieldCount(); ++i) row += (i ? ":" : "") + T.GetField(i).GetAsString();
    out.push_back(row);
  }
  T.Close();
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Restructure, NewColumnsAndTypesReplaceTheTableOnlyWhenEveryRowMadeIt) {
  TFixture f;
  auto t = Orders(f, 57);
  const std::vector<std::string> before = Dump(*t);

  // A new column, QTY as text: every row converts.
  t->Open();
  t->Close();
  TZYRDataSetDefs& defs = t->GetDefs();
  TZYRAdvFieldDef& note = defs.RestructureAdvFieldDefs.AddFieldDef();
  note.Name = "NOTE";
  note.DataType = aftVarchar;
  note.Size = 10;
  defs.RestructureAdvFieldDefs.Find("QTY")->DataType = aftVarchar;
  defs.RestructureAdvFieldDefs.Find("QTY")->Size = 5;
  std::vector<double> progress;
  t->OnProgress = [&](TZYRTable&, double P, TZYRTableOperation Op, bool&) {
    EXPECT_EQ(Op, toRestructure);
    progress.push_back(P);
  };
  std::string log;
  ASSERT_TRUE(t->RestructureTable(log)) << log;
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(TableNames(f), std::vector<std::string>{"ORDERS"}) << "no temporary or old table stays";
  std::vector<std::string> expected = before;
  for (std::string& row : expected) row += ":";
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Dump(*t), expected);
  t->Open();
  EXPECT_EQ(t->GetIndexDefs().GetCount(), 2);
  TFixture::Add(*t, 9, "next");
  EXPECT_EQ(t->FieldByName("ID").GetAsInteger(), 58) << "the sequence goes on after the copied values";
  t->Close();

  // QTY back to INTEGER with one row's text not a number: that value is
  // logged, and the table stays as it was.
  t->Open();
  t->Edit();
  t->FieldByName("QTY").SetAsString("many");
  t->Post();
  t->Close();
  const std::vector<std::string> kept = Dump(*t);
  t->GetDefs().RestructureAdvFieldDefs.Find("QTY")->DataType = aftInteger;
  log.clear();
  EXPECT_FALSE(t->RestructureTable(log));
  EXPECT_NE(log.find("field 'QTY' was copied with Null value"), std::string::npos) << log;
  EXPECT_EQ(Dump(*t), kept);
  EXPECT_EQ(TableNames(f), std::vector<std::string>{"ORDERS"});
}

TEST(Restructure, AnAbortAtAnyProgressCallLeavesTheTableAsItWas) {
  TFixture f;
  auto t = Orders(f, 12);
  const std::vector<std::string> before = Dump(*t);
  int calls = 0;
  t->OnProgress = [&](TZYRTable&, double, TZYRTableOperation, bool&) { ++calls; };
  std::string log;
  ASSERT_TRUE(t->RestructureTable(true, log, nullptr, nullptr)) << log;
  ASSERT_GT(calls, 2);
  for (int at = 1; at <= calls; ++at) {
    int call = 0;
    t->OnProgress = [&](TZYRTable&, double, TZYRTableOperation, bool& Abort) { Abort = ++call == at; };
    log.clear();
    const bool done = t->RestructureTable(true, log, nullptr, nullptr);
    if (at == calls) {
      // The last call (100) comes after the copy: nothing is left to abort.
      EXPECT_TRUE(done) << log;
    } else {
      EXPECT_FALSE(done) << at;
      EXPECT_NE(log.find("Operation aborted"), std::string::npos) << log;
    }
    EXPECT_EQ(Dump(*t), before) << at;
    EXPECT_EQ(TableNames(f), std::vector<std::string>{"ORDERS"}) << at;
  }
}

TEST(Restructure, KeysOfOtherTablesFollowTheRebuiltTable) {
  TFixture f;
  auto a = Orders(f, 5);
  auto b = f.Table("LINES");
  b->GetFieldDefs().Add("ID", ftInteger);
  b->GetFieldDefs().Add("ORDERID", ftInteger);
  b->GetIndexDefs().Add("PK_LINES", "ID", ixPrimary | ixUnique);
  b->CreateTable();
  TZYRForeignKeyDef fk;
  fk.Name = "FK1";
  fk.ReferencedTable = "ORDERS";
  fk.FieldNames = "ORDERID";
  fk.DeleteAction = 1;
  b->AddForeignKey(fk);
  b->Open();
  b->Append();
  b->FieldByName("ID").SetAsInteger(1);
  b->FieldByName("ORDERID").SetAsInteger(3);
  b->Post();
  b->Close();

  std::string log;
  ASSERT_TRUE(a->RestructureTable(true, log, nullptr, nullptr)) << log;
  b->Open();
  ASSERT_EQ(b->GetForeignKeyDefs().GetCount(), 1);
  EXPECT_EQ(b->GetForeignKeyDefs().GetItem(0)->Name, "FK1") << "the key added for the time being took its name back";
  EXPECT_EQ(b->GetForeignKeyDefs().GetItem(0)->ReferencedTable, "ORDERS");
  EXPECT_EQ(b->GetForeignKeyDefs().GetItem(0)->DeleteAction, 1);
  b->Close();
  EXPECT_EQ(TableNames(f), (std::vector<std::string>{"LINES", "ORDERS"}));
  // The rebuilt table keeps the other side of the key, for LINES alone.
  const auto schema = kv::engine::testing::RunDbFileReader(f.File, "--catalogue --schema");
  int actions = 0;
  for (const auto& c : schema.at("constraint")) actions += c.at(1) == "5" ? 1 : 0;
  EXPECT_EQ(actions, 1);
}

// A restructure of ORDERS, which LINES refers to, killed at every write (the
// files as each write left them, from one run): the next exclusive open finds ORDERS wholly old or wholly new,
// no table of the rebuild beside it, and LINES' key still on ORDERS.
TEST(Restructure, AKillAtAnyWriteLeavesTheOldOrTheNewTable) {
  TFixture f;
  auto orders = Orders(f, 20);
  const std::vector<std::string> before = Dump(*orders);
  std::vector<std::string> after = before;
  for (std::string& row : after) row += ":";
  auto lines = f.Table("LINES");
  lines->GetFieldDefs().Add("ID", ftInteger);
  lines->GetFieldDefs().Add("ORDER_ID", ftInteger);
  lines->GetIndexDefs().Add("PK_LINES", "ID", ixPrimary | ixUnique);
  TZYRForeignKeyDef key;
  key.Name = "FK_LINES_ORDERS";
  key.FieldNames = "ORDER_ID";
  key.ReferencedTable = "ORDERS";
  lines->CreateTable();
  lines->AddForeignKey(key);
  orders.reset();
  lines.reset();
  f.Db.reset();
  const std::string file = f.File;
  ASSERT_FALSE(std::filesystem::exists(file + "-journal"));

  auto work = [&](int Progress) {
    auto engine = sqltest::MakeEngine();
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, file, "db");
    TZYRTable t(*engine);
    t.SetDatabaseName("db");
    t.SetTableName("ORDERS");
    t.Open();
    t.Close();
    TZYRAdvFieldDef& note = t.GetDefs().RestructureAdvFieldDefs.AddFieldDef();
    note.Name = "NOTE";
    note.DataType = aftVarchar;
    note.Size = 10;
    std::string log;
    (void)::write(Progress, "b", 1);
    if (!t.RestructureTable(log)) throw std::runtime_error(log);
    (void)::write(Progress, "e", 1);
  };
  // The run's end (event 0), then what a kill at each of its events leaves.
  kv::test::TempDir states;
  int total = 0;
  std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(f.Dir.Path(), states.Path(), work, &total);
  ASSERT_GT(total, 0);
  ASSERT_EQ(int(kills.size()), total);
  kills.insert(kills.begin(), {0, 1, 1, ""});
  int asNew = 0;
  for (const kv::test::TCrashState& kill : kills) {
    const int at = kill.Event;
    if (at > 0) kv::test::RestoreCrashState(kill, f.Dir.Path());
    f.Db = std::make_unique<TZYRDatabase>(*f.Engine);
    sqltest::SetUp(*f.Db, file, "db");
    f.Db->Close();
    f.Db->SetExclusive(true);
    f.Db->Open();
    EXPECT_EQ(TableNames(f), (std::vector<std::string>{"LINES", "ORDERS"})) << "event " << at;
    auto t = f.Table("ORDERS");
    const std::vector<std::string> now = Dump(*t);
    EXPECT_TRUE(now == before || now == after) << "event " << at;
    asNew += now == after;
    auto l = f.Table("LINES");
    l->Open();
    ASSERT_EQ(l->GetForeignKeyDefs().GetCount(), 1) << "event " << at;
    EXPECT_EQ(l->GetForeignKeyDefs().GetItem(0)->Name, "FK_LINES_ORDERS") << "event " << at;
    EXPECT_EQ(l->GetForeignKeyDefs().GetItem(0)->ReferencedTable, "ORDERS") << "event " << at;
    l->Close();
    t.reset();
    l.reset();
    f.Db.reset();
    if (at > 0) {
      EXPECT_EQ(kill.Ended, 0);
    }
  }
  EXPECT_GT(asNew, 1) << "some kills came after the new table took the name";
}

TEST(Restructure, ImportCopiesStructureRowsAndSequence) {
  TFixture f;
  auto source = Orders(f, 57);
  source->Open();
  auto copy = f.Table("COPY");
  std::string log;
  ASSERT_TRUE(copy->ImportTable(*source, log)) << log;
  source->Close();
  EXPECT_EQ(Dump(*copy), Dump(*source));
  copy->Open();
  EXPECT_EQ(copy->GetIndexDefs().GetCount(), 2);
  TFixture::Add(*copy, 1, "after");
  EXPECT_EQ(copy->FieldByName("ID").GetAsInteger(), 58);
}

TEST(CopyRecords, AFailedRowIsCancelledAndLoggedAndTheRestArriveInOneCommit) {
  TFixture f;
  auto source = Orders(f, 80);
  // Two rows share QTY 7 (rows 7 and 50, set so below); the target's
  // unique index on QTY refuses the second.
  source->Open();
  for (source->First(); source->FieldByName("ID").GetAsInteger() != 50; source->Next()) {
  }
  source->Edit();
  source->FieldByName("QTY").SetAsInteger(7);
  source->Post();
  source->Close();
  auto target = f.Table("TARGET");
  TFixture::DefineOrders(*target);
  target->GetIndexDefs().Add("IX_QTY", "QTY", ixUnique);
  target->CreateTable();

  source->Open();
  target->Open();
  std::string log;
  kv::test::ArmCrash(0);
  CopyTableRecords(*source, *target, false, toInsertSelect, log);
  const int writes = kv::test::DisarmCrash();
  EXPECT_NE(log.find("Error copying table. Record #50 was not imported due to error:"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(target->GetRecordCount(), 79) << "the failed row was not posted again by the next insert";
  EXPECT_LT(writes, 80) << "80 rows are one commit (a commit writes and syncs several times), not 80";
  target->Close();
  source->Close();
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
