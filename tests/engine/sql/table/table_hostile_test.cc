// Master and detail used in the wrong order: the master moves while the
// detail holds a pending row, its link field becomes NULL, the detail goes
// while the master edits, the master closes in the middle of an edit.
#include <gtest/gtest.h>

#include "tests/engine/sql/table/TableTestSupport.h"

namespace kv::engine::sql::tabletest {
namespace {

TEST(TableHostile, MasterAndDetailInTheWrongOrder) {
  TFixture f;
  auto master = f.Table("CUSTOMERS");
  master->GetFieldDefs().Add("ID", ftInteger);
  master->GetIndexDefs().Add("PK_CUSTOMERS", "ID", ixPrimary | ixUnique);
  master->CreateTable();
  master->Open();
  for (int id : {1, 2}) {
    master->Append();
    master->FieldByName("ID").SetAsInteger(id);
    master->Post();
  }
  auto detail = f.CreateOrders();
  detail->SetIndexFieldNames("CUSTOMER;ITEM");
  detail->SetMasterSource(master.get());
  detail->SetMasterFields("ID");
  detail->Open();
  master->First();

  // A pending detail row is posted before the master moves on.
  detail->Append();
  detail->FieldByName("ITEM").SetAsString("pending");
  master->Next();
  EXPECT_EQ(detail->GetState(), TZYRDataSetState::Browse);
  EXPECT_TRUE(Rows(*detail).empty());
  master->First();
  EXPECT_EQ(Rows(*detail), (std::vector<std::string>{"1:pending"}));

  // A text longer than its field is cut on a character boundary.
  std::string text = "a";
  for (int i = 0; i < 10; ++i) text += "\xc3\xa9";  // 21 bytes into 20
  detail->Edit();
  detail->FieldByName("ITEM").SetAsString(text);
  detail->Post();
  EXPECT_EQ(detail->FieldByName("ITEM").GetAsString(), text.substr(0, 19));

  // A NULL link field: no detail rows, and a new one takes the NULL.
  master->Edit();
  master->FieldByName("ID").Clear();
  EXPECT_TRUE(Rows(*detail).empty());
  detail->Append();
  EXPECT_TRUE(detail->FieldByName("CUSTOMER").IsNull());
  detail->Cancel();

  // The detail goes while the master edits; the master closes while it edits.
  detail.reset();
  master->Cancel();
  master->Next();
  EXPECT_EQ(master->FieldByName("ID").GetAsInteger(), 2);
  master->Edit();
  master->FieldByName("ID").SetAsInteger(7);
  master->Close();
  master->Open();
  TZYRVariant seven;
  seven.SetAsLargeInt(7);
  EXPECT_FALSE(master->Locate("ID", {&seven})) << "closing dropped the edit";
  EXPECT_EQ(master->GetRecordCount(), 2);
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
