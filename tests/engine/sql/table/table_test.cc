// Creating, opening, emptying and deleting tables through the table
// component on disk, in memory and in the temporary database; choosing the
// current index; editing rows through it.
#include <gtest/gtest.h>

#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/table/TableTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::tabletest {
namespace {

using kv::test::NativeErrorOf;

// Two components work on one table here: the creator makes it and never opens it, and a second one
// opens, fills, empties and deletes it, so the table must be found through the database rather
// than through the object that made it.
TEST(Table, LifeCycleInEveryDatabase) {
  // A temporary table outlives the component that created it, but goes
  // with the last cursor that used it.
  struct {
    const char* Name;
    std::function<void(TZYRTable&)> Place;
    bool KeptAfterUse;
  } const where[] = {
      {"disk", [](TZYRTable& t) { t.SetDatabaseName("db"); }, true},
      {"memory", [](TZYRTable& t) { t.SetInMemory(true); }, true},
      {"temporary", [](TZYRTable& t) { t.SetTemporary(true); }, false},
  };
  for (const auto& w : where) {
    SCOPED_TRACE(w.Name);
    TFixture f;
    // Each call gives a fresh, closed component placed in the database under test. SetTableName
    // comes after Place, and the default name suits all but the NOSUCH check.
    auto make = [&](const std::string& Name = "ORDERS") {
      auto t = std::make_unique<TZYRTable>(*f.Engine);
      w.Place(*t);
      t->SetTableName(Name);
      return t;
    };
    auto creator = make();
    EXPECT_FALSE(creator->GetExists());
    TFixture::DefineOrders(*creator);
    creator->CreateTable();
    EXPECT_TRUE(creator->GetExists());
    EXPECT_EQ(creator->GetDatabase(), nullptr) << "the operation let go of the database";
    EXPECT_FALSE(make("NOSUCH")->GetExists());

    // Another component finds the table the first one made.
    auto t = make();
    EXPECT_TRUE(t->GetExists());
    t->Open();
    EXPECT_TRUE(t->IsEmpty());
    TFixture::Add(*t, 2, "pears");
    TFixture::Add(*t, 1, "apples");
    EXPECT_EQ(Rows(*t), (std::vector<std::string>{"2:pears", "1:apples"})) << "natural order";
    // This component was given no definitions of its own, so both counts come from the table it
    // opened.
    EXPECT_EQ(t->GetIndexDefs().GetCount(), 2);
    EXPECT_EQ(t->GetFieldDefs().GetCount(), 4);
    EXPECT_THROW(t->EmptyTable(), EDatabaseError) << "a table-level operation needs a closed table";
    t->Close();
    // The creator still exists but holds no cursor, so this Close ended the last one: a temporary
    // table is gone now, and the steps below have nothing left to work on.
    EXPECT_EQ(t->GetExists(), w.KeptAfterUse);
    if (!w.KeptAfterUse) continue;

    t->Open();
    EXPECT_EQ(t->GetRecordCount(), 2);
    t->Close();
    t->EmptyTable();
    t->Open();
    EXPECT_TRUE(t->IsEmpty());
    t->Close();
    t->DeleteTable();
    EXPECT_FALSE(t->GetExists());
    if (t->GetInMemory()) {
      t->Open();  // an in-memory table is made again from the definitions
      EXPECT_TRUE(t->IsEmpty());
      EXPECT_EQ(t->GetIndexDefs().GetCount(), 2);
    } else {
      // The same code as for a table that was never created, see OpeningErrors.
      EXPECT_EQ(NativeErrorOf([&] { t->Open(); }), 10028);
    }
  }
}

TEST(Table, ExistsLeavesTheDatabaseAsItWas) {
  TFixture f;
  // The returned component is dropped at once; only the table it made on disk is needed.
  f.CreateOrders();
  f.Db->Close();
  auto t = f.Table("ORDERS");
  EXPECT_TRUE(t->GetExists());
  // GetExists has to reach a closed database to answer, and must close it again; the second half
  // checks that it does not close one that was already open.
  EXPECT_FALSE(f.Db->GetConnected());
  f.Db->Open();
  EXPECT_TRUE(t->GetExists());
  EXPECT_TRUE(f.Db->GetConnected());
  // A database name no component has: one is made for the question only.
  auto stray = std::make_unique<TZYRTable>(*f.Engine);
  stray->SetDatabaseName("nowhere");
  stray->SetTableName("ORDERS");
  EXPECT_FALSE(stray->GetExists());
}

TEST(Table, OpeningErrors) {
  TFixture f;
  f.CreateOrders();
  auto t = f.Table("");
  EXPECT_EQ(sqltest::ErrorText([&] { t->Open(); }), "Missing TableName property");
  EXPECT_FALSE(t->GetActive());
  t->SetTableName("MISSING");
  EXPECT_EQ(NativeErrorOf([&] { t->Open(); }), 10028);
  EXPECT_EQ(t->GetDatabase(), nullptr) << "a failed open holds nothing";

  t->SetTableName("ORDERS");
  t->SetIndexFieldNames("QTY");
  EXPECT_THROW(t->Open(), EDatabaseError) << "no index covers QTY";
  // Index name and index field names exclude each other: setting one clears the other, here and in
  // the reverse direction below.
  t->SetIndexName("NO_SUCH_INDEX");
  EXPECT_EQ(t->GetIndexFieldNames(), "");
  EXPECT_EQ(NativeErrorOf([&] { t->Open(); }), 10325);
  EXPECT_FALSE(t->GetActive());
  t->SetIndexFieldNames("customer");  // a prefix of IX_CUST, any case
  EXPECT_EQ(t->GetIndexName(), "");
  t->Open();
  // One field name was given, yet the count is 2: it describes the index that was found, not the
  // request.
  EXPECT_EQ(t->GetIndexFieldCount(), 2);
  EXPECT_THROW(t->SetTableName("OTHER"), EDatabaseError);
  EXPECT_THROW(t->SetIndexFieldNames("QTY"), EDatabaseError);
  EXPECT_EQ(t->GetIndexFieldNames(), "customer") << "a failed switch keeps the index";
}

TEST(Table, EditingFollowsTheCurrentIndex) {
  TFixture f;
  auto t = f.CreateOrders();
  t->Open();
  TFixture::Add(*t, 2, "pears");
  TFixture::Add(*t, 1, "plums");
  TFixture::Add(*t, 1, "apples");
  TFixture::Add(*t, 3, "figs");
  t->SetIndexName("IX_CUST");
  EXPECT_EQ(Current(*t), "3:figs") << "switching the index stays on the record";
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1:apples", "1:plums", "2:pears", "3:figs"}));
  // The row 1:apples is first in IX_CUST; with customer 4 it has to move behind 3:figs.
  t->First();
  t->Edit();
  t->FieldByName("CUSTOMER").SetAsInteger(4);
  t->Post();
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1:plums", "2:pears", "3:figs", "4:apples"}));
  // This deletes 1:plums, and the cursor lands on the next row in index order.
  t->First();
  t->Delete();
  EXPECT_EQ(Current(*t), "2:pears");
  EXPECT_EQ(t->GetRecordCount(), 3);
  // An empty name returns to natural order. The rows went in as pears, plums, apples, figs;
  // without plums, the edited apples row still stands between the other two.
  t->SetIndexName("");
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"2:pears", "4:apples", "3:figs"})) << "edited in place";
  // Four rows were added, and deleting one does not lower the last value.
  EXPECT_EQ(t->GetLastAutoIncValue("ID"), 4);
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
