// Attacks from outside the authors' own tests: edge values, mixed types and
// malformed texts, each table pinning a fault that was mended.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/sql/expressions/ExprTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::testing {
namespace {

using kv::test::NativeErrorOf;

// A trailing "+" or "||" with nothing behind it was dropped silently: "1 +" read as 1.
TEST(ExpressionsOutside, DanglingOperatorIsUnread) {
  TExprRow row;
  const TCase conditions[] = {
      {"a = 1 +", "#30072"}, {"s = 'abc' ||", "#30072"}, {"s || = 'abc'", "#30066"},
      {"s = s ||", "#30072"}, {"s = 'ab' || 'c'", "TRUE"}, {"a = 0 + 1", "TRUE"},
  };
  for (const TCase& c : conditions) EXPECT_EQ(Outcome([&] { return row.Condition(c.Text); }), c.Expected) << c.Text;
  // A value leaves the operator unread for its caller.
  for (const char* text : {"1 +", "'a' ||", "s +"}) {
    TZYRExpression e;
    EXPECT_THROW(row.ParseValue(e, text), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace kv::engine::sql::testing

namespace kv::engine::sql::testing {
namespace {

// Two CLOBs did not concatenate: "Not numeric argument in numeric operator '+'".
TEST(ExpressionsOutside, ClobConcatenation) {
  TExprRow row;
  const std::string longText(300, 'x');
  row.SetMemo("mn", longText + "\xC3\xA9");
  const TCase cases[] = {
      {"m || m", "CLOB textCLOB text"}, {"m + m", "CLOB textCLOB text"}, {"LENGTH(mn || m)", "310"},
      {"LENGTH(m || mn || 'z')", "311"}, {"SUBSTRING(mn || m, 301, 3)", "\xC3\xA9" "CL"}, {"UPPER(m || m)", "CLOB TEXTCLOB TEXT"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Outcome([&] { return row.Value(c.Text); }), c.Expected) << c.Text;
  EXPECT_EQ(row.Condition("m || m LIKE '%text%text'"), "TRUE");
}

}  // namespace
}  // namespace kv::engine::sql::testing

namespace kv::engine::sql::testing {
namespace {

// Currency met an integer in the integer's type when it came first:
// 1.5 * 2 gave 2, 1 / 3 gave 0 and 1.5 = 2 was true.
TEST(ExpressionsOutside, CurrencyAgainstIntegers) {
  TExprRow row;
  const TCase values[] = {
      {"CAST(1.5 AS CURRENCY) * 2", "3"}, {"2 * CAST(1.5 AS CURRENCY)", "3"}, {"CAST(1.5 AS CURRENCY) * a", "1.5"},
      {"CAST(1 AS CURRENCY) / 4", "0.25"}, {"CAST(1.25 AS CURRENCY) + 1", "2.25"}, {"1 + CAST(1.25 AS CURRENCY)", "2.25"},
      {"CAST(1.25 AS CURRENCY) - a", "0.25"}, {"CAST(1.5 AS CURRENCY) / 0", "#30128"}, {"CAST(n AS CURRENCY) * 2", "NULL"},
  };
  for (const TCase& c : values) EXPECT_EQ(Outcome([&] { return row.Value(c.Text); }), c.Expected) << c.Text;
  const TCase conditions[] = {
      {"CAST(1.5 AS CURRENCY) = 2", "FALSE"}, {"CAST(1.5 AS CURRENCY) < 2", "TRUE"}, {"2 > CAST(1.5 AS CURRENCY)", "TRUE"},
      {"CAST(1.5 AS CURRENCY) > a", "TRUE"}, {"CAST(1.5 AS CURRENCY) = 1.5", "TRUE"}, {"CAST(2 AS CURRENCY) = 2", "TRUE"},
      {"CAST(1.5 AS CURRENCY) IN (2, 1)", "FALSE"}, {"CAST(1.5 AS CURRENCY) BETWEEN 2 AND 3", "FALSE"},
      {"CAST(n AS CURRENCY) = 1", "FALSE"},
  };
  for (const TCase& c : conditions) EXPECT_EQ(Outcome([&] { return row.Condition(c.Text); }), c.Expected) << c.Text;
}

}  // namespace
}  // namespace kv::engine::sql::testing

namespace kv::engine::sql::testing {
namespace {

// Each OR and each * or / nested one node deeper, so a long chain (a filter
// listing many values) overflowed the stack when evaluated.
TEST(ExpressionsOutside, LongOperatorChainsStayFlat) {
  TExprRow row;
  std::string ors = "a = 0", products = "a", quotients = "l", mixed = "a";
  for (int i = 1; i <= 30000; ++i) {
    ors += " OR a = " + std::to_string(i % 5000 + 2);
    products += " * 1";
    quotients += " / 1";
  }
  EXPECT_EQ(row.Condition(ors), "FALSE");
  EXPECT_EQ(row.Condition(ors + " OR a = 1"), "TRUE");
  EXPECT_EQ(row.Condition(ors + " OR sn LIKE 'x'"), "NULL");
  EXPECT_EQ(row.Condition(products + " = 1"), "TRUE");
  EXPECT_EQ(row.Condition(quotients + " = 10"), "TRUE");
  // Left to right, as grouping from the left: short cuts and truncation keep their order.
  const TCase cases[] = {
      {"a = 1 OR 1 / 0 = 1 OR a = 2", "TRUE"}, {"a = 2 OR a = 3 OR 1 / 0 = 1", "#30128"}, {"7 / 2 * 2", "6"},
      {"7 * 2 / 4 / 2", "1"}, {"100 / 5 / 2 * 3 * 2 / 4", "15"}, {"7.0 / 2 / 2", "1.75"}, {"2 * 3 * n", "NULL"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Outcome([&] { return std::string(c.Text).find('=') != std::string::npos ? row.Condition(c.Text)
                                                                                         : row.Value(c.Text); }),
              c.Expected)
        << c.Text;
  // Alternating operators still nest, as deep as parentheses may.
  for (int i = 0; i < 200; ++i) mixed += i % 2 ? " / 1" : " * 1";
  EXPECT_EQ(NativeErrorOf([&] { row.Condition(mixed + " = 1"); }), 30139);
}

}  // namespace
}  // namespace kv::engine::sql::testing

namespace kv::engine::sql::testing {
namespace {

// Text functions nested inside each other escaped the nesting limit, and the
// parser recursed past the stack on a few thousand of them.
TEST(ExpressionsOutside, NestedTextFunctionsAreBounded) {
  TExprRow row;
  auto nest = [](const char* open, const char* inner, const char* close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  for (const std::string& text :
       {nest("UPPER(", "s", ")", 20000) + " = 'ABC'", nest("TRIM(", "s", ")", 20000) + " = 'abc'",
        nest("SUBSTRING(", "s", " FROM 1)", 20000) + " = 'abc'", nest("TOSTRING(", "SYSDATE", ", 'yyyy')", 20000) + " IS NULL"})
    EXPECT_EQ(NativeErrorOf([&] { row.Condition(text); }), 30139) << text.substr(0, 20);
  // A sensible depth still parses.
  EXPECT_EQ(row.Condition(nest("UPPER(", "s", ")", 30) + " = 'ABC'"), "TRUE");
  EXPECT_EQ(row.Condition(nest("LOWER(TRIM(", "s", "))", 20) + " || 'x' = 'abcx'"), "TRUE");
}

}  // namespace
}  // namespace kv::engine::sql::testing

namespace kv::engine::sql::testing {
namespace {

// AVG of integers raised 30125 when their 64-bit sum overflowed, though the
// average itself is a double well in range; SUM still raises.
TEST(ExpressionsOutside, AverageOfLargeIntegers) {
  const struct {
    const char* Text;
    std::vector<int64_t> Numbers;
    const char* Expected;
  } cases[] = {
      {"AVG(l)", {INT64_MAX, INT64_MAX}, "9.22337203685478E18"},
      {"AVG(l)", {INT64_MIN, INT64_MIN, 0, 0}, "-4.61168601842739E18"},
      {"AVG(l)", {INT64_MAX, 1, -2}, "3.07445734561826E18"},
      {"AVG(DISTINCT l)", {INT64_MAX, INT64_MAX, 1}, "4.61168601842739E18"},
      {"AVG(l)", {-3, -4}, "-3.5"},
      {"SUM(l)", {INT64_MAX, 1}, "#30125"},
      {"SUM(l)", {INT64_MIN, -1}, "#30125"},
  };
  for (const auto& c : cases) {
    TExprRow row;
    EXPECT_EQ(Outcome([&] {
                TZYRExpression e;
                row.ParseValue(e, c.Text);
                e.ResetAggregates();
                for (int64_t x : c.Numbers) {
                  TZYRVariant v;
                  v.SetAsLargeInt(x);
                  row.Set("l", v);
                  e.Accumulate();
                }
                return ValueText(e.GetValue(true));
              }),
              c.Expected)
        << c.Text;
  }
}

}  // namespace
}  // namespace kv::engine::sql::testing
