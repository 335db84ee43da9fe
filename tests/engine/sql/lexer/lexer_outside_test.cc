// Attacks on the lexer from outside: token edges the other tables do not
// reach, errors in later statements, reading at both ends of the token
// array, and parameter names at their limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

// Each statement as "kind:text@line,column" tokens joined by blanks.
std::vector<std::string> TokensByStatement(const std::string& Script, const TZYRSQLParams* Params = nullptr) {
  TZYRLexer lexer(Script, Params);
  std::vector<std::string> out;
  while (lexer.HasNextCommand()) {
    std::string s;
    for (const TToken& t : lexer.GetTokens())
      s += (s.empty() ? "" : " ") + std::to_string(t.Kind) + ":" + t.Text + "@" + std::to_string(t.Line) + "," +
           std::to_string(t.Column);
    out.push_back(s);
  }
  return out;
}

TEST(LexerOutside, LineCommentEndsAtItsLineFeed) {
  const struct {
    const char* Script;
    std::vector<std::string> Statements;
  } cases[] = {
      // The line feed that ends a comment separates the tokens around it.
      {"select a-- the key\nfrom t", {"6:select@1,1 1:a@1,8 6:from@2,1 1:t@2,6"}},
      {"x = 1-- one\nand y", {"1:x@1,1 1:=@1,3 4:1@1,5 6:and@2,1 1:y@2,5"}},
      {"a--x\r\nb", {"1:a@1,1 1:b@2,1"}},
      {"a--", {"1:a@1,1"}},
      {"(a--x\n)", {"8:(@1,1 1:a@1,2 9:)@2,1"}},
      // A block comment still joins what it interrupts.
      {"a/* x */b", {"1:ab@1,1"}},
      {"1/*\n*/2", {"4:12@1,1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TokensByStatement(c.Script), c.Statements) << c.Script;
}

TEST(LexerOutside, OddInputs) {
  const struct {
    std::string Script;
    std::vector<std::string> Statements;
  } cases[] = {
      // CR LF counts one line; a lone CR counts nothing, not even a column.
      {"a\r\nb\rc\nd", {"1:a@1,1 1:b@2,1 1:c@2,2 1:d@3,1"}},
      // An unterminated block comment swallows the rest of the script, ';' included.
      {"a; b /* c; d", {"1:a@1,1", "1:b@1,2"}},
      {"/* a /* b */ c */", {"1:c@1,14 1:*@1,16 1:/@1,17"}},  // comments do not nest
      {"/*/ a */b", {"1:b@1,9"}},
      {"-- all\n-- comment", {}},
      // NUL bytes and invalid UTF-8 are word characters; continuation bytes add no column.
      {std::string("a\0b c", 5), {std::string("1:a\0b@1,1 1:c@1,5", 17)}},
      {"\xff\xfe x \x80y", {"1:\xff\xfe@1,1 1:x@1,4 1:\x80y@1,6"}},
      // Keyword look-alikes: non-ASCII letters and a no-break space make no keyword.
      {"SELECT\xc2\xa0x s\xc3\xa9lect \xef\xbc\xb3" "ELECT", {"1:SELECT\xc2\xa0x@1,1 1:s\xc3\xa9lect@1,10 1:\xef\xbc\xb3" "ELECT@1,17"}},
      // Numbers: runs of dots and exponents stay one token; a dot after a name is a dot.
      {"1.2.3 1..2 ..5 5. 1e 1e+ t.5", {"5:1.2.3@1,1 5:1..2@1,7 11:.@1,12 5:.5@1,13 5:5.@1,16 5:1e@1,19 5:1e+@1,22 "
                                        "1:t@1,26 5:.5@1,27"}},
      {std::string(10000, ';'), {}},
      {std::string(5000, ';') + "a" + std::string(5000, ';') + "b", {"1:a@1,1", "1:b@1,1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TokensByStatement(c.Script), c.Statements) << c.Script;
}

TEST(LexerOutside, ErrorsInLaterStatements) {
  // Positions count from the statement's start; GetStatementLine says where that lies.
  const struct {
    const char* Script;
    int32_t Code;
    const char* Message;
    uint32_t StatementLine;
  } cases[] = {
      {"a;\r\n  (b", 30059, "Missing symbol ')' at line 2, column 3", 1},
      {"a;\n\n;  x)", 30060, "Unexpected symbol ')' found at line 1, column 4", 3},
      {"a; -- c\n /* d\n */ 'x", 30061, "Unterminated string at line 3, column 5", 1},
      {"a;b;\r\nc;  12x", 30062, "Invalid numeric symbol 'x' at line 1, column 5", 2},
      {"a;;;\n\t:nope", 30358, "Value for parameter 'nope' not found at line 2, column 2", 1},
  };
  for (const auto& c : cases) {
    TZYRLexer lexer(c.Script, nullptr);
    try {
      while (lexer.HasNextCommand()) {
      }
      ADD_FAILURE() << c.Script << ": no error";
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), c.Code) << c.Script;
      EXPECT_THAT(e.what(), testing::StartsWith(c.Message)) << c.Script;
      EXPECT_EQ(lexer.GetStatementLine(), c.StatementLine) << c.Script;
    }
  }
}

TEST(LexerOutside, ReadingAtBothEnds) {
  TZYRLexer lexer("a b", nullptr);
  ASSERT_TRUE(lexer.HasNextCommand());
  TToken t;
  for (const int32_t index : {INT32_MAX, INT32_MAX - 1, INT32_MIN, -2}) {
    EXPECT_FALSE(lexer.SetTokenIndex(index, t)) << index;
    EXPECT_FALSE(lexer.PeekNextToken(t)) << index;
    EXPECT_FALSE(lexer.GetNextToken(t)) << index;
    EXPECT_EQ(t.Kind, tktNone) << index;
    EXPECT_GE(lexer.GetTokenIndex(), index) << index;  // never wraps round
  }
  // From -1 the next token is the first.
  EXPECT_FALSE(lexer.SetTokenIndex(-1, t));
  ASSERT_TRUE(lexer.PeekNextToken(t));
  EXPECT_EQ(t.Text, "a");
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(lexer.GetTokenIndex(), 0);
}

TEST(LexerOutside, ParameterNamesUpToTheLimit) {
  TZYRSQLParams params;
  const std::string longest(MaxSQLNameLength, 'p');
  params.AddParam()->SetName(longest);
  params.GetItem(0)->SetAsInteger(5);
  TZYRLexer lexer("x = :" + longest, &params);
  ASSERT_TRUE(lexer.HasNextCommand());
  ASSERT_EQ(lexer.GetTokenCount(), 3);
  EXPECT_EQ(lexer.GetTokens()[2].Kind, tktParameter);
  EXPECT_EQ(lexer.GetTokens()[2].Text, longest);
  EXPECT_EQ(test::NativeErrorOf([&] { TZYRLexer("x = :" + longest + "p", &params).HasNextCommand(); }), 30063);
}

}  // namespace
}  // namespace kv::engine::sql
