// The operator base and the table leaf over small tables: field lookup and
// select lists, unique names, the errors of bad field numbers, hidden fields
// and missing tables, live results that hand the table on, DISTINCT with
// NULLs on every path, TOP over the filtered and ordered result, and
// sub-queries run once before the scan.
#include <gtest/gtest.h>

#include <map>

#include "tests/engine/sql/operators/OperatorTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::optest {
namespace {

using kv::test::NativeErrorOf;

// PEOPLE(ID AUTOINC, NAME, AGE, NOTE) with an index on NAME; ages 10..50.
struct TPeople : TFixture {
  TPeople() {
    CreateTable("PEOPLE",
                {{"ID", aftAutoIncInteger}, {"NAME", aftVarchar, 20}, {"AGE", aftInteger}, {"NOTE", aftVarchar, 20}},
                {{"IX_NAME", "NAME"}});
    // Starting at column 1 leaves ID to the autoincrement, so ann to eve get 1 to 5 in this order.
    // The tests below rely on those numbers.
    Insert("PEOPLE", {{"ann", "30", "x"}, {"bob", "10", std::nullopt}, {"cid", "50", "x"}, {"dan", "20", std::nullopt},
                      {"eve", "40", "y"}},
           1);
  }
};

// Follows one leaf from bare lookup through its select list and ordering to the result. The steps
// build on each other: field numbers and hidden flags checked later come from the earlier calls.
TEST(Operators, FieldLookupAndSelectList) {
  TPeople f;
  auto leaf = f.Leaf("PEOPLE", "p");
  ASSERT_EQ(leaf->GetFieldCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(leaf->GetField(i).Hidden) << "a leaf's fields wait to be used";
  // Case is ignored in both names, and the qualifier may be the alias or the table's own name. A
  // star counts all four fields, and a miss answers 0 instead of raising.
  struct TCase {
    std::string Field, Table;
    int32_t Count;
  } cases[] = {{"name", "", 1}, {"NAME", "people", 1}, {"name", "P", 1}, {"name", "other", 0},
               {"nosuch", "", 0}, {"*", "", 4},         {"*", "p", 4},    {"*", "q", 0}};
  for (const TCase& c : cases) {
    TZYRIntegerArray found;
    EXPECT_EQ(leaf->FindFields(c.Field, c.Table, true, &found, true), c.Count) << c.Table << "." << c.Field;
  }
  EXPECT_TRUE(leaf->GetField(1).Hidden) << "a lookup marks nothing";

  // The leaf starts with fields 0 to 3. NAME and ID reuse 1 and 0, the second NAME is added as 4,
  // and the computed items follow as 5 and 6.
  Select(*leaf, [] {
    std::vector<TZYRSelectListItem> items;
    items.push_back(Column("name"));
    items.push_back(Column("ID", "Ident"));
    items.push_back(Column("NAME", "", "p"));
    items.push_back(Computed("AGE * 2", "Twice"));
    items.push_back(Computed("AGE + 1"));
    return items;
  }());
  const TZYRIntegerArray& selected = leaf->GetSelectedFields();
  ASSERT_EQ(selected.Count(), 5);
  EXPECT_EQ(selected[0], 1);
  EXPECT_EQ(leaf->GetField(1).DisplayName, "name") << "shown as written";
  EXPECT_EQ(leaf->GetField(0).DisplayName, "Ident");
  EXPECT_EQ(selected[2], 4) << "the second selection of a column is a field of its own";
  EXPECT_EQ(leaf->GetField(6).Name.substr(0, 4), "Expr");
  // The argument is a position in the select list counted from 1, not a field number: item 4 is
  // the computed field 5.
  EXPECT_EQ(leaf->GetOrderByFieldName(4), "Twice");
  EXPECT_TRUE(leaf->GetField(3).Hidden) << "NOTE is not selected";

  // ORDER BY marks its column used, as the statement does.
  EXPECT_EQ(leaf->FindFields("AGE", "", false, nullptr, true), 1);
  // AGE becomes available for sorting without being selected. The rows below are in AGE order but
  // have no AGE column: bob, aged 10, shows 20 and 11 from the two computed items.
  EXPECT_FALSE(leaf->GetField(2).Hidden);
  leaf->SetOrderBy("AGE", "", true, "");
  EXPECT_EQ(ResultRows(*leaf), (std::vector<std::string>{"bob|2|bob|20|11", "dan|4|dan|40|21", "ann|1|ann|60|31",
                                                  "eve|5|eve|80|41", "cid|3|cid|100|51"}));
  EXPECT_EQ(leaf->GetField(4).Name, "NAME_1") << "the result column of the second selection";
  EXPECT_TRUE(leaf->GetCopied());
}

TEST(Operators, Errors) {
  TPeople f;
  auto leaf = f.Leaf("PEOPLE");
  TZYRVariant v;
  // Valid numbers are 0 to 3, so 4 is the first one past the end and -1 the last one before the
  // start. Each accessor has its own code for a bad number.
  EXPECT_EQ(NativeErrorOf([&] { leaf->GetFieldValue(v, 4, true, true); }), 10307);
  // The number is valid here, but no select list has been set and the field is still hidden, which
  // has a code of its own.
  EXPECT_EQ(NativeErrorOf([&] { leaf->GetFieldValue(v, 1, false, true); }), 10310);
  EXPECT_EQ(NativeErrorOf([&] { leaf->GetFieldName(-1, false); }), 10306);
  EXPECT_EQ(NativeErrorOf([&] { leaf->GetFieldDataType(4); }), 10376);
  EXPECT_EQ(NativeErrorOf([&] { leaf->GetFieldSize(4); }), 10377);
  EXPECT_EQ(NativeErrorOf([&] { leaf->GetFieldPrecision(-1); }), 10378);
  // Without a select list there is no first item to name.
  EXPECT_EQ(NativeErrorOf([&] { leaf->GetOrderByFieldName(1); }), 11395);
  EXPECT_EQ(NativeErrorOf([&] { Select(*leaf, [] {
                             std::vector<TZYRSelectListItem> items;
                             items.push_back(Column("NOSUCH"));
                             return items;
                           }()); }),
            10305);
  // Building the leaf is enough to raise, as the table is looked for in the constructor. The
  // in-memory case reports a different code.
  EXPECT_EQ(NativeErrorOf([&] { f.Leaf("MISSING"); }), 10303);
  EXPECT_EQ(NativeErrorOf([&] { f.Leaf("MISSING", "", false, true); }), 11505);
}

// An operator whose fields are given by the test.
class TNamedFields : public TZYRAO {
 public:
  // The fields are made up, so there is no operand beneath and each field names this operator as
  // its own source.
  TNamedFields(TZYREngine& Engine, const std::vector<std::string>& Names) : TZYRAO(Engine, nullptr, nullptr, "", "") {
    for (const std::string& n : Names) {
      TZYRFieldLink link;
      link.Name = n;
      link.SourceOperator = this;
      AddField(std::move(link));
    }
  }
};

TEST(Operators, UniqueFieldNames) {
  TFixture f;
  // Names are compared without case, and a clash adds a further digit to the name tried last. The
  // third field tries N_1, which n_1 has taken, and becomes N_12; the fourth goes on to N_123. The
  // final N_1 clashes with n_1 as well and becomes N_1_1.
  TNamedFields op(*f.Engine, {"N", "n", "N", "N", "M", "N_1"});
  op.MakeUniqueFieldNames();
  std::vector<std::string> names;
  for (int32_t i = 0; i < op.GetFieldCount(); ++i) names.push_back(op.GetField(i).Name);
  EXPECT_EQ(names, (std::vector<std::string>{"N", "n_1", "N_12", "N_123", "M", "N_1_1"}));
}

// A live leaf can return its own table when no order is asked for or an index provides it, as
// IX_NAME does for NAME. AGE has no index, so that order forces a copy even when live, and a leaf
// that is not live copies in both of its cases.
TEST(Operators, LiveLeafHandsTheTableOn) {
  TPeople f;
  struct TCase {
    bool Live;
    std::string Order;  // "" none
    bool Copied;
  } cases[] = {{true, "", false}, {true, "NAME", false}, {true, "AGE", true}, {false, "", true}, {false, "NAME", true}};
  for (const TCase& c : cases) {
    auto leaf = f.Leaf("PEOPLE", "", c.Live);
    leaf->SetCondition(Parse("AGE > 15"));
    Select(*leaf, [] {
      std::vector<TZYRSelectListItem> items;
      items.push_back(Column("NAME"));
      items.push_back(Column("AGE", "Years"));
      return items;
    }());
    if (!c.Order.empty()) leaf->SetOrderBy(c.Order, "", true, "");
    // Taken before the run, to tell afterwards whether the result is this very table or a new one.
    TZYRTable* source = leaf->GetSource();
    const std::vector<std::string> rows = ResultRows(*leaf);
    EXPECT_EQ(leaf->GetCopied(), c.Copied) << c.Live << c.Order;
    EXPECT_EQ(leaf->GetResultTable() == source, !c.Copied);
    if (c.Copied) {
      EXPECT_EQ(leaf->GetResultTable()->GetTableName().rfind("TEMPORARY_TABLE_", 0), 0u);
      EXPECT_TRUE(leaf->GetResultTable()->GetTemporary());
    }
    // The alias must show on the result in both situations, including when the result is the
    // source table itself.
    EXPECT_EQ(leaf->GetResultTable()->GetField(1).GetFieldName(), "Years");
    // bob, aged 10, fails the condition on either path. Insertion order and NAME order coincide
    // for the other four, so one list serves the unordered and the NAME cases.
    std::vector<std::string> expected = {"ann|30", "cid|50", "dan|20", "eve|40"};
    if (c.Order == "AGE") expected = {"dan|20", "ann|30", "eve|40", "cid|50"};
    EXPECT_EQ(rows, expected) << c.Live << c.Order;
  }
}

TEST(Operators, DistinctTreatsNullsAsEqualOnEveryPath) {
  TFixture f;
  for (const char* name : {"PLAIN", "INDEXED"})
    f.CreateTable(name, {{"C", aftVarchar, 10}, {"D", aftInteger}},
                  std::string(name) == "INDEXED" ? std::vector<TIndex>{{"IX_CD", "C;D"}} : std::vector<TIndex>{});
  // Seven rows hold four distinct ones. The duplicates cover a NULL in the first column, a NULL in
  // the second and no NULL at all, so a comparison that treats NULLs as different leaves extra
  // rows.
  const std::vector<TRow> rows = {{std::nullopt, "1"}, {"a", "1"}, {std::nullopt, "1"}, {"a", "1"},
                                  {"b", std::nullopt}, {std::nullopt, "2"}, {"b", std::nullopt}};
  f.Insert("PLAIN", rows);
  f.Insert("INDEXED", rows);
  // Sorted by C and then D with NULL first. The same order is expected from PLAIN, which has no
  // index to supply it.
  const std::vector<std::string> expected = {"NULL|1", "NULL|2", "a|1", "b|NULL"};
  for (const char* name : {"PLAIN", "INDEXED"}) {
    for (bool overLeaf : {false, true}) {
      // The leaf's own copy (a sorted read with the index, key look-ups
      // without), or the base result building above it (key look-ups).
      std::unique_ptr<TZYRAO> top = f.Leaf(name);
      if (overLeaf) top = std::make_unique<TZYRAOSQLTopRowCount>(std::move(top));
      Select(*top, [] {
        std::vector<TZYRSelectListItem> items;
        items.push_back(Column("C"));
        items.push_back(Column("D"));
        return items;
      }(), true);
      EXPECT_EQ(ResultRows(*top), expected) << name << overLeaf;
    }
  }
}

TEST(Operators, TopCountsRowsOfTheFilteredOrderedResult) {
  TFixture f;
  f.CreateTable("T", {{"ID", aftInteger}, {"G", aftInteger}});
  std::vector<TRow> rows;
  for (int i = 1; i <= 10; ++i) rows.push_back({std::to_string(i), std::to_string(i % 3)});
  f.Insert("T", rows);
  // In an order a leading minus is this test's own mark for descending. For "ID > 3" with Count 3
  // and Start 2, rows 4 to 10 pass, 4 is skipped and 5, 6 and 7 remain. Start -1 begins at the
  // first row, and a Start beyond the last row gives an empty result.
  struct TCase {
    std::string Condition, Order;
    int64_t Count, Start;
    bool Distinct;
    std::vector<std::string> Expected;
  } cases[] = {
      {"ID > 3", "", 3, 2, false, {"5|2", "6|0", "7|1"}},
      {"ID > 3", "ID", 3, 2, false, {"5|2", "6|0", "7|1"}},
      {"ID > 3", "-ID", 3, 2, false, {"9|0", "8|2", "7|1"}},
      {"G = 1", "-ID", 2, -1, false, {"10|1", "7|1"}},
      {"", "-ID", 0, 1, false, {}},
      {"ID < 3", "", 5, 4, false, {}},
      {"", "", 2, 1, true, {"0", "1"}},
      {"ID > 5", "-G", 2, 2, true, {"1", "0"}},
  };
  for (const TCase& c : cases) {
    auto top = std::make_unique<TZYRAOSQLTopRowCount>(f.Leaf("T"));
    // The leaf's condition: TOP must not count the rows it drops.
    if (!c.Condition.empty()) top->GetLeft()->SetCondition(Parse(c.Condition));
    // The arguments go in as start, then count, the reverse of their order in the case table.
    top->SetTopRowCount(c.Start, c.Count);
    Select(*top, [&] {
      std::vector<TZYRSelectListItem> items;
      // ID is unique, so selecting it would leave DISTINCT nothing to remove. With G alone, "ID >
      // 5" in descending order gives 2, 1, 0, and a Start of 2 keeps 1 and 0.
      if (!c.Distinct) items.push_back(Column("ID"));
      items.push_back(Column("G"));
      return items;
    }(), c.Distinct);
    if (!c.Order.empty()) {
      const bool desc = c.Order[0] == '-';
      const std::string name = desc ? c.Order.substr(1) : c.Order;
      top->SetOrderBy(name, desc ? name : "", true, "");
    }
    EXPECT_EQ(ResultRows(*top), c.Expected) << c.Condition << " " << c.Order << " " << c.Count << "," << c.Start;
  }
}

// A sub-query of fixed rows that counts how often it is run.
class TCountingQuery : public TZYRExprSubQuery {
 public:
  // The counter belongs to the caller and must outlive the query.
  TCountingQuery(std::vector<int32_t> Rows, int* Opens) : FRows(std::move(Rows)), FOpens(Opens) {}
  void Open() override { ++*FOpens; }
  void Close() override {}
  bool First(TZYRVariant& Value) override { return Row(0, Value); }
  bool Next(TZYRVariant& Value) override { return Row(++FAt, Value); }
  // Searches the rows without moving the read position. NULL matches nothing.
  bool Locate(const TZYRVariant& Value) override {
    for (int32_t r : FRows)
      if (!Value.IsNull() && Value.GetAsInteger() == r) return true;
    return false;
  }
  uint8_t GetFirstColumnType() override { return aftInteger; }

 private:
  // Stores the position before the range check, so after the end each further Next still answers
  // false until First resets it.
  bool Row(size_t I, TZYRVariant& Value) {
    FAt = I;
    if (I >= FRows.size()) return false;
    Value.SetAsInteger(FRows[I]);
    return true;
  }
  std::vector<int32_t> FRows;
  int* FOpens;
  size_t FAt = 0;
};

// Hands the parsed condition made-up sub-queries and counts their openings across the whole run,
// so the table OTHER need not exist.
class TCountingEnvironment : public TZYRExprEnvironment {
 public:
  int Opens = 0;
  std::unique_ptr<TZYRExprSubQuery> CreateSubQuery(const std::string& SQL, const TZYRExprContext&) override {
    // The text is searched, not executed: MAX gives the single row 30, anything else gives 10 and
    // 40.
    return std::make_unique<TCountingQuery>(SQL.find("MAX") != std::string::npos ? std::vector<int32_t>{30}
                                                                                   : std::vector<int32_t>{10, 40},
                                            &Opens);
  }
  std::unique_ptr<TZYRExprAutoIncTable> OpenAutoIncTable(const std::string&, const TZYRExprContext&) override {
    // The conditions tested here need neither an autoincrement table nor a distinct set, so both
    // factories return null.
    return nullptr;
  }
  std::unique_ptr<TZYRExprDistinctSet> CreateDistinctSet(uint8_t, int32_t) override { return nullptr; }
};

TEST(Operators, SubQueriesRunOnceBeforeTheScan) {
  TPeople f;
  struct TCase {
    std::string Condition;
    bool Live;
    std::vector<std::string> Expected;
  } cases[] = {{"AGE IN (SELECT AGE FROM OTHER)", true, {"bob", "eve"}},
               {"AGE IN (SELECT AGE FROM OTHER)", false, {"bob", "eve"}},
               {"AGE > (SELECT MAX(AGE) FROM OTHER)", true, {"cid", "eve"}},
               {"AGE > (SELECT MAX(AGE) FROM OTHER)", false, {"cid", "eve"}}};
  for (const TCase& c : cases) {
    // Declared before the leaf and therefore destroyed after it, because the leaf's condition
    // holds queries that point to this counter.
    TCountingEnvironment env;
    auto leaf = f.Leaf("PEOPLE", "", c.Live);
    leaf->SetCondition(Parse(c.Condition, false, &env));
    std::vector<TZYRSelectListItem> every;
    // An empty list with a last index of -1 selects every field, which makes NAME readable by name
    // below.
    leaf->SetSelectList(every, -1, false);
    // The steps of ResultRows are written out because the counter has to be checked between
    // Execute and the first row read.
    leaf->BeginBatch();
    leaf->Execute(true);
    EXPECT_EQ(env.Opens, 1) << "run before any row is read: " << c.Condition;
    std::vector<std::string> names;
    TZYRTable& result = *leaf->GetResultTable();
    // Ages 10 and 40 match the list, giving bob and eve. Above 30 are cid and eve, while ann is
    // exactly 30 and stays out.
    for (result.First(); !result.GetEof(); result.Next()) names.push_back(result.FieldByName("NAME").GetAsString());
    leaf->EndBatch();
    EXPECT_EQ(names, c.Expected) << c.Condition;
    // Checked again after reading, since a live result can still apply the condition while its
    // rows are fetched.
    EXPECT_EQ(env.Opens, 1) << "and never again: " << c.Condition;
  }
}

TEST(Operators, EverySelectedFieldWithoutASelectList) {
  TPeople f;
  auto top = std::make_unique<TZYRAOSQLTopRowCount>(f.Leaf("PEOPLE"));
  std::vector<TZYRSelectListItem> none;
  top->SetSelectList(none, -1, false);
  // A start of -1 means from the first row, so this keeps rows 1 and 2.
  top->SetTopRowCount(-1, 2);
  EXPECT_EQ(ResultRows(*top), (std::vector<std::string>{"1|ann|30|x", "2|bob|10|NULL"}));
  // Read through the relinked fields, as a parent would.
  TZYRVariant v;
  // Positions the operator on its result again after ResultRows has read to the end. Field 1 is
  // NAME, as no select list has changed the numbering.
  top->First();
  top->GetFieldValue(v, 1, false, true);
  EXPECT_EQ(v.GetAsString(), "ann");
}

}  // namespace
}  // namespace kv::engine::sql::optest
