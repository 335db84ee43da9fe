/*
 * Shares token reading, list parsing and error raising among the statement parsers. The lexer
 * holds the position and FToken holds a copy of the token read last, which the raising helpers use
 * for text, line and column. Code that lets something else move the lexer, such as an expression,
 * must call ReadCurrentToken before it looks at FToken again.
 */
#include "engine/sql/statements/ZYRSQLCommand.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

namespace {
// What a password error shows in place of the token.
constexpr std::string_view HiddenPassword = "<hidden>";
}  // namespace

TZYRSQLCommand::TZYRSQLCommand(TZYRLexer& Lexer, TZYRSQLOwnerQuery& Owner) : FLexer(Lexer), FOwner(Owner) {}

TZYRSQLCommand::~TZYRSQLCommand() = default;

bool TZYRSQLCommand::ReadCurrentToken() { return FLexer.GetCurrentToken(FToken); }

bool TZYRSQLCommand::ReadNextToken() { return FLexer.GetNextToken(FToken); }

void TZYRSQLCommand::RaiseAtToken(int32_t Code, std::string_view Format) const {
  throw EZYRException::CreateFmt(Code, Format, FToken.Text, FToken.Line, FToken.Column);
}

void TZYRSQLCommand::RaiseTokenExpected(int32_t Code, std::string_view Expected) const {
  throw EZYRException::CreateFmt(Code, TokenExpectedMessage, std::string(Expected), FToken.Text, FToken.Line,
                                 FToken.Column);
}

void TZYRSQLCommand::RaiseEnd(int32_t Code) const {
  throw EZYRException::CreateFmt(Code, UnexpectedEndMessage, FToken.Line, FToken.Column);
}

void TZYRSQLCommand::ExpectNextToken(TTokenKinds Kinds, int32_t Code, std::string_view Message) {
  if (!ReadNextToken()) RaiseEnd(30161);
  // An empty set means that any token will do, so only the end of the statement is an error then.
  if (!Kinds.IsEmpty() && !Kinds.Contains(FToken.Kind)) RaiseAtToken(Code, Message);
}

void TZYRSQLCommand::ParseNameList(std::vector<std::string>& Names) {
  ReadCurrentToken();
  if (!NameTokens.Contains(FToken.Kind)) RaiseAtToken(10408, FieldNameExpectedMessage);
  for (;;) {
    Names.push_back(FToken.Text);
    // For "a, b)" the list takes a and b and stops on the parenthesis. "a," ends in 30161 and "a,
    // )" in 10406. Duplicate names are kept.
    if (!ReadNextToken() || FToken.Kind != tktComma) return;
    ExpectNextToken(NameTokens, 10406, UnexpectedTokenMessage);
  }
}

void TZYRSQLCommand::ParseFieldList(std::vector<TZYRFieldName>& Fields) {
  for (;;) {
    ReadCurrentToken();
    // ParseValue moves the lexer on, so the first token is kept to report a rejected item at its
    // start.
    const TToken first = FToken;
    std::unique_ptr<TZYRExpression> field = NewExpression();
    field->ParseValue(FLexer);
    if (!field->IsField()) {
      FToken = first;
      RaiseAtToken(10409, FieldNameExpectedMessage);
    }
    TZYRFieldName& item = Fields.emplace_back();
    field->GetFieldName(item.TableName, item.FieldName);
    // FToken still holds the item's first token here, since the expression read through the lexer
    // directly. Reading again shows what follows the item.
    if (!ReadCurrentToken() || FToken.Kind != tktComma) return;
    ExpectNextToken(NameOrKeywordTokens, 10410, UnexpectedTokenMessage);
  }
}

void TZYRSQLCommand::CheckNoTokenAfterCurrent(int32_t Code) {
  TToken next;
  // Peeking leaves the lexer in place, and FToken changes only when there is a leftover token to
  // report.
  if (!FLexer.PeekNextToken(next)) return;
  FToken = next;
  RaiseAtToken(Code, UnexpectedTokenMessage);
}

void TZYRSQLCommand::CheckNoCurrentToken(int32_t Code) {
  if (ReadCurrentToken()) RaiseAtToken(Code, UnexpectedTokenMessage);
}

std::string TZYRSQLCommand::ReadPassword(int32_t Code) {
  if (!ReadNextToken()) RaiseEnd(30161);
  // The message gets a fixed text instead of FToken.Text, because an unquoted password would
  // otherwise appear in the error.
  if (FToken.Kind != tktQuotedString)
    throw EZYRException::CreateFmt(Code, PasswordExpectedMessage, std::string(HiddenPassword), FToken.Line,
                                   FToken.Column);
  return FToken.Text;
}

void TZYRSQLCommand::CheckDatabaseName(const std::string& Name) const {
  // These two names are accepted without a lookup, so they need no database component in the
  // session.
  if (SameObjectName(Name, "MEMORY") || SameObjectName(Name, "TEMP")) return;
  TZYRSession& session = FOwner.GetEngine().GetSessionList().GetSession(FOwner.GetSessionName());
  if (session.FindDatabase(Name) != nullptr) return;
  throw EZYRException::CreateFmt(11245, "Cannot open database '%s': no database component has this name", Name);
}

std::unique_ptr<TZYRExpression> TZYRSQLCommand::NewExpression() const {
  // The context and environment are filled in before the caller parses, so parsing already sees
  // the owner's parameters and names.
  auto expression = std::make_unique<TZYRExpression>();
  TZYRExprContext& context = expression->Context();
  context.DatabaseName = FOwner.GetDatabaseName();
  context.SessionName = FOwner.GetSessionName();
  context.InMemory = FOwner.GetInMemory();
  context.Params = FOwner.GetSQLParams();
  expression->SetEnvironment(FOwner.GetExprEnvironment());
  return expression;
}

}  // namespace kv::engine::sql
