/*
 * Checks the token reading that statement parsers inherit from TZYRSQLCommand, on short pieces of
 * SQL text. A TStatement puts the operations on the first token of its text, one read operation
 * runs, and ErrorOf turns a raised engine exception into a code and message, with code 0 for
 * success. The list tests also compare what was collected and, when nothing failed, the token the
 * lexer stopped on.
 */
#include "engine/sql/statements/ZYRSQLCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/lexer/ZYRLexer.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql {
namespace {

using statementtest::ErrorOf;
using statementtest::TError;

// The base's token reading, open to the tests.
class TOperations : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  void Execute(TZYRSQLOwnerQuery&, bool, bool, bool&) override {}
  using TZYRSQLCommand::CheckDatabaseName;
  using TZYRSQLCommand::ExpectNextToken;
  using TZYRSQLCommand::ParseFieldList;
  using TZYRSQLCommand::ParseNameList;
  using TZYRSQLCommand::ReadCurrentToken;
  using TZYRSQLCommand::ReadPassword;
};

// One statement's lexer on its first token and the operations over it.
struct TStatement {
  // Members are initialised in declaration order: Owner needs Engine, and Ops needs Lexer and
  // Owner.
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  statementtest::TOwnerQueryDouble Owner{*Engine};
  TZYRLexer Lexer;
  TOperations Ops{Lexer, Owner};
  explicit TStatement(const std::string& Text) : Lexer(Text, nullptr) {
    Lexer.HasNextCommand();
    // The list operations start at this token, while ExpectNextToken and ReadPassword go on to the
    // one after it, so their texts open with a keyword.
    Ops.ReadCurrentToken();
  }
  // The token the operations stopped on ("" at the end).
  std::string Rest() {
    TToken t;
    return Lexer.GetCurrentToken(t) ? t.Text : "";
  }
};

// The list ends at the first name without a comma after it: "a b" gives a and leaves b. A wrong
// first token gives 10408, a wrong one after a comma 10406, and names read before the failure stay
// in the list. Running out of text reports the last token, so "a ," points at the comma in column
// 3.
TEST(SQLCommand, NameListsAndTheirErrors) {
  const struct {
    const char* Text;
    std::vector<std::string> Names;
    const char* Rest;
    TError Error;
  } cases[] = {
      {"a, 'b c', [d] x", {"a", "b c", "d"}, "x", {}},
      {"a b", {"a"}, "b", {}},
      {", a", {}, "", {10408, "Field name expected, but ',' found at line 1, column 1"}},
      {"a, 1", {"a"}, "", {10406, "Unexpected token '1' found at line 1, column 4"}},
      {"a,\n  select", {"a"}, "", {10406, "Unexpected token 'select' found at line 2, column 3"}},
      {"a ,", {"a"}, "", {30161, "Unexpected end of SQL command found at line 1, column 3"}},
  };
  for (const auto& c : cases) {
    TStatement s(c.Text);
    std::vector<std::string> names;
    const TError e = ErrorOf([&] { s.Ops.ParseNameList(names); });
    EXPECT_EQ(e.Code, c.Error.Code) << c.Text;
    EXPECT_EQ(e.Message, c.Error.Message) << c.Text;
    EXPECT_EQ(names, c.Names) << c.Text;
    // After an error the lexer's position is not checked; the empty Rest of those cases is a
    // filler.
    if (e.Code == 0) {
      EXPECT_EQ(s.Rest(), c.Rest) << c.Text;
    }
  }
}

// An expression is refused at its first token: "a + 1" complains about a in column 1, not about
// the plus sign.
TEST(SQLCommand, FieldListsTakePlainReferencesOnly) {
  using F = TZYRFieldName;
  const struct {
    const char* Text;
    std::vector<F> Fields;
    const char* Rest;
    TError Error;
  } cases[] = {
      {"a, t.b, [c d] having", {{"", "a"}, {"t", "b"}, {"", "c d"}}, "having", {}},
      {"a + 1, b", {}, "", {10409, "Field name expected, but 'a' found at line 1, column 1"}},
      {"a, 'x' || b", {{"", "a"}}, "", {10409, "Field name expected, but 'x' found at line 1, column 4"}},
      {"a, 2", {{"", "a"}}, "", {10410, "Unexpected token '2' found at line 1, column 4"}},
      {"a,", {{"", "a"}}, "", {30161, "Unexpected end of SQL command found at line 1, column 2"}},
  };
  for (const auto& c : cases) {
    TStatement s(c.Text);
    std::vector<F> fields;
    const TError e = ErrorOf([&] { s.Ops.ParseFieldList(fields); });
    EXPECT_EQ(e.Code, c.Error.Code) << c.Text;
    EXPECT_EQ(e.Message, c.Error.Message) << c.Text;
    // ASSERT ends the test on a length mismatch, since the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(fields.size(), c.Fields.size()) << c.Text;
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_TRUE(SameObjectName(fields[i].TableName, c.Fields[i].TableName)) << c.Text << " " << i;
      EXPECT_TRUE(SameObjectName(fields[i].FieldName, c.Fields[i].FieldName)) << c.Text << " " << i;
    }
    if (e.Code == 0) {
      EXPECT_EQ(s.Rest(), c.Rest) << c.Text;
    }
  }
}

// The end of the text is tested first: "into" alone gives 30161, not the caller's 30165. An empty
// set of kinds accepts the number 12.
TEST(SQLCommand, ExpectNextTokenTestsTheEndAndTheKind) {
  const struct {
    const char* Text;
    TTokenKinds Kinds;
    TError Error;
  } cases[] = {
      {"into t", NameTokens, {}},
      {"into [t]", NameTokens, {}},
      {"into 12", NameTokens, {30165, "Table name expected, but '12' found at line 1, column 6"}},
      {"into", NameTokens, {30161, "Unexpected end of SQL command found at line 1, column 1"}},
      {"into 12", {}, {}},
  };
  for (const auto& c : cases) {
    TStatement s(c.Text);
    const TError e = ErrorOf([&] { s.Ops.ExpectNextToken(c.Kinds, 30165, TableNameExpectedMessage); });
    EXPECT_EQ(e.Code, c.Error.Code) << c.Text;
    EXPECT_EQ(e.Message, c.Error.Message) << c.Text;
  }
}

TEST(SQLCommand, PasswordIsReadButNeverShownInAnError) {
  TStatement quoted("password 'my secret'");
  EXPECT_EQ(quoted.Ops.ReadPassword(30178), "my secret");

  // The whole message is compared, so the refused text cannot slip into it.
  for (const char* text : {"password mysecret", "password [mysecret]", "password 12345"}) {
    TStatement s(text);
    const TError e = ErrorOf([&] { s.Ops.ReadPassword(30178); });
    EXPECT_EQ(e.Code, 30178) << text;
    EXPECT_EQ(e.Message, "Quoted password expected (for PASSWORD \"passwordData\"), but '<hidden>' found at line 1, "
                         "column 10") << text;
  }
  TStatement missing("password");
  EXPECT_EQ(ErrorOf([&] { missing.Ops.ReadPassword(30178); }).Code, 30161);
}

TEST(SQLCommand, DatabaseNamesResolveToRegisteredDatabasesOnly) {
  statementtest::TDatabaseFixture f;
  TZYRLexer lexer("select", nullptr);
  TOperations ops(lexer, *f.Owner);
  // Only db is a component made by the fixture; MEMORY and TEMP pass without one.
  for (const std::string name : {"db", "DB", "MEMORY", "memory", "TEMP"})
    EXPECT_EQ(ErrorOf([&] { ops.CheckDatabaseName(name); }).Code, 0) << name;
  // Not even the file of the open database is taken as a database name.
  for (const std::string& name : std::vector<std::string>{f.File, "nosuch", "", "../statements.adb"}) {
    const TError e = ErrorOf([&] { ops.CheckDatabaseName(name); });
    EXPECT_EQ(e.Code, 11245) << name;
    EXPECT_EQ(e.Message, "Cannot open database '" + name + "': no database component has this name");
  }
}

}  // namespace
}  // namespace kv::engine::sql
