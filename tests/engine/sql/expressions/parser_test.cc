// Parsing: the errors and their codes, what a filter accepts, the shape of
// the tree (flattened AND, grouping), the nesting limit and the time of
// hostile texts.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/sql/expressions/nodes/ZYRExprNodeArithmetic.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeBoolean.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"
#include "tests/engine/sql/expressions/ExprTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::testing {
namespace {

using kv::test::NativeErrorOf;

// Every case runs one text through ParseText as a filter and compares the native code of the
// error. Code 30059 is also what the lexer tests expect for an unclosed '(', so "UPPER(s = 'A'"
// reports the missing parenthesis, while the closed "UPPER(s = 'A')" gets as far as the function's
// own syntax and gives 30091.
TEST(ExpressionParser, ErrorsOfFilters) {
  TExprRow row;
  const struct {
    const char* Text;
    int32_t Code;
  } cases[] = {
      {"", 30119}, {"  -- nothing\n", 30119}, {"(a + b) > 3", 30066}, {"NOT NOT a = 1", 30068}, {"b", 30066},
      {"b IS TRUE", 30066}, {"a = 1 b", 30072}, {"a = 1; a = 2", 30072}, {"a = 1 AND", 30069}, {"a = 1 OR", 30070},
      {"NOT", 30068}, {"(a = 1) IS MAYBE", 30067}, {"a = (1 + 2", 30059}, {"x = 1", 30115}, {"a = (1 + 2 4)", 30071},
      {"UPPER(s = 'A'", 30059}, {"UPPER(s = 'A')", 30091}, {"UPPER() = 'A'", 30092}, {"UPPER s = 'A'", 30090},
      {"LENGTH() = 1", 30085}, {"POS('a' s) = 1", 30080}, {"POS('a', s = 1", 30059}, {"SUBSTRING(s) = 'a'", 30100},
      {"SUBSTRING(s FROM 1 2) = 'a'", 30103}, {"TODATE(s) = a", 30108}, {"TODATE(s, a) = a", 30109},
      {"TOSTRING(a FROM b) = s", 30096}, {"TOBLOB(s) = a", 11346}, {"TOBLOB('00', OCT) = a", 11347},
      {"COUNT(* = 1", 30059}, {"COUNT(*, a) = 1", 30073}, {"SUM() = 1", 30102}, {"SUM a = 1", 30074},
      {"CAST(a AS BLOB) = 1", 30077}, {"CAST(a AS INTEGER = 1", 30059}, {"a IN (SELECT a FROM t)", 11394},
      {"LASTAUTOINC(t, a) = 1", 11394},
  };
  for (const auto& c : cases) {
    TZYRExpression e;
    // The lambda captures e by reference, so the state the failed parse left behind can be
    // inspected on the next line.
    EXPECT_EQ(NativeErrorOf([&] { e.ParseText(&row.Cursor, c.Text, false, false); }), c.Code) << c.Text;
    // A failed parse must not leave a half-built tree that a caller could evaluate.
    EXPECT_TRUE(e.IsEmpty()) << c.Text;
  }
}

TEST(ExpressionParser, MessagesNameTheTokenAndItsPlace) {
  TExprRow row;
  TZYRExpression e;
  try {
    e.ParseText(&row.Cursor, "a = 1 AND\n  (b + 1) > 3", false, false);
    // Reached only when ParseText returns without raising, since an EZYRException jumps straight
    // to the handler.
    FAIL();
  } catch (const EZYRException& x) {
    EXPECT_STREQ(x.what(), "Boolean expression expected, but 'b' found at line 2, column 4 - Native error: 30066");
  }
}

// The expected results rest on the fixture's row, where a is 1, l is 10, d is 2.5, b is true and s
// is 'abc'. For example, a - l * 2 gives 1 - 20 = -19. The list "(1 2 3)" shows that commas
// between IN values may be left out.
TEST(ExpressionParser, AcceptedForms) {
  TExprRow row;
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"3 < (a + l)", "TRUE"}, {"b = TRUE", "TRUE"}, {"[s] = 'abc'", "TRUE"}, {"t.s = 'abc'", "TRUE"},
      {"(((a = 1)))", "TRUE"}, {"a = 1 AND (l = 10 AND (d = 2.5 AND s = 'abc'))", "TRUE"},
      {"EXISTS_NOT_A_WORD = 1 OR a = 1", "#30115"}, {"a IN (1 2 3)", "TRUE"}, {"NOT a IN (2, 3)", "TRUE"},
      {"UPPER(s) = 'ABC'", "TRUE"}, {"LENGTH(s) + 1 = 4", "TRUE"}, {"s || 'x' = 'abcx'", "TRUE"},
      {"SUBSTRING(s FROM 2 FOR 1) = 'b'", "TRUE"}, {"-a = -1", "TRUE"}, {"+a = 1", "TRUE"},
      {"a - l * 2 = -19", "TRUE"}, {"CAST(s AS VARCHAR) = 'abc'", "TRUE"}, {"a = 1 -- comment", "TRUE"},
  };
  for (const auto& c : cases) {
    // Holds either the result or "#" and the error code, so one column of expectations covers both
    // outcomes. The unknown name gives "#30115" although the other side of its OR is true.
    std::string got;
    try {
      got = row.Condition(c.Text);
    } catch (const EZYRException& x) {
      got = "#" + std::to_string(x.NativeError());
    }
    EXPECT_EQ(got, c.Expected) << c.Text;
  }
}

// The second argument of Condition decides how the asterisk is read. When set, 'ab*' compares only
// the prefix "ab", which 'abc' has, and 'abc*' still matches because the prefix may be the whole
// text. When not set, the asterisk is an ordinary character and 'abc' differs from 'ab*'.
TEST(ExpressionParser, TrailingAsteriskMakesAPrefixComparisonOnlyWhenAsked) {
  TExprRow row;
  EXPECT_EQ(row.Condition("s = 'ab*'", true), "TRUE");
  EXPECT_EQ(row.Condition("s = 'ab*'", false), "FALSE");
  EXPECT_EQ(row.Condition("s = 'abc*'", true), "TRUE");
  EXPECT_EQ(row.Condition("s = 'abd*'", true), "FALSE");
}

TEST(ExpressionParser, CaseInsensitiveFilters) {
  TExprRow row;
  TZYRExpression e;
  // The third argument makes both = and LIKE ignore case, so 'abc' equals 'ABC' and fits 'A%'. The
  // second parse reuses the same object without the flag and must not inherit it.
  e.ParseText(&row.Cursor, "s = 'ABC' AND s LIKE 'A%'", true, false);
  EXPECT_TRUE(e.GetValueAsBoolean());
  e.ParseText(&row.Cursor, "s = 'ABC'", false, false);
  EXPECT_FALSE(e.GetValueAsBoolean());
}

TEST(ExpressionParser, NestedAndsBecomeOneListAndSumsGroupAsWritten) {
  TExprRow row;
  TZYRExpression e;
  e.ParseText(&row.Cursor, "a = 1 AND (l = 10 AND (d = 2.5 AND s = 'abc')) AND b = TRUE", false, false);
  // These two checks stop the test at once, because the later lines read operands that a
  // differently shaped tree would not have.
  ASSERT_EQ(e.GetRoot()->Operator(), eoAnd);
  ASSERT_EQ(e.GetRoot()->Operands().size(), 5u);
  // A nested AND that had not been merged would appear here as an operand that is no comparison.
  for (const auto& o : e.GetRoot()->Operands()) EXPECT_NE(dynamic_cast<TZYRExprNodeComparison*>(o.get()), nullptr);

  // a - l * 2: one sum of a and (minus l) times 2.
  e.ParseText(&row.Cursor, "a - l * 2 = 0", false, false);
  // The root is the comparison with 0, so its first operand is the sum. The reference points into
  // the tree and must not be used after e is parsed again.
  TZYRExprNode& sum = e.GetRoot()->Operand(0);
  ASSERT_EQ(sum.Operator(), eoSum);
  ASSERT_EQ(sum.Operands().size(), 2u);
  EXPECT_EQ(sum.Operand(1).Operator(), eoMultiply);
  // Subtraction is held as addition of a negated factor: the sign goes to l, not to the product,
  // giving 1 + (-10 * 2) = -19.
  EXPECT_EQ(sum.Operand(1).Operand(0).Operator(), eoNegate);
}

TEST(ExpressionParser, ValueWithoutTokensAndConditionLeavesTheRest) {
  TExprRow row;
  // ParseText rejects leftover tokens ("a = 1 b" gives 30072), but ParseCondition works on a
  // caller's lexer and stops at the first token it cannot use, so the caller can go on with ORDER
  // BY.
  TZYRLexer lexer("a = 1 ORDER BY a", nullptr);
  ASSERT_TRUE(lexer.HasNextCommand());
  TZYRExpression e;
  e.SetCursor(&row.Cursor);
  e.ParseCondition(lexer);
  TToken t;
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "ORDER");
  // The token count is the index just behind the last token, so both parsers below start with
  // nothing to read and each reports its own code.
  lexer.SetTokenIndex(lexer.GetTokenCount(), t);
  EXPECT_EQ(NativeErrorOf([&] { e.ParseCondition(lexer); }), 30118);
  EXPECT_EQ(NativeErrorOf([&] { e.ParseValue(lexer); }), 30136);
  TZYRLexer other("ORDER BY a", nullptr);
  other.HasNextCommand();
  // Starting at a token that begins no value is not an error: the expression just ends up empty,
  // and only evaluating it raises 30110.
  e.ParseValue(other);
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_EQ(NativeErrorOf([&] { e.GetValueAsBoolean(); }), 30110);
}

TEST(ExpressionParser, ParametersBecomeConstants) {
  TExprRow row;
  TZYRSQLParam* p = row.Params.AddParam();
  p->SetName("v");
  p->SetAsInteger(1);
  TZYRSQLParam* q = row.Params.AddParam();
  q->SetName("t");
  q->SetAsString("abc");
  TZYRSQLParam* flag = row.Params.AddParam();
  flag->SetName("f");
  flag->SetAsBoolean(true);
  TZYRSQLParam* wide = row.Params.AddParam();
  wide->SetName("w");
  wide->SetAsWideString(u"abc");
  TZYRSQLParam* date = row.Params.AddParam();
  date->SetName("day");
  date->SetAsDate(37653);  // 01/02/2003
  TZYRSQLParam* none = row.Params.AddParam();
  none->SetName("none");
  // Value hands the text to the parser together with row.Params, so a parameter must be in the
  // list before the expression that names it is parsed.
  EXPECT_EQ(row.Value(":v + 1"), "2");
  EXPECT_EQ(row.Value(":t || 'x'"), "abcx");
  EXPECT_EQ(row.Value(":f"), "TRUE");
  // This parameter has a name but was never given a value, so it counts as null and makes the sum
  // null.
  EXPECT_EQ(row.Value(":none + 1"), "NULL");
  EXPECT_EQ(row.Value("TOSTRING(:day, 'yyyy')"), "2003");
  // A wide constant compared with a narrow text field is read as narrow text.
  TZYRLexer lexer("s = :w AND s IN (:w)", &row.Params);
  lexer.HasNextCommand();
  TZYRExpression e;
  e.SetCursor(&row.Cursor);
  e.ParseCondition(lexer);
  // Checked before anything is evaluated, which shows that the conversion to narrow text is made
  // while parsing. The IN list with the same parameter is covered by the evaluation below.
  EXPECT_EQ(e.GetRoot()->Operand(0).Operand(1).Value().DataType(), bftString);
  EXPECT_TRUE(e.GetValueAsBoolean());
}

// Deep nesting is refused with a parse error, and texts that would make a
// backtracking parser try alternatives again and again parse quickly.
TEST(ExpressionParser, HostileTextsAreBounded) {
  TExprRow row;
  // The same 400 levels are tried on the left of a comparison, on the right and around a whole
  // condition, since the limit has to hold on each of these paths.
  std::string deep = std::string(400, '(') + "1" + std::string(400, ')');
  EXPECT_EQ(NativeErrorOf([&] { row.Condition(deep + " = 1"); }), 30139);
  EXPECT_EQ(NativeErrorOf([&] { row.Condition("a = " + deep); }), 30139);
  EXPECT_EQ(NativeErrorOf([&] { row.Condition(std::string(400, '(') + "a = 1" + std::string(400, ')')); }), 30139);

  // The clock covers the three texts below together. With 20 levels they stay under the nesting
  // limit, yet a parser that tried two alternatives at every level would make 2^20, about a
  // million, attempts.
  const auto start = std::chrono::steady_clock::now();
  // Strings inside parentheses fail as sums and are read again as text at every level.
  std::string strings = std::string(20, '(') + "'x'" + std::string(20, ')');
  EXPECT_EQ(row.Condition("s < " + strings), "TRUE");
  std::string concat = "a";
  for (int i = 0; i < 20; ++i) concat = "(" + concat + " || 'x')";
  EXPECT_EQ(row.Condition("s <> " + concat), "TRUE");
  std::string many = "a = 1";
  // These 2001 terms stand side by side, so the nesting limit must not count them as depth.
  for (int i = 0; i < 2000; ++i) many += " OR a = " + std::to_string(i);
  EXPECT_EQ(row.Condition(many), "TRUE");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kv::engine::sql::testing
