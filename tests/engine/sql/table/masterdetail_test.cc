// A detail table follows its master: as the master scrolls, is edited,
// closes or opens again, the detail shows the rows whose first index
// fields equal the master's link fields; new detail rows take them.
#include <gtest/gtest.h>

#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/table/TableTestSupport.h"

namespace kv::engine::sql::tabletest {
namespace {

struct TMasterDetail {
  TFixture F;
  std::unique_ptr<TZYRTable> Master, Detail;
  TMasterDetail() {
    // CUSTOMERS(ID primary, NAME) and ORDERS detail rows of customers 1..3.
    Master = F.Table("CUSTOMERS");
    Master->GetFieldDefs().Add("ID", ftInteger);
    Master->GetFieldDefs().Add("NAME", ftString, 20);
    Master->GetIndexDefs().Add("PK_CUSTOMERS", "ID", ixPrimary | ixUnique);
    Master->CreateTable();
    Master->Open();
    for (auto [id, name] : std::vector<std::pair<int, const char*>>{{1, "ann"}, {2, "bob"}, {3, "cy"}, {4, "dee"}}) {
      Master->Append();
      Master->FieldByName("ID").SetAsInteger(id);
      Master->FieldByName("NAME").SetAsString(name);
      Master->Post();
    }
    Master->SetIndexName("PK_CUSTOMERS");
    Detail = F.CreateOrders();
    Detail->Open();
    for (auto [c, item] : std::vector<std::pair<int, const char*>>{
             {2, "pears"}, {1, "plums"}, {3, "figs"}, {1, "apples"}, {2, "kiwis"}, {1, "dates"}})
      TFixture::Add(*Detail, c, item);
    Detail->Close();
    Detail->SetIndexFieldNames("CUSTOMER;ITEM");
    Detail->SetMasterSource(Master.get());
    Detail->SetMasterFields("ID");
    Master->First();
  }
};

TEST(TableMasterDetail, DetailFollowsTheMaster) {
  TMasterDetail md;
  TZYRTable& master = *md.Master;
  TZYRTable& detail = *md.Detail;
  detail.Open();  // the range is applied at open
  EXPECT_EQ(Rows(detail), (std::vector<std::string>{"1:apples", "1:dates", "1:plums"}));

  // Every way the master moves.
  const struct {
    const char* Move;
    std::function<void()> Do;
    std::vector<std::string> Rows;
  } moves[] = {
      {"Next", [&] { master.Next(); }, {"2:kiwis", "2:pears"}},
      {"Next", [&] { master.Next(); }, {"3:figs"}},
      {"Next", [&] { master.Next(); }, {}},  // no detail rows
      {"Prior", [&] { master.Prior(); }, {"3:figs"}},
      {"First", [&] { master.First(); }, {"1:apples", "1:dates", "1:plums"}},
      {"Last", [&] { master.Last(); }, {}},
      {"SetRecNo", [&] { master.SetRecNo(2); }, {"2:kiwis", "2:pears"}},
      {"FindKey", [&] {
         TZYRVariant id;
         id.SetAsLargeInt(3);
         master.FindKey({&id});
       }, {"3:figs"}},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.Move);
    m.Do();
    EXPECT_EQ(Rows(detail), m.Rows);
    EXPECT_EQ(detail.GetRecordCount(), int64_t(m.Rows.size()));
  }

  // A new detail row takes the master's values; one posted elsewhere shows after a refresh.
  detail.Append();
  EXPECT_EQ(detail.FieldByName("CUSTOMER").GetAsInteger(), 3);
  detail.FieldByName("ITEM").SetAsString("grapes");
  detail.Post();
  EXPECT_EQ(Rows(detail), (std::vector<std::string>{"3:figs", "3:grapes"}));

  // Editing the master's link field moves the detail with it.
  master.First();
  master.Edit();
  master.FieldByName("ID").SetAsInteger(2);
  EXPECT_EQ(Rows(detail), (std::vector<std::string>{"2:kiwis", "2:pears"}));
  master.Cancel();
  EXPECT_EQ(Rows(detail), (std::vector<std::string>{"1:apples", "1:dates", "1:plums"}));

  // A closed master shows every row; opened again it rules the detail again.
  master.Close();
  EXPECT_EQ(detail.GetRecordCount(), 7);
  master.Open();
  EXPECT_EQ(Rows(detail), (std::vector<std::string>{"1:apples", "1:dates", "1:plums"}));

  // Unlinked: every row; a master linked to its detail is refused.
  EXPECT_THROW(master.SetMasterSource(&detail), EDatabaseError);
  detail.SetMasterSource(nullptr);
  EXPECT_EQ(detail.GetMasterSource(), nullptr);
}

TEST(TableMasterDetail, LinkErrors) {
  TMasterDetail md;
  EXPECT_THROW(md.Detail->SetMasterSource(md.Detail.get()), EDatabaseError) << "Circular datalinks are not allowed";
  md.Detail->SetMasterFields("ID;NAME");
  md.Detail->SetIndexFieldNames("");
  // Link fields beyond the index: the open fails and holds nothing.
  EXPECT_THROW(md.Detail->Open(), EDatabaseError);
  EXPECT_FALSE(md.Detail->GetActive());
  EXPECT_EQ(md.Detail->GetDatabase(), nullptr);
}

// A master destroyed before its details: each detail lets go of it and shows
// every row, and a chain of masters may go in any order.
TEST(TableMasterDetail, MasterDestroyedBeforeItsDetails) {
  TMasterDetail md;
  md.Detail->Open();
  ASSERT_EQ(md.Detail->GetRecordCount(), 3);
  md.Master.reset();
  EXPECT_EQ(md.Detail->GetMasterSource(), nullptr);
  EXPECT_TRUE(md.Detail->GetActive());
  EXPECT_EQ(md.Detail->GetRecordCount(), 6);
  md.Detail->Next();  // the detail goes on without its master

  // A chain of details over one table, each following the one before;
  // the chain is destroyed from its head.
  std::vector<std::unique_ptr<TZYRTable>> chain;
  chain.push_back(md.F.Table("ORDERS"));
  chain[0]->SetIndexName("PK_ORDERS");
  chain[0]->Open();
  for (int i = 1; i < 40; ++i) {
    auto t = md.F.Table("ORDERS");
    t->SetIndexName("PK_ORDERS");
    t->SetMasterSource(chain.back().get());
    t->SetMasterFields("ID");
    t->Open();
    chain.push_back(std::move(t));
  }
  chain[0]->Last();
  EXPECT_EQ(chain.back()->GetRecordCount(), 1);
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].reset();
    EXPECT_EQ(chain[i + 1]->GetMasterSource(), nullptr);
    EXPECT_EQ(chain[i + 1]->GetRecordCount(), 6) << i;
  }
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
