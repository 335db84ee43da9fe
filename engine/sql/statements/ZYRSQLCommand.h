// TZYRSQLCommand: the base of every SQL statement class. A statement is made
// over the lexer's current statement and parses itself at once (Create),
// then runs with Execute; a statement that gives a result keeps its cursor
// until it is freed. The base keeps the statement's current token and offers
// the token reading that every statement parser shares, and the errors they
// raise, each formatted with the offending token's text, line and column:
//   30161 "Unexpected end of SQL command found at line %d, column %d"
//         (ExpectNextToken, at the token read last)
//   10408 "Field name expected, ..." and 10406 "Unexpected token ..."
//         (ParseNameList), 10409 and 10410 likewise (ParseFieldList)
// Parsers end with one of the end-of-statement tests, so that a word left
// over ("DELETE FROM t WHER x = 1") is an error rather than ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/lexer/ZYRToken.h"

namespace kv::engine::sql {

class TZYRExpression;
class TZYRLexer;
class TZYRLocalCursor;
class TZYRSQLOwnerQuery;
class TZYRTable;

// A set of token kinds (TTokenKind numbers) a parser accepts.
class TTokenKinds {
 public:
  constexpr TTokenKinds() = default;
  constexpr TTokenKinds(std::initializer_list<int> Kinds) {
    for (int k : Kinds) FBits = uint16_t(FBits | (1u << k));
  }
  constexpr bool Contains(int Kind) const { return Kind >= 0 && Kind < TokenKindCount && ((FBits >> Kind) & 1u) != 0; }
  constexpr bool IsEmpty() const { return FBits == 0; }

 private:
  uint16_t FBits = 0;
};

// A word, string or bracketed name.
inline constexpr TTokenKinds NameTokens{tktString, tktQuotedString, tktBracketedString};
// The same or a keyword (names that happen to be keywords).
inline constexpr TTokenKinds NameOrKeywordTokens{tktString, tktQuotedString, tktBracketedString, tktReservedWord};

// One item of a field list: a field, qualified by its table when written so.
struct TZYRFieldName {
  std::string TableName;
  std::string FieldName;
  bool operator==(const TZYRFieldName&) const = default;
};

class TZYRSQLCommand {
 public:
  // Keeps Lexer and Owner (neither owned). Use Create, which also parses.
  TZYRSQLCommand(TZYRLexer& Lexer, TZYRSQLOwnerQuery& Owner);
  TZYRSQLCommand(const TZYRSQLCommand&) = delete;
  TZYRSQLCommand& operator=(const TZYRSQLCommand&) = delete;
  virtual ~TZYRSQLCommand();

  // A statement of class T over the lexer's current statement, parsed; a
  // failed parse frees it.
  template <class T>
  static std::unique_ptr<TZYRSQLCommand> Create(TZYRLexer& Lexer, TZYRSQLOwnerQuery& Owner) {
    std::unique_ptr<TZYRSQLCommand> command = std::make_unique<T>(Lexer, Owner);
    command->Parse();
    return command;
  }

  // Reads the statement from the lexer. Base: nothing.
  virtual void Parse() {}
  // Runs the parsed statement and sets the rows affected. AsResult is set
  // when the result becomes the script's (the dispatcher always sets it);
  // RequestLive asks for an editable result; a statement that gives a
  // cursor sets ReadOnly, others leave it.
  virtual void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) = 0;
  // The result cursor, owned by the statement (through its result table); nil when none.
  virtual TZYRLocalCursor* GetCursor() { return nullptr; }
  // The table component holding the result; nil when none.
  virtual TZYRTable* GetResultTable() { return nullptr; }

  int32_t GetRowsAffected() const { return FRowsAffected; }
  // The statement named its table with MEMORY: it lives in the in-memory database.
  bool GetMemory() const { return FMemory; }
  const TToken& GetToken() const { return FToken; }

 protected:
  // The lexer's current token into the current token; false when there is none.
  bool ReadCurrentToken();
  // The lexer's next token (the lexer moves on); false when there is none.
  bool ReadNextToken();
  // Reads the next token: 30161 when there is none; Code with Message
  // (formatted with the token's text, line and column) when Kinds is not
  // empty and lacks the token's kind.
  void ExpectNextToken(TTokenKinds Kinds, int32_t Code, std::string_view Message);
  // Names (word, string or bracketed name) separated by commas, from the
  // current token; appended to Names. The current token is left on the
  // first token after the list.
  void ParseNameList(std::vector<std::string>& Names);
  // Plain field references ("f" or "t.f") separated by commas, from the
  // current token; appended to Fields. The current token is left on the
  // first token after the list.
  void ParseFieldList(std::vector<TZYRFieldName>& Fields);

  // The end-of-statement tests: Code "Unexpected token '%s' found at line
  // %d, column %d" with the first token the parser did not take. Use the
  // first when the current token was taken, the second when it is the one
  // after the statement's last.
  void CheckNoTokenAfterCurrent(int32_t Code);
  void CheckNoCurrentToken(int32_t Code);

  // On PASSWORD: the next token must be a quoted string, whose text is the
  // password; else Code with the password message. The message never shows
  // what was written in its place, which may be the password itself.
  std::string ReadPassword(int32_t Code);

  // A database name written in the statement must be "MEMORY", "TEMP" or
  // the name of a database component of the owner query's session, never
  // a file: 11245 otherwise.
  void CheckDatabaseName(const std::string& Name) const;

  // A new expression with the owner query's parameters, in-memory flag,
  // database name, session name and expression environment.
  std::unique_ptr<TZYRExpression> NewExpression() const;

  // Code with Format ("...'%s'...line %d, column %d") and the current token.
  [[noreturn]] void RaiseAtToken(int32_t Code, std::string_view Format) const;
  // Code "Token '%s' expected, but '%s' found ..." with Expected and the current token.
  [[noreturn]] void RaiseTokenExpected(int32_t Code, std::string_view Expected) const;
  // Code "Unexpected end of SQL command found at line %d, column %d" at the current token.
  [[noreturn]] void RaiseEnd(int32_t Code) const;

  TZYRLexer& GetLexer() const { return FLexer; }
  TZYRSQLOwnerQuery& GetOwner() const { return FOwner; }
  void SetRowsAffected(int32_t V) { FRowsAffected = V; }
  void SetMemory(bool V) { FMemory = V; }

  TToken FToken;  // the current token, a copy of the lexer's

 private:
  TZYRLexer& FLexer;          // not owned
  TZYRSQLOwnerQuery& FOwner;  // not owned
  int32_t FRowsAffected = 0;
  bool FMemory = false;
};

// The messages the statement parsers share.
inline constexpr std::string_view TokenExpectedMessage = "Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view UnexpectedTokenMessage = "Unexpected token '%s' found at line %d, column %d";
inline constexpr std::string_view UnexpectedEndMessage = "Unexpected end of SQL command found at line %d, column %d";
inline constexpr std::string_view FieldNameExpectedMessage = "Field name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view TableNameExpectedMessage = "Table name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view SQLTokenExpectedMessage = "SQL token expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view PasswordExpectedMessage =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";

}  // namespace kv::engine::sql
