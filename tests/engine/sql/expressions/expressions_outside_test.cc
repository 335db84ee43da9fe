// Attacks from outside the authors' own tests: edge values, mixed types and
// malformed texts, each table pinning a fault that was mended.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/sql/expressions/ExprTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::testing {
namespace {

using kv::test::NativeErrorOf;

struct TCase {
  const char* Text;
  const char* Expected;  // result as text, or the native error code as "#30125"
};

std::string Outcome(const std::function<std::string()>& F) {
  try {
    return F();
  } catch (const EZYRException& e) {
    return "#" + std::to_string(e.NativeError());
  } catch (const std::exception& e) {
    return std::string("foreign: ") + e.what();
  }
}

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
