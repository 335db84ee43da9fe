/*
 * Checks how SQL text is cut into statements and tokens, mostly by rendering the tokens as short
 * strings and comparing them with tables. HasNextCommand drives everything: each call replaces the
 * lexer's token array with the next non-empty statement, and returns false with an empty array
 * when none is left. Positions, statement numbers and keyword codes are read from that array or
 * from the lexer, and errors from the exception the call raises. The reading methods move an index
 * over the same array, and parameter names are resolved against a list the caller supplies.
 */
#include "engine/sql/lexer/ZYRLexer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/lexer/ZYRSQLParams.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

// One token as "kind(text)": W word, Q quoted, B bracketed, I integer,
// F float, K<number> keyword, P parameter; ( ) , . stand for themselves.
std::string Show(const TToken& t) {
  // Punctuation falls to the default and shows as its bare text, which keeps "(" as a symbol
  // distinct from "W(...)".
  switch (t.Kind) {
    case tktString: return "W(" + t.Text + ")";
    case tktQuotedString: return "Q(" + t.Text + ")";
    case tktBracketedString: return "B(" + t.Text + ")";
    case tktInt: return "I(" + t.Text + ")";
    case tktFloat: return "F(" + t.Text + ")";
    // The keyword number is shown as well, so a word recognised as the wrong keyword fails even
    // though its text is right.
    case tktReservedWord: return "K" + std::to_string(t.Keyword) + "(" + t.Text + ")";
    case tktParameter: return "P(" + t.Text + ")";
    default: return t.Text;
  }
}

// Joins the tokens with single blanks; a lexer without a current statement gives an empty string.
std::string ShowStatement(const TZYRLexer& lexer) {
  std::string s;
  for (const TToken& t : lexer.GetTokens()) s += (s.empty() ? "" : " ") + Show(t);
  return s;
}

// Every statement of Script, in order.
std::vector<std::string> Statements(const std::string& Script, const TZYRSQLParams* Params = nullptr) {
  TZYRLexer lexer(Script, Params);
  std::vector<std::string> out;
  while (lexer.HasNextCommand()) out.push_back(ShowStatement(lexer));
  return out;
}

// Supplies one integer parameter p with the value 42. The lexer reads the list again at each
// statement, so the fixture has to be declared before the lexer and outlive it.
struct TParamsFixture {
  TZYRSQLParams Params;
  TParamsFixture() {
    TZYRSQLParam* p = Params.AddParam();
    p->SetName("p");
    p->SetAsInteger(42);
  }
};

// Several cases turn on where a token starts. A quote opens a string after "=", but inside a word
// it is just a character, so x='a' gives three tokens and x'a' one. A doubled closing quote or
// bracket stands for one such character, and != is split in two while <> stays whole.
TEST(Lexer, TokensOfOneStatement) {
  TParamsFixture f;
  const struct {
    const char* Text;
    const char* Tokens;
  } cases[] = {
      {"select 'it''s'", "K183(select) Q(it's)"},
      {"[a]]b]", "B(a]b)"},
      {"[my table].[first name]", "B(my table) . B(first name)"},
      {"\"say \"\"hi\"\"\" 'x;y' '' []", "Q(say \"hi\") Q(x;y) Q() B()"},
      {"x='a'", "W(x) W(=) Q(a)"},
      {"x'a'", "W(x'a')"},
      {"1.5 .5 1e5 1E+5 2e-3", "F(1.5) F(.5) F(1e5) F(1E+5) F(2e-3)"},
      {"1+2 -7", "I(1) W(+) I(2) W(-) I(7)"},
      {"a-b+c", "W(a) W(-) W(b) W(+) W(c)"},
      {"t.* t.a", "W(t) . W(*) W(t) . W(a)"},
      {"a<>b a != b", "W(a) W(<>) W(b) W(a) W(!) W(=) W(b)"},
      {"a<=b>=c||d|e<f>g", "W(a) W(<=) W(b) W(>=) W(c) W(||) W(d) W(|) W(e) W(<) W(f) W(>) W(g)"},
      {"a*b/c", "W(a) W(*) W(b) W(/) W(c)"},
      {"f(a, (b))", "W(f) ( W(a) , ( W(b) ) )"},
      {"ab)(cd", "W(ab) ) ( W(cd)"},  // the depth is tested at the end only
      {"a/* c */b", "W(ab)"},         // a comment does not close a token
      {"a -- note\nb /* x\ny */ c", "W(a) W(b) W(c)"},
      {"ABSOLUTE absolute SeLeCt from_x", "W(ABSOLUTE) W(absolute) K183(SeLeCt) W(from_x)"},
      {"NOCASE RENAME BLOBCompressionAlgorithm", "K243(NOCASE) K264(RENAME) K238(BLOBCompressionAlgorithm)"},
      {"END-EXEC sélect", "K73(END) W(-) K78(EXEC) W(sélect)"},
      {"x = :p + :P", "W(x) W(=) P(p) W(+) P(P)"},
      {"\t\r\n  ", ""},
  };
  for (const auto& c : cases) {
    TZYRLexer lexer(c.Text, &f.Params);
    const bool has = lexer.HasNextCommand();
    // An empty expectation stands for a text without any statement, for which HasNextCommand must
    // return false.
    EXPECT_EQ(has, *c.Tokens != 0) << c.Text;
    EXPECT_EQ(ShowStatement(lexer), c.Tokens) << c.Text;
  }
}

TEST(Lexer, TokenPositions) {
  TZYRLexer lexer("select\n  a,/* one\ntwo */ 'x\ny' \r\n [é]  é1", nullptr);
  ASSERT_TRUE(lexer.HasNextCommand());
  std::vector<std::pair<uint32_t, uint32_t>> at;
  for (const TToken& t : lexer.GetTokens()) at.emplace_back(t.Line, t.Column);
  // Columns count characters: é is one.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 1}, {2, 3}, {2, 4}, {3, 8}, {5, 2}, {5, 7}};
  EXPECT_EQ(at, expected);
}

// A missing ')' is reported at the last '(' that was read, even when that one is closed: in
// "select (a, (b)" this is column 12, not 8. Numeric errors point at the first character that does
// not fit, and parameter errors at the colon.
TEST(Lexer, ErrorsCarryTheirPosition) {
  TParamsFixture f;
  const struct {
    const char* Text;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"select (a", 30059, "Missing symbol ')' at line 1, column 8"},
      {"select (a, (b)\n", 30059, "Missing symbol ')' at line 1, column 12"},
      {"select a)", 30060, "Unexpected symbol ')' found at line 1, column 9"},
      {"select 'abc", 30061, "Unterminated string at line 1, column 8"},
      {"select\n  [abc; x", 30061, "Unterminated string at line 2, column 3"},
      {"((a) 'x", 30059, "Missing symbol ')' at line 1, column 2"},  // depth before strings
      {"12ab", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
      {"/*\n*/ 1é", 30062, "Invalid numeric symbol 'é' at line 2, column 5"},
      {"1'x'", 30062, "Invalid numeric symbol ''' at line 1, column 2"},
      {"x = :q", 30358, "Value for parameter 'q' not found at line 1, column 5"},
      {"x = ::p", 30358, "Value for parameter '' not found at line 1, column 5"},
  };
  for (const auto& c : cases) {
    TZYRLexer lexer(c.Text, &f.Params);
    try {
      lexer.HasNextCommand();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.Text << ": no error";
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), c.Code) << c.Text;
      // Only the beginning is compared because the message goes on after the position.
      EXPECT_THAT(e.what(), testing::StartsWith(c.Message)) << c.Text;
    }
  }
  // Without a parameter list every parameter is missing.
  EXPECT_EQ(test::NativeErrorOf([] { TZYRLexer("x = :p", nullptr).HasNextCommand(); }), 30358);
}

// A name or number of exactly MaxSQLNameLength characters is accepted and one more is refused. The
// brackets around a name do not count, and quoted strings are not held to this limit, as the one
// with 100000 characters shows.
TEST(Lexer, SizeLimits) {
  const std::string name(MaxSQLNameLength, 'n');
  const std::vector<std::string> fine = {name, "[" + name + "]", "'" + std::string(100000, 's') + "'",
                                         std::string(MaxSQLNameLength, '7')};
  for (const std::string& text : fine) {
    TZYRLexer lexer(text, nullptr);
    ASSERT_TRUE(lexer.HasNextCommand());
    EXPECT_EQ(lexer.GetTokenCount(), 1);
  }
  // The leading "x " puts the long token at column 3, which shows that the error gives the start
  // of the token and not the place where the limit was passed.
  for (const std::string& text : {"x " + name + "n", "x [" + name + "n]", "x " + std::string(MaxSQLNameLength + 1, '7')}) {
    TZYRLexer lexer(text, nullptr);
    try {
      lexer.HasNextCommand();
      ADD_FAILURE() << "no error";
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), 30063);
      EXPECT_THAT(e.what(), testing::StartsWith("Token too long at line 1, column 3"));
    }
  }
}

// A semicolon separates statements only outside quotes, brackets and comments. Stretches that hold
// nothing but blanks and comments yield no statement.
TEST(Lexer, Statements) {
  const struct {
    const char* Script;
    std::vector<std::string> Statements;
  } cases[] = {
      {"a; b ;c", {"W(a)", "W(b)", "W(c)"}},
      {"a;;b", {"W(a)", "W(b)"}},  // an empty statement is skipped
      {";a", {"W(a)"}},
      {"a; -- only a comment\n ; /* and another */ ;\n\n", {"W(a)"}},
      {"'a;b';[c;d]", {"Q(a;b)", "B(c;d)"}},
      {"", {}},
      {" ; ;", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Statements(c.Script), c.Statements) << c.Script;
}

TEST(Lexer, StatementLinesAndNumbers) {
  TZYRLexer lexer("create table t (a integer);\ninsert into t\nvalues (1);;\n\n  drop table t", nullptr);
  const struct {
    uint32_t StatementLine, FirstLine, FirstColumn;
  } expected[] = {{1, 1, 1}, {1, 2, 1}, {3, 3, 3}};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(lexer.HasNextCommand());
    // Numbers start at 0, and the empty statement between the two semicolons does not use one up.
    EXPECT_EQ(lexer.GetStatementNo(), i);
    EXPECT_EQ(lexer.GetStatementLine(), expected[i].StatementLine) << i;
    EXPECT_EQ(lexer.GetTokens()[0].Line, expected[i].FirstLine) << i;
    EXPECT_EQ(lexer.GetTokens()[0].Column, expected[i].FirstColumn) << i;
  }
  EXPECT_FALSE(lexer.HasNextCommand());
  EXPECT_EQ(lexer.GetTokenCount(), 0);
}

TEST(Lexer, ReadingTokens) {
  TZYRLexer lexer("a b c", nullptr);
  TToken t;
  EXPECT_FALSE(lexer.GetCurrentToken(t));  // before the first statement
  ASSERT_TRUE(lexer.HasNextCommand());
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "a");
  ASSERT_TRUE(lexer.PeekNextToken(t));
  EXPECT_EQ(t.Text, "b");
  // Peeking must leave the index where it was.
  EXPECT_EQ(lexer.GetTokenIndex(), 0);
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "b");
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "c");
  // Past the end: kind none, the rest as it was, and the index still moves.
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Kind, tktNone);
  EXPECT_EQ(t.Text, "c");
  // The index now equals the token count, one step behind the last token.
  EXPECT_EQ(lexer.GetTokenIndex(), 3);
  EXPECT_FALSE(lexer.PeekNextToken(t));
  EXPECT_FALSE(lexer.SetTokenIndex(-1, t));
  ASSERT_TRUE(lexer.SetTokenIndex(1, t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_EQ(lexer.GetTokenIndex(), 1);
  // The UPDATE and DELETE parsers rewrite the statement in place.
  lexer.GetTokens().erase(lexer.GetTokens().begin());
  // The index stays 1 when the first token is erased, so it now refers to "c". Code that removes
  // tokens before the current one has to adjust the index itself.
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "c");
}

// The tokens of the first statement are x, =, :p, or, y, =, :P, so the parameters sit at 2 and 6.
// Both find the same list entry, as names are matched without regard to case.
TEST(Lexer, ParameterTokensHoldTheirOwnCopies) {
  TParamsFixture f;
  TZYRLexer lexer("x = :p or y = :P; :p", &f.Params);
  ASSERT_TRUE(lexer.HasNextCommand());
  TToken first, second;
  lexer.SetTokenIndex(2, first);
  lexer.SetTokenIndex(6, second);
  ASSERT_EQ(first.Kind, tktParameter);
  ASSERT_EQ(second.Kind, tktParameter);
  // Two mentions of one parameter get separate values, so changing one, as the next line does,
  // cannot affect the other.
  ASSERT_NE(first.Value, second.Value);
  first.Value->SetAsInteger(7);
  // Changing the list now must not reach tokens already made; the second one still reads 42 below.
  f.Params.GetItem(0)->SetAsInteger(8);
  EXPECT_EQ(second.Value->GetAsInteger(), 42);
  EXPECT_EQ(lexer.GetTokens()[2].Value->GetAsInteger(), 7);  // copies of a token share its value
  // The next statement copies the value as it is then; a token a caller kept stays valid.
  ASSERT_TRUE(lexer.HasNextCommand());
  EXPECT_EQ(lexer.GetTokens()[0].Value->GetAsInteger(), 8);
  EXPECT_EQ(second.Value->GetAsInteger(), 42);
}

TEST(Lexer, IsKeyword) {
  TZYRLexer lexer("select x", nullptr);
  ASSERT_TRUE(lexer.HasNextCommand());
  // These references point into the lexer's array and hold only until the next HasNextCommand.
  const TToken& keyword = lexer.GetTokens()[0];
  const TToken& word = lexer.GetTokens()[1];
  EXPECT_TRUE(IsKeyword(keyword, kwSELECT));
  EXPECT_TRUE(IsKeyword(keyword, kwNone));
  EXPECT_FALSE(IsKeyword(keyword, kwFROM));
  // Passing kwNone asks whether the token is any keyword at all. A plain comparison of the Keyword
  // field would wrongly say yes here, because an ordinary word carries kwNone itself.
  EXPECT_FALSE(IsKeyword(word, kwNone));
  EXPECT_EQ(word.Keyword, kwNone);
  EXPECT_EQ(TokenKindName(tktBracketedString), "tktBracketedString");
  // A kind outside the range yields an empty name instead of an error.
  EXPECT_EQ(TokenKindName(TokenKindCount), "");
}

}  // namespace
}  // namespace kv::engine::sql
