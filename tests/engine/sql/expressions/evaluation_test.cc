// The engine's null and boolean rules, arithmetic and the built-in functions,
// each as one table of (text, expected) over the fixed row of TExprRow.
#include <gtest/gtest.h>

#include "tests/engine/sql/expressions/ExprTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::testing {
namespace {

// Conditions are two-valued at a comparison and three-valued above it.
TEST(ExpressionEvaluation, NullAndBooleanRules) {
  TExprRow row;
  const TCase cases[] = {
      // Comparisons with a null are false, "<>" true: the engine's dialect.
      {"n = 1", "FALSE"}, {"n <> 1", "TRUE"}, {"n < 1", "FALSE"}, {"n > 1", "FALSE"},
      {"n <= 1", "FALSE"}, {"n >= 1", "FALSE"}, {"a = NULL", "FALSE"}, {"a <> NULL", "TRUE"},
      {"n = NULL", "FALSE"}, {"n <> NULL", "TRUE"}, {"a = 1", "TRUE"}, {"1 = a", "TRUE"},
      // Empty text is null.
      {"s = ''", "FALSE"}, {"s <> ''", "TRUE"}, {"sn = ''", "FALSE"},
      // IN lists: case ignored, a null item never matches, a null tested value is null.
      {"a IN (1, NULL)", "TRUE"}, {"a IN (2, NULL)", "FALSE"}, {"n IN (1, 2)", "NULL"},
      {"n NOT IN (1)", "NULL"}, {"a NOT IN (2, 3)", "TRUE"}, {"s IN ('ABC')", "TRUE"}, {"s IN ('x' 'abc')", "TRUE"},
      // BETWEEN: case ignored, any null operand null.
      {"a BETWEEN 0 AND 2", "TRUE"}, {"a BETWEEN 1 AND 1", "TRUE"}, {"a NOT BETWEEN 2 AND 3", "TRUE"},
      {"n BETWEEN 0 AND 2", "NULL"}, {"a BETWEEN NULL AND 2", "NULL"}, {"a BETWEEN 0 AND NULL", "NULL"},
      {"s BETWEEN 'A' AND 'B'", "TRUE"},
      // LIKE: case kept, null operands null, no escape character.
      {"s LIKE 'a%'", "TRUE"}, {"s LIKE 'A%'", "FALSE"}, {"s LIKE '_b_'", "TRUE"}, {"s NOT LIKE 'x%'", "TRUE"},
      {"sn LIKE 'a%'", "NULL"}, {"s LIKE sn", "NULL"}, {"m LIKE 'CLOB%'", "TRUE"}, {"w LIKE 'W%'", "TRUE"},
      // Nulls reach AND, OR and NOT only from IN, BETWEEN and LIKE.
      {"sn LIKE 'a%' AND a = 2", "FALSE"}, {"sn LIKE 'a%' AND a = 1", "NULL"}, {"a = 2 AND sn LIKE 'a%'", "FALSE"},
      {"sn LIKE 'a%' OR a = 1", "TRUE"}, {"sn LIKE 'a%' OR a = 2", "NULL"}, {"NOT sn LIKE 'a%'", "NULL"},
      {"NOT a = 2", "TRUE"}, {"n = 1 AND n = 2 OR a = 1", "TRUE"},
      // IS [NOT] TRUE / FALSE are definite; IS [NOT] UNKNOWN tests for null.
      {"sn LIKE 'a%' IS NOT TRUE", "TRUE"}, {"sn LIKE 'a%' IS FALSE", "FALSE"}, {"sn LIKE 'a%' IS TRUE", "FALSE"},
      {"sn LIKE 'a%' IS NOT FALSE", "TRUE"}, {"sn LIKE 'a%' IS UNKNOWN", "TRUE"},
      {"s LIKE 'a%' IS NOT UNKNOWN", "TRUE"}, {"(a = 1) IS TRUE", "TRUE"}, {"(a = 2) IS NOT FALSE", "FALSE"},
      {"n IS NULL", "TRUE"}, {"a IS NOT NULL", "TRUE"}, {"sn IS NULL", "TRUE"}, {"mn IS NULL", "TRUE"},
      {"b = TRUE", "TRUE"}, {"TRUE", "TRUE"}, {"FALSE OR a = 1", "TRUE"},
      // Text: case kept by comparisons, collation order.
      {"s = 'ABC'", "FALSE"}, {"s < 'abd'", "TRUE"}, {"'apple' < 'Banana'", "TRUE"}, {"'Banana' < 'banana'", "TRUE"},
      {"w = 'Wide'", "TRUE"}, {"d > 2", "TRUE"}, {"d = 2.5", "TRUE"}, {"l > a", "TRUE"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Outcome([&] { return row.Condition(c.Text); }), c.Expected) << c.Text;
}

TEST(ExpressionEvaluation, Arithmetic) {
  TExprRow row;
  const TCase cases[] = {
      // A null operand makes the result null, in any position.
      {"n + 1", "NULL"}, {"1 + n", "NULL"}, {"1 - n", "NULL"}, {"n * 2", "NULL"}, {"2 / n", "NULL"}, {"-n", "NULL"},
      {"sn || 'ab'", "NULL"}, {"'ab' || sn", "NULL"}, {"'ab' + sn", "NULL"},
      // Precedence and grouping: a - b * c is a + (-(b * c)); / groups from the left.
      {"a - 3 * 2", "-5"}, {"20 / 2 / 5", "2"}, {"2 * 3 + 4", "10"}, {"2 * (3 + 4)", "14"}, {"-a - a", "-2"},
      {"7 / 2", "3"}, {"-7 / 2", "-3"}, {"7.0 / 2", "3.5"}, {"d * 2", "5"}, {"l + a", "11"}, {"a + 0.5", "1.5"},
      // Integer division by zero and overflow are engine errors.
      {"7 / 0", "#30128"}, {"a / 0", "#30128"}, {"d / 0", "#30128"}, {"9223372036854775807 + 1", "#30125"},
      {"i + a", "#30125"}, {"i * (a + a)", "#30125"}, {"-9223372036854775807 - 2", "#30125"},
      {"(0 - 9223372036854775807 - 1) / -1", "#30128"},
      // Text sums concatenate.
      {"'x' || s", "xabc"}, {"'x' + s", "xabc"}, {"s + s", "abcabc"}, {"s || 1", "abc1"}, {"'n=' || a", "n=1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Outcome([&] { return row.Value(c.Text); }), c.Expected) << c.Text;
}

TEST(ExpressionEvaluation, Functions) {
  TExprRow row;
  const TCase cases[] = {
      // LENGTH and POS count characters, take CLOB text and give 0 for null.
      {"LENGTH(sn)", "0"}, {"LENGTH('')", "0"}, {"LENGTH(s)", "3"}, {"LENGTH('h\xC3\xA9llo')", "5"},
      {"LENGTH(w)", "4"}, {"LENGTH(m)", "9"}, {"LENGTH(mn)", "0"},
      {"POS('B', 'abc')", "0"}, {"POS('b', 'abc')", "2"}, {"POSITION('c' IN s)", "3"}, {"POS('a', sn)", "0"},
      {"POS('l', 'h\xC3\xA9llo')", "3"}, {"POS('text', m)", "6"}, {"POS('d', w)", "3"},
      // SUBSTRING clamps to the text, counts characters and refuses a negative length.
      {"SUBSTRING('abcdef' FROM 3)", "cdef"}, {"SUBSTRING('abcdef', 3, 2)", "cd"}, {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR 100)", "bc"}, {"SUBSTRING('abc', 0, 2)", "ab"}, {"SUBSTRING('abc', 1, 0)", "NULL"},
      {"SUBSTRING('abc', 1, -1)", "#30135"}, {"SUBSTRING('abc' FROM n)", "#30016"}, {"SUBSTRING(sn FROM 1)", "NULL"},
      {"SUBSTRING('h\xC3\xA9llo', 2, 2)", "\xC3\xA9l"}, {"SUBSTRING(m, 1, 4)", "CLOB"}, {"SUBSTRING(w, 2)", "ide"},
      // UPPER and LOWER by the engine's Unicode table.
      {"UPPER('h\xC3\xA9llo')", "H\xC3\x89LLO"}, {"LOWER('\xC3\x80\xC3\x89')", "\xC3\xA0\xC3\xA9"},
      {"UPPER('stra\xC3\x9F" "e')", "STRA\xC3\x9F" "E"}, {"UPPER(w)", "WIDE"}, {"LOWER(m)", "clob text"},
      {"UPPER(sn)", "NULL"}, {"UPPER('\xCE\xB1\xCE\xB2')", "\xCE\x91\xCE\x92"}, {"LOWER('\xD0\x96')", "\xD0\xB6"},
      {"TRIM('  a b  ')", "a b"}, {"LTRIM('  a ')", "a "}, {"RTRIM('  a ')", "  a"}, {"TRIM('   ')", "NULL"},
      {"UPPER(s || 'x')", "ABCX"},
      // Dates.
      {"TOSTRING(n, 'yyyy')", "NULL"}, {"TOSTRING(TODATE('01/02/2003', 'dd/mm/yyyy') FROM 'yyyy-mm-dd')", "2003-02-01"},
      // BLOB literals.
      {"TOBLOB('')", "NULL"}, {"TOBLOB('zz', HEX)", "#11344"}, {"LENGTH(TOSTRING(SYSDATE, 'yyyy'))", "4"},
      // CAST.
      {"CAST('12' AS INTEGER)", "12"}, {"CAST(a AS VARCHAR)", "1"}, {"CAST(NULL AS INTEGER)", "NULL"},
      {"CAST(d AS INTEGER)", "2"}, {"CAST(a AS BLOB)", "#30077"}, {"CAST(a AS FOO)", "#30077"},
      {"CAST(i AS SMALLINT)", "#30051"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Outcome([&] { return row.Value(c.Text); }), c.Expected) << c.Text;
}

TEST(ExpressionEvaluation, FunctionResultTypes) {
  TExprRow row;
  TZYRExpression e;
  row.ParseValue(e, "TODATE('10:30', 'hh:nn')");
  EXPECT_EQ(e.GetValue(true)->DataType(), bftTime);
  row.ParseValue(e, "TODATE('01/02/2003', 'dd/mm/yyyy')");
  EXPECT_EQ(e.GetValue(true)->DataType(), bftDate);
  row.ParseValue(e, "CAST(NULL AS INTEGER)");
  EXPECT_TRUE(e.GetValue(true)->IsNull());
  EXPECT_EQ(e.GetValue(true)->DataType(), bftSignedInt32);
  EXPECT_EQ(e.GetDataType(), aftInteger);
  row.ParseValue(e, "TOBLOB('00FF', HEX)");
  const TZYRVariant* blob = e.GetValue(true);
  ASSERT_EQ(blob->DataSize(), 2);
  EXPECT_EQ(blob->Buffer()[0], 0);
  EXPECT_EQ(blob->Buffer()[1], 255);
  row.ParseValue(e, "TOBLOB('AP8=')");
  EXPECT_EQ(e.GetValue(true)->DataSize(), 2);
  row.ParseValue(e, "LENGTH(s)");
  EXPECT_EQ(e.GetDataType(), aftInteger);
  row.ParseValue(e, "s || 'abc'");
  EXPECT_EQ(e.GetDataType(), aftVarchar);
  EXPECT_EQ(e.GetDataSize(), 43);
  row.ParseValue(e, "a + l");
  EXPECT_EQ(e.GetDataType(), aftLargeInt);
}

}  // namespace
}  // namespace kv::engine::sql::testing
