// Aggregates fed row by row as the grouping operator feeds them: reset,
// accumulate each row, evaluate.
#include <gtest/gtest.h>

#include <optional>

#include "tests/engine/sql/expressions/ExprTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::testing {
namespace {

using kv::test::NativeErrorOf;

// One group: column a takes the integers, s the texts (nullopt: NULL).
struct TGroup {
  std::vector<std::optional<int64_t>> Numbers;
  std::vector<std::optional<std::string>> Texts;
};

std::string Aggregate(const std::string& Text, const TGroup& G) {
  TExprRow row;
  TZYRExpression e;
  row.ParseValue(e, Text);
  e.ResetAggregates();
  const size_t rows = std::max(G.Numbers.size(), G.Texts.size());
  for (size_t i = 0; i < rows; ++i) {
    TZYRVariant v;
    if (i < G.Numbers.size() && G.Numbers[i]) {
      v.SetAsLargeInt(*G.Numbers[i]);
      row.Set("l", v);
    } else {
      row.SetNull("l");
    }
    v.Clear();
    if (i < G.Texts.size() && G.Texts[i]) {
      v.SetAsString(*G.Texts[i]);
      row.Set("s", v);
    } else {
      row.SetNull("s");
    }
    e.Accumulate();
  }
  return ValueText(e.GetValue(true));
}

TEST(ExpressionAggregates, Table) {
  const TGroup none, nulls{{std::nullopt, std::nullopt}, {std::nullopt}};
  const TGroup numbers{{1, 2, std::nullopt, 2}, {"b", "A", std::nullopt, "a"}};
  const TGroup big{{INT64_MAX, 1}, {}};
  const struct {
    const char* Text;
    const TGroup& Group;
    const char* Expected;
  } cases[] = {
      {"COUNT(*)", none, "0"}, {"COUNT(l)", none, "0"}, {"SUM(l)", none, "NULL"}, {"AVG(l)", none, "NULL"},
      {"MIN(l)", none, "NULL"}, {"SUM(l)", nulls, "NULL"}, {"COUNT(l)", nulls, "0"}, {"COUNT(*)", nulls, "2"},
      {"COUNT(l)", numbers, "3"}, {"COUNT(*)", numbers, "4"}, {"COUNT(DISTINCT l)", numbers, "2"},
      {"COUNT DISTINCT (l)", numbers, "2"}, {"SUM(l)", numbers, "5"}, {"SUM(DISTINCT l)", numbers, "3"},
      {"AVG(l)", numbers, "1.66666666666667"}, {"AVG(DISTINCT l)", numbers, "1.5"}, {"MIN(l)", numbers, "1"},
      {"MAX(l)", numbers, "2"}, {"SUM(l * 2) + 1", numbers, "11"},
      // MIN and MAX ignore case: 'A' < 'b'; COUNT(DISTINCT) keeps case apart.
      {"MIN(s)", numbers, "A"}, {"MAX(s)", numbers, "b"}, {"COUNT(DISTINCT s)", numbers, "3"},
      // Errors: text in SUM and AVG, 64-bit overflow.
      {"SUM(s)", numbers, "#30132"}, {"AVG(s)", numbers, "#30133"}, {"SUM(l)", big, "#30125"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = Aggregate(c.Text, c.Group);
    } catch (const EZYRException& x) {
      got = "#" + std::to_string(x.NativeError());
    }
    EXPECT_EQ(got, c.Expected) << c.Text;
  }
}

TEST(ExpressionAggregates, TypesAndGroups) {
  TExprRow row;
  TZYRExpression e;
  row.ParseValue(e, "SUM(a)");
  EXPECT_TRUE(e.IsAggregated());
  EXPECT_FALSE(e.HasCountStar());
  EXPECT_EQ(e.GetDataType(), aftLargeInt);
  // Integer sums add in 64 bits: two rows of 2147483647 do not overflow.
  e.ResetAggregates();
  TZYRVariant v;
  v.SetAsInteger(2147483647);
  row.Set("a", v);
  e.Accumulate();
  e.Accumulate();
  EXPECT_EQ(ValueText(e.GetValue(true)), "4294967294");
  row.ParseValue(e, "SUM(d)");
  EXPECT_EQ(e.GetDataType(), aftDouble);
  row.ParseValue(e, "AVG(a)");
  EXPECT_EQ(e.GetDataType(), aftDouble);
  row.ParseValue(e, "MAX(s)");
  EXPECT_EQ(e.GetDataType(), aftVarchar);
  row.ParseValue(e, "COUNT(*) + 1");
  EXPECT_TRUE(e.HasCountStar());
  EXPECT_EQ(e.GetDataType(), aftLargeInt);
  // Each reset starts a new group, DISTINCT values included.
  row.ParseValue(e, "COUNT(DISTINCT a)");
  for (int group = 0; group < 2; ++group) {
    e.ResetAggregates();
    e.Accumulate();
    e.Accumulate();
    EXPECT_EQ(ValueText(e.GetValue(true)), "1");
  }
  row.ParseValue(e, "a");
  EXPECT_FALSE(e.IsAggregated());
}

}  // namespace
}  // namespace kv::engine::sql::testing
