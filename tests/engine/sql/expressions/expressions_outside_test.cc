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
