// How trees reach their data: a record buffer other than the cursor's (as
// storage binds CHECK constraints and filters), a relational operator's
// output fields, select-list aliases, and the environment's sub-queries,
// LASTAUTOINC tables and DISTINCT sets, all through stand-ins.
#include <gtest/gtest.h>

#include <map>

#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"
#include "tests/engine/sql/expressions/ExprTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::testing {
namespace {

using kv::test::NativeErrorOf;

TEST(ExpressionBindings, RecordBufferOtherThanTheCursors) {
  TExprRow row;
  TZYRExpression e;
  e.ParseText(&row.Cursor, "a = 7 AND m LIKE 'other%'", false, false);
  // A copy of the row with other values; the cursor's own row stays as it was.
  TZYRMemoryBlock other = row.Cursor.AllocRecordBuffer();
  // The whole record is copied, null bits included, so the two buffers differ only in what is
  // written to the copy afterwards.
  std::memcpy(other.Data(), row.Cursor.GetRecordBuffer().Data(), static_cast<size_t>(row.Cursor.GetRecordBufferSize()));
  TZYRVariant seven;
  seven.SetAsInteger(7);
  row.Cursor.CursorSetFieldValue(seven, row.No("a"), other.Data(), true);
  e.BindRecordBuffer(other.Data());
  // Here a is already 7 in the bound buffer, so only the memo term makes the AND false; once m
  // starts with 'other' the same binding gives true.
  EXPECT_FALSE(e.GetValueAsBoolean());  // m is read through the cursor from the bound buffer
  row.SetMemo("m", "other text");
  EXPECT_TRUE(e.GetValueAsBoolean());
  // The null bit of the bound buffer decides, without reading the field.
  SetBitValue(true, row.No("a"), other.Data());
  EXPECT_FALSE(e.GetValueAsBoolean());
  // Back on the cursor's row a is 1, so the first term fails even though the memo now matches.
  e.BindRecordBuffer(row.Cursor.GetRecordBuffer().Data());
  EXPECT_FALSE(e.GetValueAsBoolean());
  // Storage's view of the same object.
  engine::TZYRExpression& asStorage = e;
  // The null bit set above is still in this buffer, so a counts as null and the condition stays
  // false although 7 was written there.
  asStorage.BindRecordBuffer(other.Data());
  EXPECT_FALSE(asStorage.GetValueAsBoolean());
}

TEST(ExpressionBindings, FieldErrors) {
  TExprRow row;
  TZYRExprNodeField field("", "a");
  // Has to run before the bind below, because 30196 is the error of a field that has no source
  // yet.
  EXPECT_EQ(NativeErrorOf([&] { field.Evaluate(); }), 30196);
  EXPECT_EQ(NativeErrorOf([&] { field.BindCursor(nullptr); }), 30202);
  field.BindCursor(&row.Cursor);
  EXPECT_EQ(ValueText(&field.Evaluate()), "1");
  TZYRExpression e;
  e.ParseText(&row.Cursor, "a = 1", false, false);
  std::string table, name;
  // The root is a comparison, not a lone field, so there is no single name to hand back and 30198
  // is raised.
  EXPECT_EQ(NativeErrorOf([&] { e.GetFieldName(table, name); }), 30198);
}

// Output fields of a relational operator, by (table, name).
class TOperatorStandIn : public TZYRExprFieldSource {
 public:
  struct TField {
    std::string Table, Name;
    uint8_t Type;
    std::string Text;  // the current value
  };
  // The position in this vector is the field number: FindFields hands it out and GetFieldValue
  // indexes with it unchecked, so entries must not be reordered or removed once a node is bound.
  std::vector<TField> Fields;
  // Returns how many fields match, ignoring case, while Info describes just the first; an empty
  // TableName matches every table. With id in both t and u, a bare "id" returns 2 and "u.id"
  // returns 1 with field number 1. The caller needs the count to tell missing (0) from ambiguous
  // (2 or more).
  int32_t FindFields(const std::string& FieldName, const std::string& TableName, TZYRExprFieldInfo& Info) override {
    int32_t n = 0;
    for (size_t i = 0; i < Fields.size(); ++i) {
      if (strcasecmp(Fields[i].Name.c_str(), FieldName.c_str()) != 0) continue;
      if (!TableName.empty() && strcasecmp(Fields[i].Table.c_str(), TableName.c_str()) != 0) continue;
      if (n++ == 0) Info = {static_cast<int32_t>(i), Fields[i].Type, 0};
    }
    return n;
  }
  void GetFieldValue(int32_t FieldNo, TZYRVariant& Value) override {
    // Clearing to the field's base type comes first and is all that happens for an empty Text,
    // which is how note reads as NULL.
    Value.Clear(AdvancedTypeToBaseType(Fields[FieldNo].Type));
    if (!Fields[FieldNo].Text.empty()) Value.SetAsString(Fields[FieldNo].Text);
  }
};

TEST(ExpressionBindings, RelationalOperatorFields) {
  TOperatorStandIn left, right;
  left.Fields = {{"t", "id", aftInteger, "3"}, {"t", "name", aftVarchar, "x"}};
  right.Fields = {{"u", "id", aftInteger, "3"}, {"u", "note", aftVarchar, ""}};
  TZYRLexer lexer("t.id = u.id AND name = 'x' AND note IS NULL", nullptr);
  lexer.HasNextCommand();
  TZYRExpression e;
  e.ParseCondition(lexer);
  // Each term binds to the operator that has its fields.
  EXPECT_TRUE(e.GetRoot()->Operand(1).CanBindOperator(&left));
  EXPECT_FALSE(e.GetRoot()->Operand(1).CanBindOperator(&right));
  EXPECT_FALSE(e.GetRoot()->Operand(0).CanBindOperator(&left));
  EXPECT_TRUE(e.GetRoot()->Operand(0).IsJoinCondition(&left, &right));
  EXPECT_FALSE(e.GetRoot()->Operand(1).IsJoinCondition(&left, &right));
  // The two sides of the join term live in different operators, so each side is bound on its own;
  // the other terms are bound whole.
  e.GetRoot()->Operand(0).Operand(0).BindOperator(&left);
  e.GetRoot()->Operand(0).Operand(1).BindOperator(&right);
  e.GetRoot()->Operand(1).BindOperator(&left);
  e.GetRoot()->Operand(2).BindOperator(&right);
  EXPECT_TRUE(e.GetValueAsBoolean());
  // Values are fetched at evaluation, not at binding, so this edit turns the join term into 3 = 4
  // without a new bind.
  right.Fields[0].Text = "4";
  EXPECT_FALSE(e.GetValueAsBoolean());
  EXPECT_EQ(e.GetRoot()->Operand(0).GetDataType(), aftInteger);
  // Missing and ambiguous fields.
  TOperatorStandIn both;
  both.Fields = {{"t", "id", aftInteger, "1"}, {"u", "id", aftInteger, "2"}};
  TZYRExprNodeField id("", "id"), missing("", "nope");
  // Two matches and no match end in the same error, 30197; only the qualified name below picks one
  // of the two id fields.
  EXPECT_EQ(NativeErrorOf([&] { id.BindOperator(&both); }), 30197);
  EXPECT_EQ(NativeErrorOf([&] { missing.BindOperator(&both); }), 30197);
  TZYRExprNodeField qualified("u", "id");
  qualified.BindOperator(&both);
  EXPECT_EQ(ValueText(&qualified.Evaluate()), "2");
  lexer = TZYRLexer("id = id", nullptr);
  lexer.HasNextCommand();
  e.ParseCondition(lexer);
  // left has one id but both has two, so the test for a join raises 10404 instead of answering
  // false.
  EXPECT_EQ(NativeErrorOf([&] { e.GetRoot()->IsJoinCondition(&left, &both); }), 10404);
}

TEST(ExpressionBindings, SelectListAliases) {
  TZYRLexer lexer("total > 1 AND x.total < 5 AND e = 1", nullptr);
  lexer.HasNextCommand();
  TZYRExpression e;
  e.ParseCondition(lexer);
  // Rewrites the names held by the field nodes, matching aliases without regard to case: total
  // finds TOTAL and becomes t.amount. The last member marks an item that is an expression, with no
  // field to point to.
  e.ResolveSelectListAliases({{"TOTAL", "t", "amount", false}, {"e", "", "", true}});
  auto name = [&](size_t i) {
    auto& f = dynamic_cast<TZYRExprNodeField&>(e.GetRoot()->Operand(i).Operand(0));
    return f.GetTableName() + "." + f.GetFieldName();
  };
  EXPECT_EQ(name(0), "t.amount");
  EXPECT_EQ(name(1), "x.total");  // a qualified name is no alias
  EXPECT_EQ(name(2), ".e");       // expression items are not fields
}

// A query over a fixed list of first-column values.
class TSubQueryStandIn : public TZYRExprSubQuery {
 public:
  // Opens is a borrowed pointer to the environment's counter, so the count outlives each
  // sub-query, and the environment must outlive them all.
  explicit TSubQueryStandIn(std::vector<std::string> Rows, int* Opens) : FRows(std::move(Rows)), FOpens(Opens) {}
  void Open() override {
    ++*FOpens;
    // A first row of "fail" makes the error come from Open, whereas an unknown query already fails
    // in CreateSubQuery; callers must pass both on as 10028.
    if (!FRows.empty() && FRows[0] == "fail") throw EZYRException(10028, "Table 'nope' does not exist");
  }
  void Close() override {}
  bool First(TZYRVariant& Value) override {
    FAt = 0;
    return Read(Value);
  }
  bool Next(TZYRVariant& Value) override {
    ++FAt;
    return Read(Value);
  }
  // Compares as text and leaves the position of First and Next alone. A null is never found, which
  // fits n IN (SELECT ...) giving FALSE.
  bool Locate(const TZYRVariant& Value) override {
    for (const std::string& r : FRows)
      if (!Value.IsNull() && Value.GetAsString() == r) return true;
    return false;
  }
  uint8_t GetFirstColumnType() override { return aftInteger; }

 private:
  // Past the last row it returns false and leaves Value untouched, so callers must check the
  // result before using the value.
  bool Read(TZYRVariant& Value) {
    if (FAt >= FRows.size()) return false;
    Value.Clear(bftSignedInt32);
    Value.SetAsString(FRows[FAt]);
    return true;
  }
  std::vector<std::string> FRows;
  size_t FAt = 0;
  int* FOpens;
};

class TAutoIncStandIn : public TZYRExprAutoIncTable {
 public:
  // Any name but "id" gives -1, which the expression reports as 30337.
  int32_t FindField(const std::string& FieldName, uint8_t& DataType) override {
    DataType = aftAutoInc;
    return FieldName == "id" ? 0 : -1;
  }
  int64_t GetLastAutoIncValue(int32_t) override { return 41; }
};

class TEnvironmentStandIn : public TZYRExprEnvironment {
 public:
  // Keys must equal the rebuilt text exactly: a leading space, one space between tokens,
  // parentheses set apart as in "( x > 5 )", and quotes and brackets kept.
  std::map<std::string, std::vector<std::string>> Queries;  // rebuilt SQL text -> rows
  std::vector<std::string> Asked;
  int Opens = 0;
  bool InMemory = false;
  std::unique_ptr<TZYRExprSubQuery> CreateSubQuery(const std::string& SQL, const TZYRExprContext&) override {
    Asked.push_back(SQL);
    auto it = Queries.find(SQL);
    if (it == Queries.end()) throw EZYRException(10028, "Table 'nope' does not exist: " + SQL);
    return std::make_unique<TSubQueryStandIn>(it->second, &Opens);
  }
  std::unique_ptr<TZYRExprAutoIncTable> OpenAutoIncTable(const std::string& TableName,
                                                         const TZYRExprContext& Context) override {
    // Noted before the table check, so the flag shows whether MEMORY was written in front of the
    // table name.
    InMemory = Context.InMemory;
    if (TableName != "t") throw EZYRException(10028, "Table 'nope' does not exist");
    return std::make_unique<TAutoIncStandIn>();
  }
  std::unique_ptr<TZYRExprDistinctSet> CreateDistinctSet(uint8_t, int32_t) override { return nullptr; }
};

// Builds a new expression on each call, so no scalar sub-query value is carried over from an
// earlier condition. The result becomes text while the expression still exists.
std::string RunCondition(TExprRow& Row, TEnvironmentStandIn& Env, const std::string& Text) {
  TZYRLexer lexer(Text, &Row.Params);
  lexer.HasNextCommand();
  TZYRExpression e;
  e.SetEnvironment(&Env);
  e.SetCursor(&Row.Cursor);
  e.ParseCondition(lexer);
  return ValueText(e.GetValue(true));
}

TEST(ExpressionBindings, SubQueries) {
  TExprRow row;
  row.Params.AddParam()->SetName("p");
  TEnvironmentStandIn env;
  env.Queries[" SELECT id FROM t WHERE n = 'O''Brien'"] = {"1"};
  env.Queries[" SELECT id FROM [my t] WHERE t.x = :p"] = {"1", "2"};
  env.Queries[" SELECT id FROM t WHERE ( x > 5 )"] = {};
  env.Queries[" SELECT id FROM broken"] = {"fail"};
  EXPECT_EQ(RunCondition(row, env, "a = (SELECT id FROM t WHERE n = 'O''Brien')"), "TRUE");
  EXPECT_EQ(RunCondition(row, env, "a IN (SELECT id FROM [my t] WHERE t.x = :p)"), "TRUE");
  EXPECT_EQ(RunCondition(row, env, "n IN (SELECT id FROM [my t] WHERE t.x = :p)"), "FALSE");
  EXPECT_EQ(RunCondition(row, env, "a NOT IN (SELECT id FROM [my t] WHERE t.x = :p)"), "FALSE");
  EXPECT_EQ(RunCondition(row, env, "EXISTS (SELECT id FROM t WHERE (x > 5))"), "FALSE");
  EXPECT_EQ(RunCondition(row, env, "NOT EXISTS (SELECT id FROM t WHERE (x > 5))"), "TRUE");
  // As a scalar, a query with two rows raises 10849 and one with none raises 10848, while IN and
  // EXISTS accept both.
  EXPECT_EQ(NativeErrorOf([&] { RunCondition(row, env, "a = (SELECT id FROM [my t] WHERE t.x = :p)"); }), 10849);
  EXPECT_EQ(NativeErrorOf([&] { RunCondition(row, env, "a = (SELECT id FROM t WHERE (x > 5))"); }), 10848);
  EXPECT_EQ(NativeErrorOf([&] { RunCondition(row, env, "a = (SELECT id FROM broken)"); }), 10028);
  EXPECT_EQ(NativeErrorOf([&] { RunCondition(row, env, "a = (SELECT id FROM missing)"); }), 10028);

  // A scalar sub-query runs once and keeps its value for every later row.
  TZYRLexer lexer("a = (SELECT id FROM t WHERE n = 'O''Brien')", nullptr);
  lexer.HasNextCommand();
  TZYRExpression e;
  e.SetEnvironment(&env);
  e.SetCursor(&row.Cursor);
  e.ParseCondition(lexer);
  // The conditions above have already raised the counter, so the three evaluations are measured
  // from here and may add just one.
  const int opens = env.Opens;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(e.GetValueAsBoolean());
  EXPECT_EQ(env.Opens, opens + 1);
}

TEST(ExpressionBindings, LastAutoInc) {
  TExprRow row;
  TEnvironmentStandIn env;
  EXPECT_EQ(RunCondition(row, env, "LASTAUTOINC(t, id) = 41"), "TRUE");
  EXPECT_FALSE(env.InMemory);
  EXPECT_EQ(RunCondition(row, env, "LASTAUTOINC(MEMORY t, id) + 1 = 42"), "TRUE");
  EXPECT_TRUE(env.InMemory);
  EXPECT_EQ(NativeErrorOf([&] { RunCondition(row, env, "LASTAUTOINC(t, nope) = 1"); }), 30337);
  EXPECT_EQ(NativeErrorOf([&] { RunCondition(row, env, "LASTAUTOINC(u, id) = 1"); }), 10028);
  EXPECT_EQ(NativeErrorOf([&] { RunCondition(row, env, "LASTAUTOINC(t id) = 1"); }), 30334);
}

}  // namespace
}  // namespace kv::engine::sql::testing
