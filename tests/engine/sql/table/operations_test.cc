// Table-level operations through the table component: renames, indexes
// (also while another component or process holds the table), foreign keys
// (refused, forced), a read-only database, and operations on a table that
// another data set holds open, which fail and leave everything as it was.
#include <gtest/gtest.h>

#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/table/TableTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::tabletest {
namespace {

using kv::test::NativeErrorOf;

std::vector<std::string> IndexNames(TZYRTable& T) {
  T.UpdateIndexDefs();
  std::vector<std::string> out;
  for (int32_t i = 0; i < T.GetIndexDefs().GetCount(); ++i) out.push_back(T.GetIndexDefs().GetItem(i).Name);
  return out;
}

TEST(TableOperations, RenamesAndIndexes) {
  TFixture f;
  auto t = f.CreateOrders();
  t->Open();
  TFixture::Add(*t, 2, "pears", 5);
  TFixture::Add(*t, 1, "plums", 7);
  t->Close();

  t->RenameTable("SALES");
  EXPECT_EQ(t->GetTableName(), "SALES");
  EXPECT_TRUE(t->GetExists());
  EXPECT_FALSE(f.Table("ORDERS")->GetExists());
  t->RenameField("QTY", "AMOUNT");
  t->UpdateFieldDefs();
  EXPECT_NE(t->GetFieldDefs().Find("AMOUNT"), nullptr);
  EXPECT_EQ(t->GetFieldDefs().Find("QTY"), nullptr);

  // Indexes on the closed table, then through the open cursor.
  t->AddIndex("IX_AMOUNT", "AMOUNT", ixDescending);
  EXPECT_EQ(IndexNames(*t), (std::vector<std::string>{"PK_ORDERS", "IX_CUST", "IX_AMOUNT"}));
  EXPECT_FALSE(t->GetExclusive()) << "the table's own setting is put back";
  t->SetIndexName("IX_AMOUNT");
  t->Open();
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1:plums", "2:pears"})) << "descending amounts";
  t->Close();
  t->SetIndexName("");
  t->SetExclusive(true);
  t->Open();
  t->AddIndex("IX_ITEM", "ITEM", ixCaseInsensitive);
  t->DeleteIndex("IX_AMOUNT");
  t->SetIndexFieldNames("ITEM");
  t->DeleteIndex("IX_ITEM");  // the current one: natural order follows
  EXPECT_EQ(t->GetIndexFieldNames(), "");
  EXPECT_EQ(t->GetIndexFieldCount(), 0);
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"2:pears", "1:plums"}));
  t->AddIndex("IX_ITEM", "ITEM", ixCaseInsensitive);
  t->SetIndexFieldNames("ITEM");
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"2:pears", "1:plums"}));
  t->Close();
  EXPECT_EQ(IndexNames(*t), (std::vector<std::string>{"PK_ORDERS", "IX_CUST", "IX_ITEM"}));

  // Misuse: the index's own errors, no change.
  const struct {
    const char* Name;
    const char* Fields;
    int32_t Code;
  } bad[] = {{"", "ITEM", 20046}, {"IX_X", "", 20047}, {"IX_X", "NOSUCH", 20050}, {"IX_ITEM", "AMOUNT", 20022}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.Name);
    EXPECT_EQ(NativeErrorOf([&] { t->AddIndex(b.Name, b.Fields, 0); }), b.Code);
    EXPECT_EQ(t->GetDatabase(), nullptr);
  }
  EXPECT_EQ(NativeErrorOf([&] { t->DeleteIndex("NOSUCH"); }), 20021);
  EXPECT_EQ(IndexNames(*t), (std::vector<std::string>{"PK_ORDERS", "IX_CUST", "IX_ITEM"}));
}

// Every operation that changes or drops a table another data set holds
// open is refused, and the other data set goes on working; only an index
// may be added beside a data set of the same session (table locks are the
// session's), and none that data set reads by may be dropped.
TEST(TableOperations, RefusedWhileAnotherDataSetHoldsTheTable) {
  TFixture f;
  f.CreateOrders();
  TZYRDatabase other(*f.Engine);
  sqltest::SetUp(other, f.File, "other");
  for (const char* holderDb : {"db", "other"}) {
    const bool sameSession = std::string(holderDb) == "db";
    SCOPED_TRACE(holderDb);
    auto holder = f.Table("ORDERS", holderDb);
    holder->SetIndexName("IX_CUST");
    holder->Open();
    TFixture::Add(*holder, 1, "plums");
    auto t = f.Table("ORDERS");
    const struct {
      const char* Name;
      std::function<void()> Do;
      bool AllowedInSameSession;
    } operations[] = {
        {"DeleteTable", [&] { t->DeleteTable(); }, false},
        {"DeleteTable forced", [&] { t->DeleteTable(true); }, false},
        {"EmptyTable", [&] { t->EmptyTable(); }, false},
        {"RenameTable", [&] { t->RenameTable("OTHER"); }, false},
        {"RenameField", [&] { t->RenameField("QTY", "AMOUNT"); }, false},
        {"DeleteIndex", [&] { t->DeleteIndex("IX_CUST"); }, false},
        {"DeleteIndex exclusive", [&] {
           t->SetExclusive(true);
           struct TBack {
             TZYRTable& T;
             ~TBack() { T.SetExclusive(false); }
           } back{*t};
           t->DeleteIndex("IX_CUST");
         }, false},
        {"AddIndex", [&] { t->AddIndex("IX_QTY", "QTY", 0); }, true},
    };
    for (const auto& o : operations) {
      SCOPED_TRACE(o.Name);
      if (sameSession && o.AllowedInSameSession)
        o.Do();
      else
        EXPECT_ANY_THROW(o.Do());
      EXPECT_EQ(t->GetTableName(), "ORDERS");
      EXPECT_EQ(t->GetDatabase(), nullptr) << "nothing held after the operation";
      holder->Refresh();
      EXPECT_EQ(Rows(*holder), (std::vector<std::string>{"1:plums"}));
      TFixture::Add(*holder, 2, "pears");
      holder->Delete();
    }
    holder->Close();
    const std::vector<std::string> left = sameSession ? std::vector<std::string>{"PK_ORDERS", "IX_CUST", "IX_QTY"}
                                                      : std::vector<std::string>{"PK_ORDERS", "IX_CUST"};
    EXPECT_EQ(IndexNames(*t), left);
    t->Open();
    EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1:plums"}));
    EXPECT_NE(t->FindField("QTY"), nullptr);
    t->Delete();
    t->Close();
    t->SetExclusive(true);
    if (sameSession) t->DeleteIndex("IX_QTY");
    t->SetExclusive(false);
  }
}

TEST(TableOperations, AddIndexWhileAnotherProcessHoldsTheTable) {
  TFixture f;
  f.CreateOrders();
  f.Db->Close();
  enum : int32_t { cmdOpen, cmdClose };
  const std::string file = f.File;
  kv::test::ChildServer other(1, [file]() -> kv::test::ChildServer::Handler {
    auto engine = std::shared_ptr<TZYREngine>(sqltest::MakeEngine());
    auto db = std::make_shared<TZYRDatabase>(*engine);
    sqltest::SetUp(*db, file, "db");
    auto table = std::make_shared<TZYRTable>(*engine);
    table->SetDatabaseName("db");
    table->SetTableName("ORDERS");
    return [engine, db, table](const int32_t* c) -> int32_t {
      if (c[0] == cmdOpen) table->Open();
      if (c[0] == cmdClose) table->Close();
      return 0;
    };
  });
  ASSERT_EQ(other.Ask({cmdOpen}), 0);
  auto t = f.Table("ORDERS");
  try {
    t->AddIndex("IX_QTY", "QTY", 0);
    ADD_FAILURE() << "index added while another process holds the table";
  } catch (const EZYRException& e) {
    EXPECT_NE(std::string(e.what()).find("Error - cannot lock table in"), std::string::npos) << e.what();
  }
  EXPECT_EQ(t->GetDatabase(), nullptr);
  EXPECT_FALSE(t->GetExclusive());
  EXPECT_EQ(IndexNames(*t), (std::vector<std::string>{"PK_ORDERS", "IX_CUST"})) << "nothing changed";
  ASSERT_EQ(other.Ask({cmdClose}), 0);
  t->AddIndex("IX_QTY", "QTY", 0);
  EXPECT_EQ(IndexNames(*t), (std::vector<std::string>{"PK_ORDERS", "IX_CUST", "IX_QTY"}));
}

TEST(TableOperations, ForeignKeys) {
  TFixture f;
  auto customers = f.Table("CUSTOMERS");
  customers->GetFieldDefs().Add("ID", ftInteger);
  customers->GetIndexDefs().Add("PK_CUSTOMERS", "ID", ixPrimary | ixUnique);
  customers->CreateTable();
  // One key given before CreateTable, one added to the closed table.
  auto orders = f.Table("ORDERS");
  TFixture::DefineOrders(*orders);
  TZYRForeignKeyDef& key = orders->GetForeignKeyDefs().AddForeignKeyDef();
  key.Name = "FK_ORDERS_CUSTOMER";
  key.FieldNames = "CUSTOMER";
  key.ReferencedTable = "CUSTOMERS";
  orders->CreateTable();
  auto returns = f.CreateOrders("RETURNS");
  TZYRForeignKeyDef added;
  added.Name = "FK_RETURNS_CUSTOMER";
  added.FieldNames = "CUSTOMER";
  added.ReferencedTable = "CUSTOMERS";
  returns->AddForeignKey(added);
  returns->Open();  // reads the keys; reading only the fields of a closed table keeps the keys given
  returns->Close();
  ASSERT_EQ(returns->GetForeignKeyDefs().GetCount(), 1);
  EXPECT_EQ(returns->GetForeignKeyDefs().GetItem(0)->ReferencedTable, "CUSTOMERS");

  // The keys hold: an order of a customer that does not exist is refused.
  customers->Open();
  customers->Append();
  customers->FieldByName("ID").SetAsInteger(1);
  customers->Post();
  customers->Close();
  orders->Open();
  TFixture::Add(*orders, 1, "plums");
  EXPECT_ANY_THROW(TFixture::Add(*orders, 9, "pears"));
  orders->Cancel();
  orders->Close();

  auto missing = f.Table("NOSUCH");
  EXPECT_EQ(sqltest::ErrorText([&] { missing->AddForeignKey(added); }), "Table 'NOSUCH' does not exist");
  EXPECT_EQ(sqltest::ErrorText([&] { missing->DeleteForeignKey("FK_RETURNS_CUSTOMER", false); }),
            "Table 'NOSUCH' does not exist");

  // Dropping the referenced table: refused, then forced.
  EXPECT_EQ(NativeErrorOf([&] { customers->DeleteTable(false); }), 11481);
  EXPECT_TRUE(customers->GetExists());
  returns->DeleteForeignKey("FK_RETURNS_CUSTOMER", false);
  returns->Open();
  returns->Close();
  // The referenced side lets go of its part of the key too, also on disk,
  // where the stored keys do not name their partners.
  customers->Open();
  int actions = 0;
  const TZYRConstraintDefs& constraints = customers->GetDefs().ConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) actions += constraints.GetItem(i)->GetKind() == ctForeignKeyAction;
  EXPECT_EQ(actions, 1) << "only ORDERS' key is left";
  customers->Close();
  EXPECT_EQ(returns->GetForeignKeyDefs().GetCount(), 0);
  EXPECT_EQ(NativeErrorOf([&] { customers->DeleteTable(false); }), 11481) << "ORDERS still refers to it";
  customers->DeleteTable(true);
  EXPECT_FALSE(customers->GetExists());
  orders->Open();
  EXPECT_EQ(orders->GetForeignKeyDefs().GetCount(), 0) << "the referring key went with it";
  TFixture::Add(*orders, 9, "pears");  // nothing refers any more
  EXPECT_EQ(orders->GetRecordCount(), 2);
}

TEST(TableOperations, ReadOnlyDatabase) {
  TFixture f;
  f.CreateOrders();
  f.Db->SetReadOnly(true);
  auto t = f.Table("ORDERS");
  EXPECT_EQ(sqltest::ErrorText([&] { t->DeleteTable(); }), "Error - database is in read only mode");
  EXPECT_EQ(sqltest::ErrorText([&] { t->RenameTable("X"); }), "Error - database is in read only mode");
  auto other = f.Table("OTHER");
  TFixture::DefineOrders(*other);
  EXPECT_EQ(sqltest::ErrorText([&] { other->CreateTable(); }), "Error - database is in read only mode");
  t->Open();
  EXPECT_TRUE(t->GetReadOnly());
  EXPECT_ANY_THROW(t->Append());
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
