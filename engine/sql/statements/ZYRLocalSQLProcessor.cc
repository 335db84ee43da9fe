/*
 * Runs a script statement by statement. Execute builds one lexer over the whole text, and for each
 * command ChooseStatement reads one or two leading tokens, moves the lexer to where the parser
 * starts and returns a kind. The statement table turns that kind into a factory, which makes and
 * parses the command before Execute runs it. Rows affected add up over the script, while the
 * cursor comes from the last statement alone. Commands hold a reference to the lexer, so a command
 * must be freed before its lexer is replaced.
 */
#include "engine/sql/statements/ZYRLocalSQLProcessor.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/statements/ZYRSQLCommand.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"

namespace kv::engine::sql {

namespace {

constexpr std::string_view ObjectTypeExpected = "Object type keyword expected, but '%s' found at line %d, column %d";

[[noreturn]] void RaiseAt(int32_t Code, std::string_view Format, const TToken& Token) {
  throw EZYRException::CreateFmt(Code, Format, Token.Text, Token.Line, Token.Column);
}

// The statement's second token, which must exist (EndCode at the first otherwise).
const TToken& SecondToken(TZYRLexer& Lexer, TToken& Token, int32_t EndCode) {
  if (!Lexer.GetNextToken(Token))
    throw EZYRException::CreateFmt(EndCode, UnexpectedEndMessage, Token.Line, Token.Column);
  return Token;
}

// The kind of the statement starting at the lexer's current token. The
// lexer is left where the statement's parser starts: on the second token
// after CREATE, DROP and ALTER, past RENAME and an optional TABLE, on the
// first token otherwise.
TZYRSQLStatementKind ChooseStatement(TZYRLexer& Lexer) {
  using K = TZYRSQLStatementKind;
  TToken token;
  if (!Lexer.GetCurrentToken(token)) throw EZYRException(30146, "Blank SQL command");
  // A leading parenthesis can only open a query expression, as in "(SELECT ...)". It is left
  // unread for the parser to match.
  if (token.Kind == tktLeftParenthesis) return K::Select;
  if (token.Kind != tktReservedWord) RaiseAt(30154, SQLTokenExpectedMessage, token);
  switch (token.Keyword) {
    case kwALTER:
      if (!IsKeyword(SecondToken(Lexer, token, 30152), kwTABLE)) RaiseAt(30151, ObjectTypeExpected, token);
      return K::AlterTable;
    case kwCREATE:
      SecondToken(Lexer, token, 30148);
      if (IsKeyword(token, kwTABLE)) return K::CreateTable;
      // The lexer stays on UNIQUE or INDEX, so the index parser can still see which was written.
      if (IsKeyword(token, kwUNIQUE) || IsKeyword(token, kwINDEX)) return K::CreateIndex;
      RaiseAt(30147, ObjectTypeExpected, token);
    case kwDROP:
      SecondToken(Lexer, token, 30150);
      if (IsKeyword(token, kwTABLE)) return K::DropTable;
      if (IsKeyword(token, kwINDEX)) return K::DropIndex;
      RaiseAt(30149, ObjectTypeExpected, token);
    case kwRENAME:
      // "RENAME TABLE a" and "RENAME a" both leave the lexer on a. The result of the extra read is
      // not tested here, so "RENAME TABLE" with nothing after it still gives RenameTable.
      if (IsKeyword(SecondToken(Lexer, token, 30353), kwTABLE)) Lexer.GetNextToken(token);
      return K::RenameTable;
    case kwCOMMIT: return K::Commit;
    case kwDELETE: return K::Delete;
    case kwINSERT: return K::Insert;
    case kwROLLBACK: return K::Rollback;
    case kwSELECT: return K::Select;
    case kwSTART: return K::StartTransaction;
    case kwUPDATE: return K::Update;
    default: RaiseAt(30153, SQLTokenExpectedMessage, token);
  }
}

}  // namespace

TZYRLocalSQLProcessor::TZYRLocalSQLProcessor(TZYRSQLOwnerQuery& Owner)
    : TZYRSQLProcessor(Owner.GetEngine().GetServices()), FOwner(Owner) {}

TZYRLocalSQLProcessor::~TZYRLocalSQLProcessor() = default;

TZYRSQLParams* TZYRLocalSQLProcessor::GetSQLParams() const { return dynamic_cast<TZYRSQLParams*>(&GetParams()); }

TZYRLocalCursor* TZYRLocalSQLProcessor::Execute() {
  SetAffectedRows(0);
  // The old command refers to the old lexer, so it goes before the next line replaces that lexer.
  // Cursors returned by an earlier Execute end here.
  FCommand.reset();
  FLexer = std::make_unique<TZYRLexer>(GetSQL(), GetSQLParams());
  TZYRLocalCursor* result = nullptr;
  while (FLexer->HasNextCommand()) {
    // Frees the previous statement before the next one is parsed. Its cursor goes with it, so the
    // pointer is cleared too.
    FCommand.reset();
    result = nullptr;
    const TZYRSQLStatementKind kind = ChooseStatement(*FLexer);
    // Tables that earlier INSERTs kept open go before anything that may
    // change rows or definitions under them.
    if (kind != TZYRSQLStatementKind::Insert && kind != TZYRSQLStatementKind::Select)
      if (TZYRDatabase* database = FOwner.GetDatabase()) database->ReleaseKeptTables();
    const TZYRSQLCommandFactory factory = FStatementTable(kind);
    if (factory == nullptr) {
      TToken first;
      // ChooseStatement may have moved past the first token; going back to token 0 makes the error
      // point at the start of the statement.
      FLexer->SetTokenIndex(0, first);
      throw EZYRException::CreateFmt(30157, "SQL statement '%s' is not supported yet (line %d, column %d)",
                                     std::string(StatementKindName(kind)), first.Line, first.Column);
    }
    FCommand = factory(*FLexer, FOwner);
    // Starts from the present setting because a statement without a cursor leaves the flag alone,
    // and the value is written back either way.
    bool readOnly = GetReadOnlyResult();
    FCommand->Execute(FOwner, true, GetRequestLive(), readOnly);
    SetReadOnlyResult(readOnly);
    // An INSERT of 2 rows followed by a DELETE of 3 reports 5. A statement that throws adds
    // nothing, but the earlier sum stays.
    SetAffectedRows(GetAffectedRows() + FCommand->GetRowsAffected());
    result = FCommand->GetCursor();
    if (result != nullptr) result->SetToBegin();
  }
  return result;
}

}  // namespace kv::engine::sql
