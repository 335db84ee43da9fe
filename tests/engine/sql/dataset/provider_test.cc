// The provider operations of data sets, tables and queries: statements with
// quoted names and placeholders, transactions, keys, order, table names and
// parameters, on the ORDERS table of a disk database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/dataset/ZYRProviderSQL.h"
#include "engine/sql/query/ZYRQuery.h"
#include "tests/engine/sql/table/TableTestSupport.h"

namespace kv::engine::sql {
namespace {

using sqltest::ErrorText;
using tabletest::Rows;

// The rows added here, as customer, item and quantity, are what the tests below trace by hand: 1
// pen 3, 2 ink 1, 2 pad 2. Orders is left closed, so a test decides for itself whether an
// operation meets a closed or an open table.
struct TProviderFixture : tabletest::TFixture {
  std::unique_ptr<TZYRTable> Orders = CreateOrders();
  TProviderFixture() {
    Orders->Open();
    Add(*Orders, 1, "pen", 3);
    Add(*Orders, 2, "ink", 1);
    Add(*Orders, 2, "pad", 2);
    Orders->Close();
  }
  // Reads the table afresh as "customer:item" lines. It opens Orders and leaves it closed, so call
  // it while the table is closed and don't rely on a cursor position across it.
  std::vector<std::string> Items() {
    Orders->Open();
    auto rows = Rows(*Orders);
    Orders->Close();
    return rows;
  }
  // The query comes back closed, so a test can still set its parameters. It works on the fixture's
  // engine and must be destroyed before the fixture.
  std::unique_ptr<TZYRQuery> Query(const std::string& SQL) {
    auto q = std::make_unique<TZYRQuery>(*Engine);
    q->SetDatabaseName("db");
    q->SetSQLText(SQL);
    return q;
  }
};

// The empty names make these positional: the item fills the first "?" and the customer the second,
// so a statement has to use them in that order.
TZYRParams TwoParams(const std::string& Item, int32_t Customer) {
  TZYRParams p;
  p.CreateParam("").SetAsString(Item);
  p.CreateParam("").SetAsInteger(Customer);
  return p;
}

// Only text is rewritten here; no database is opened and the tables named need not exist.
TEST(ProviderSQL, QuotedNamesBecomeEscapedBracketedNames) {
  // Expected shows the spacing too: tokens are parted by one space, "-1.5" splits into "- 1.5",
  // and a finished statement ends in " ;" and a line break. Two statements on one line therefore
  // come out as two lines.
  struct TCase {
    const char* SQL;
    const char* Expected;
  } cases[] = {
      {"update  @ ORDERS @  set  @ ITEM @  = ?,  @ QTY @  = ?", "update [ORDERS] set [ITEM] = ? , [QTY] = ? ;\r\n"},
      // A name is taken whole, and a "]" in it cannot close the bracket.
      {"select * from  @ Order Lines @ ", "select * from [Order Lines] ;\r\n"},
      {"select  @ a]b @  from T", "select [a]]b] from T ;\r\n"},
      {"select [x]]y] from T", "select [x]]y] from T ;\r\n"},
      // Quote strings inside text stay text; strings go into double quotes.
      {"select 'a @ b @ c', 'say \"hi\"' from T", "select \"a @ b @ c\" , \"say \"\"hi\"\"\" from T ;\r\n"},
      {"delete from T where A=-1.5;insert into T values (1)",
       "delete from T where A = - 1.5 ;\r\ninsert into T values ( 1 ) ;\r\n"},
      // The statement ends inside a quoted name: the closing part is not written.
      {"select * from  @ T", "select * from [T;\r\n"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(BracketQuotedNames(c.SQL), c.Expected) << c.SQL;

  // A bracketed name holds no parameter, however its "]" are doubled.
  TZYRParams params;
  // The "]]" is a bracket inside the name, so the name runs on to the "]" after b. Ending it at
  // the first "]" would turn :b into a parameter and make the count 2.
  EXPECT_EQ(params.ParseSQL("select [a]]:b] from T where x = :c", true), "select [a]]:b] from T where x = ?");
  ASSERT_EQ(params.GetCount(), 1);
  EXPECT_EQ(params.GetItem(0).GetName(), "c");
}

// The query stays closed throughout, so both answers come from its text alone and tables such as T
// need not exist.
TEST(ProviderSQL, TableNameAndOrderOfQueryText) {
  tabletest::TFixture f;
  TZYRQuery q(*f.Engine);
  // Table is empty where no single table can be named: a comma list, a join, or a statement that
  // is no select, update, insert or delete. A table inside a subquery, such as B, doesn't count.
  struct TCase {
    const char* SQL;
    const char* Table;
  } tables[] = {
      {"select * from ORDERS where ID = :id", "ORDERS"},
      {"SELECT a, (select max(x) from B) FROM [Order Lines] o ORDER BY a", "Order Lines"},
      {"select * from A, B", ""},
      {"select * from A x inner join B y on x.i = y.i", ""},
      {"update ORDERS set QTY = 1", "ORDERS"},
      {"insert into ORDERS values (1)", "ORDERS"},
      {"delete from ORDERS", "ORDERS"},
      {"create table X (A INTEGER)", ""},
      {"", ""},
  };
  for (const TCase& c : tables) {
    q.PSSetCommandText(c.SQL);
    // An empty command text leaves the query's former text in place, as the last test of this file
    // shows. The empty case thus still sees the "create table" before it, which has no table name
    // either, so keep those two together.
    EXPECT_EQ(q.PSGetTableName(), c.SQL[0] ? c.Table : "") << c.SQL;
  }

  // Both lists are joined with ";" and hold bare names: "o.CUSTOMER desc, ITEM asc, [QTY] DESC"
  // loses its qualifier and brackets and gives CUSTOMER;ITEM;QTY, of which CUSTOMER;QTY descend.
  struct TOrder {
    const char* SQL;
    const char* Fields;  // nullptr: no order
    const char* DescFields;
  } orders[] = {
      {"select * from T order by o.CUSTOMER desc, ITEM asc, [QTY] DESC", "CUSTOMER;ITEM;QTY", "CUSTOMER;QTY"},
      {"select * from T where A = :a order by A", "A", ""},
      {"select * from (select * from T order by B) x", nullptr, nullptr},
      {"select * from T order by 2", nullptr, nullptr},  // a closed query has no field 2
      {"select * from T", nullptr, nullptr},
  };
  for (const TOrder& c : orders) {
    q.PSSetCommandText(c.SQL);
    const auto def = q.PSGetDefaultOrder();
    // Asserted before def is used, so an order that is unexpectedly absent ends the test instead
    // of dereferencing null.
    ASSERT_EQ(def != nullptr, c.Fields != nullptr) << c.SQL;
    if (def == nullptr) continue;
    EXPECT_EQ(def->Fields, c.Fields);
    EXPECT_EQ(def->DescFields, c.DescFields);
    // An order read from text belongs to no index; a table's default order carries its index's
    // name instead.
    EXPECT_TRUE(def->Name.empty());
  }
}

// A statement run through the table raises a flag and holds the database component while it runs.
// Both must be back at their former values afterwards, whether it succeeds or fails.
TEST(Provider, ExecuteStatementWithQuotedNamesAndPlaceholders) {
  TProviderFixture f;
  TZYRTable& t = *f.Orders;
  // Taken as a baseline, because the fixture itself may already hold the component.
  const int32_t useCount = f.Db->GetUseCount();
  const TZYRParams params = TwoParams("quill", 1);
  // The result is the number of rows changed; customer 1 has one order.
  EXPECT_EQ(t.PSExecuteStatement("update  @ ORDERS @  set  @ ITEM @  = ? where  @ CUSTOMER @  = ?", &params), 1);
  EXPECT_EQ(f.Items(), (std::vector<std::string>{"1:quill", "2:ink", "2:pad"}));
  EXPECT_EQ(params.GetItem(0).GetName(), "") << "the caller's parameters are copied";
  EXPECT_EQ(t.GetDBFlags(), 0);
  EXPECT_EQ(f.Db->GetUseCount(), useCount);

  // Without parameters; several statements.
  EXPECT_EQ(t.PSExecuteStatement("delete from  @ ORDERS @  where QTY = 2; delete from ORDERS where QTY = 9", nullptr),
            1);
  // The first delete takes the pad, the one row with quantity 2, and the second finds nothing. The
  // result 1 is thus not merely the count of the last statement.
  EXPECT_EQ(f.Items(), (std::vector<std::string>{"1:quill", "2:ink"}));

  // Failures leave the flag and the use count as they were.
  TZYRParams single;
  single.CreateParam("").SetAsString("x");
  // Error is a fragment to look for in the message. The first case has two placeholders and one
  // parameter, so fetching index 1 fails; the last one shows the whole odd text being treated as a
  // single column name.
  struct TCase {
    const char* SQL;
    const TZYRParams* Params;
    const char* Error;
  } failures[] = {
      {"update ORDERS set ITEM = ? where CUSTOMER = ?", &single, "List index out of bounds (1)"},
      {"update  @ MISSING @  set ITEM = ?", &single, "MISSING"},
      // A name cannot smuggle SQL out of its brackets.
      {"update ORDERS set  @ ITEM] = 'pwned', [QTY @  = ?", &single, "ITEM] = 'pwned', [QTY"},
  };
  for (const TCase& c : failures) {
    SCOPED_TRACE(c.SQL);
    // The statement runs a second time only when the expectation fails, since the streamed message
    // isn't evaluated otherwise.
    EXPECT_NE(ErrorText([&] { t.PSExecuteStatement(c.SQL, c.Params); }).find(c.Error), std::string::npos)
        << ErrorText([&] { t.PSExecuteStatement(c.SQL, c.Params); });
    EXPECT_EQ(t.GetDBFlags(), 0);
    EXPECT_EQ(f.Db->GetUseCount(), useCount);
  }
  EXPECT_EQ(f.Items(), (std::vector<std::string>{"1:quill", "2:ink"}));
}

TEST(Provider, TransactionsHoldTheDatabaseComponent) {
  TProviderFixture f;
  TZYRTable& t = *f.Orders;
  EXPECT_FALSE(t.PSInTransaction()) << "closed, the component is asked";
  // Rollback has to come first: it expects the original "1:pen", which the commit round then
  // replaces with "1:kept".
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    t.PSStartTransaction();
    EXPECT_TRUE(t.GetDBFlags() & (1 << TZYRDataSet::ProviderUseFlag));
    EXPECT_TRUE(t.PSInTransaction());
    const TZYRParams params = TwoParams(commit ? "kept" : "undone", 1);
    EXPECT_EQ(t.PSExecuteStatement("update  @ ORDERS @  set  @ ITEM @  = ? where CUSTOMER = ?", &params), 1);
    // Compares the whole flag value, so other flags must be clear too; outside a transaction the
    // same call ends with 0.
    EXPECT_EQ(t.GetDBFlags(), 1 << TZYRDataSet::ProviderUseFlag) << "a statement inside keeps the flag";
    t.Open();
    EXPECT_TRUE(t.PSInTransaction()) << "open, the cursor's session is asked";
    t.Close();
    t.PSEndTransaction(commit);
    EXPECT_EQ(t.GetDBFlags(), 0);
    EXPECT_FALSE(t.PSInTransaction());
    EXPECT_EQ(f.Items()[0], commit ? "1:kept" : "1:pen");
  }

  // A second transaction is refused and leaves the flag clear; ending one
  // that is not running raises and clears it too.
  TZYRQuery other(*f.Engine);
  // It names the same database as t, so both meet in one component and a transaction begun by t
  // blocks this query's own.
  other.SetDatabaseName("db");
  t.PSStartTransaction();
  EXPECT_FALSE(ErrorText([&] { other.PSStartTransaction(); }).empty());
  EXPECT_EQ(other.GetDBFlags(), 0);
  // Ends the transaction t began, so that the next call finds none running.
  t.PSEndTransaction(false);
  EXPECT_FALSE(ErrorText([&] { other.PSEndTransaction(true); }).empty());
  EXPECT_EQ(other.GetDBFlags(), 0);
  EXPECT_FALSE(f.Db->InTransaction());

  // With no component to ask, the answer is false rather than an error.
  TZYRTable nowhere(*f.Engine);
  nowhere.SetDatabaseName("no such database");
  EXPECT_FALSE(nowhere.PSInTransaction());
}

// PSUpdateRecord returns true only when the handler sets uaApplied; a missing handler, an
// untouched action and uaSkip all give false.
TEST(Provider, UpdateRecordHandler) {
  TProviderFixture f;
  TZYRTable& t = *f.Orders;
  EXPECT_FALSE(t.PSUpdateRecord(TZYRUpdateKind::ukModify, t)) << "no handler";
  std::vector<TZYRUpdateKind> kinds;
  // Captured by reference, so the test changes the handler's reply between calls. While it is
  // uaFail the handler leaves Action as it received it.
  TZYRUpdateAction answer = TZYRUpdateAction::uaFail;
  t.OnUpdateRecord = [&](TZYRDataSet& Delta, TZYRUpdateKind Kind, TZYRUpdateAction& Action) {
    EXPECT_EQ(&Delta, &t);
    EXPECT_EQ(Action, TZYRUpdateAction::uaFail);
    kinds.push_back(Kind);
    if (answer != TZYRUpdateAction::uaFail) Action = answer;
  };
  EXPECT_FALSE(t.PSUpdateRecord(TZYRUpdateKind::ukInsert, t)) << "action left unchanged";
  answer = TZYRUpdateAction::uaSkip;
  EXPECT_FALSE(t.PSUpdateRecord(TZYRUpdateKind::ukDelete, t));
  answer = TZYRUpdateAction::uaApplied;
  EXPECT_TRUE(t.PSUpdateRecord(TZYRUpdateKind::ukModify, t));
  // Four calls were made but three kinds recorded, since the first came before the handler was
  // set.
  EXPECT_EQ(kinds, (std::vector<TZYRUpdateKind>{TZYRUpdateKind::ukInsert, TZYRUpdateKind::ukDelete,
                                                TZYRUpdateKind::ukModify}));
  EXPECT_TRUE(t.PSIsSQLBased());
  EXPECT_TRUE(t.PSIsSQLSupported());
  // The spaces are part of the quote mark, which is why the statements in these tests have two
  // spaces around a quoted name.
  EXPECT_EQ(t.PSGetQuoteChar(), " @ ");
}

TEST(Provider, TableKeysOrderAndIndexes) {
  TProviderFixture f;
  TZYRTable& t = *f.Orders;
  EXPECT_EQ(t.PSGetTableName(), "ORDERS");
  EXPECT_EQ(t.PSGetDefaultOrder(), nullptr) << "closed: no fields resolve";
  EXPECT_EQ(t.PSGetKeyFields(), "ID") << "closed: the first unique index";
  t.Open();
  struct TCase {
    const char* IndexName;
    const char* IndexFieldNames;
    const char* Expected;
  } cases[] = {{"", "", "PK_ORDERS"}, {"IX_CUST", "", "IX_CUST"}, {"", "CUSTOMER", "IX_CUST"}};
  // The default order is that of the active index: the primary key when nothing is chosen,
  // otherwise the index named, or the one found from the field names.
  for (const TCase& c : cases) {
    t.SetIndexName(c.IndexName);
    if (*c.IndexFieldNames) t.SetIndexFieldNames(c.IndexFieldNames);
    const auto def = t.PSGetDefaultOrder();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Name, c.Expected);
    // The definition handed out is an object of its own with equal content, not the entry in the
    // table's list.
    EXPECT_NE(def.get(), t.GetIndexDefs().Find(c.Expected)) << "a copy";
    EXPECT_EQ(def->Fields, t.GetIndexDefs().Find(c.Expected)->Fields);
  }
  EXPECT_EQ(t.PSGetKeyFields(), "ID");
  // Flagging fields as key overrides the unique index: the answer changes from ID to the flagged
  // names, joined with ";".
  t.FieldByName("CUSTOMER").SetInKey(true);
  t.FieldByName("ITEM").SetInKey(true);
  EXPECT_EQ(t.PSGetKeyFields(), "CUSTOMER;ITEM") << "flagged fields first";

  TIndexDefs defs;
  t.PSGetIndexDefs(ixPrimary, defs);
  ASSERT_EQ(defs.GetCount(), 1);
  EXPECT_EQ(defs.GetItem(0).Name, "PK_ORDERS");
  // The count depends on the indexes CreateOrders gives the table; adding one there means
  // revisiting it.
  t.PSGetIndexDefs(0, defs);
  EXPECT_EQ(defs.GetCount(), 2);
  t.Close();

  // A table that doesn't exist yields empty key fields instead of an error. Its name changes only
  // with a non-empty command text.
  auto missing = f.Table("NOPE");
  EXPECT_EQ(missing->PSGetKeyFields(), "");
  missing->PSSetCommandText("");
  EXPECT_EQ(missing->PSGetTableName(), "NOPE");
  missing->PSSetCommandText("ORDERS");
  EXPECT_EQ(missing->PSGetTableName(), "ORDERS");
}

TEST(Provider, TableParametersAreAKeyRange) {
  TProviderFixture f;
  TZYRTable& t = *f.Orders;
  // The index is chosen first because the parameter values are matched against its order.
  t.SetIndexName("IX_CUST");
  TZYRParams named;
  // The name is matched to CUSTOMER regardless of case.
  named.CreateParam("customer").SetAsInteger(2);
  // Setting parameters opens the closed table by itself.
  t.PSSetParams(named);
  ASSERT_TRUE(t.GetActive());
  EXPECT_EQ(Rows(t), (std::vector<std::string>{"2:ink", "2:pad"}));
  // Moves off the first record, so that the check after the next parameters proves a reset.
  t.Last();
  TZYRParams unnamed;
  // Without names the values go by position: 1 limits the customer and "pen" the item, which
  // leaves one row.
  unnamed.CreateParam("").SetAsInteger(1);
  unnamed.CreateParam("").SetAsString("pen");
  t.PSSetParams(unnamed);
  EXPECT_EQ(tabletest::Current(t), "1:pen") << "reset to the first record";
  EXPECT_EQ(Rows(t), (std::vector<std::string>{"1:pen"}));
  // An empty set lifts the range, so the three rows return.
  t.PSSetParams(TZYRParams());
  EXPECT_EQ(Rows(t), (std::vector<std::string>{"1:pen", "2:ink", "2:pad"}));
  TZYRParams wrong;
  wrong.CreateParam("NOSUCH").SetAsInteger(1);
  EXPECT_EQ(ErrorText([&] { t.PSSetParams(wrong); }), "Field 'NOSUCH' not found - Native error: 20003");
}

TEST(Provider, QueryParametersTextAndExecute) {
  TProviderFixture f;
  auto q = f.Query("select * from ORDERS where CUSTOMER = :c order by ITEM desc");
  EXPECT_EQ(q->PSGetTableName(), "ORDERS");
  // This is the query's own parameter object, not a copy.
  EXPECT_EQ(q->PSGetParams(), &q->GetParams());
  TZYRParams values;
  values.CreateParam("c").SetAsInteger(2);
  q->Open();
  // The value is taken over by name into :c. The query then has to be reopened to show customer
  // 2's rows.
  q->PSSetParams(values);
  EXPECT_FALSE(q->GetActive()) << "closed by new parameters";
  q->Open();
  std::vector<std::string> items;
  for (q->First(); !q->GetEof(); q->Next()) items.push_back(q->FieldByName("ITEM").GetAsString());
  EXPECT_EQ(items, (std::vector<std::string>{"pad", "ink"}));
  const auto order = q->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->DescFields, "ITEM");
  q->Close();

  // Empty text means no change, not an empty query.
  q->PSSetCommandText("");
  EXPECT_EQ(q->GetSQLText(), "select * from ORDERS where CUSTOMER = :c order by ITEM desc");
  q->PSSetCommandText("delete from ORDERS where CUSTOMER = :c");
  // The new text has its own :c, set here to customer 1, so the delete removes one row.
  q->GetParams().ParamByName("c").SetAsInteger(1);
  q->PSExecute();
  EXPECT_EQ(q->GetRowsAffected(), 1);
  EXPECT_EQ(f.Items(), (std::vector<std::string>{"2:ink", "2:pad"}));
  // A table has no statement of its own to run, so executing it raises an error.
  EXPECT_EQ(ErrorText([&] { f.Orders->PSExecute(); }), "Provider does not support execute");
}

}  // namespace
}  // namespace kv::engine::sql
