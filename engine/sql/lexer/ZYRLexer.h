// TZYRLexer: cuts an SQL script into statements and the statement it is on
// into tokens, which the parsers read one at a time and may step back over.
//
// Statements end at a ';' outside quotes or at the end of the script; a
// statement of only blanks and comments is skipped, so "A;;B" runs A and B.
// Token lines and columns count from 1 at the start of their statement (the
// character after the previous ';'); GetStatementLine tells where that lies in
// the script. Columns count characters: UTF-8 continuation bytes add none.
// Comments ("--" to the end of the line, "/* */") are skipped; a block
// comment does not close the token it interrupts, so a/**/b is the one word
// ab, while the line feed that ends a line comment does, as any line feed.
//
// Every failure raises EZYRException with the position in the statement:
//   30059 "Missing symbol ')' at line %d, column %d"         (at the last '(')
//   30060 "Unexpected symbol ')' found at line %d, column %d" (at the last ')')
//   30061 "Unterminated string at line %d, column %d"        (at the opening quote)
//   30062 "Invalid numeric symbol '%s' at line %d, column %d" (the character)
//   30063 "Token too long at line %d, column %d"             (names and numbers
//         beyond MaxSQLNameLength bytes, strings beyond a string field's size)
//   30358 "Value for parameter '%s' not found at line %d, column %d"
// The depth of parentheses is tested at the end of a statement only. After a
// failure the lexer is not used again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/lexer/ZYRToken.h"

namespace kv::engine::sql {

class TZYRSQLParams;

// Longest word, number, bracketed name or parameter name, in bytes.
constexpr size_t MaxSQLNameLength = 4096;

class TZYRLexer {
 public:
  // Params (not owned, may be nil) gives the values of parameter tokens and
  // must outlive the lexer; without it every parameter token raises 30358.
  TZYRLexer(std::string Script, const TZYRSQLParams* Params);

  // Tokenizes the next statement that has a token and puts the current index
  // on its first token; false at the end of the script. The previous
  // statement's tokens (and the parameter values they hold) are let go.
  bool HasNextCommand();

  // The token at the current index; false with Token.Kind = tktNone (the
  // other fields untouched) when there is none. Does not move.
  bool GetCurrentToken(TToken& Token) const;
  // The token after the current one, as GetCurrentToken reads it; then the
  // current index moves on by one whether there was one or not (up to INT32_MAX).
  bool GetNextToken(TToken& Token);
  // The token after the current one, without moving.
  bool PeekNextToken(TToken& Token) const;
  int32_t GetTokenIndex() const { return FTokenIndex; }
  // Sets the current index (any value), then reads as GetCurrentToken.
  bool SetTokenIndex(int32_t Index, TToken& Token);

  // The current statement's tokens; the UPDATE and DELETE parsers rewrite them in place.
  std::vector<TToken>& GetTokens() { return FTokens; }
  const std::vector<TToken>& GetTokens() const { return FTokens; }
  int32_t GetTokenCount() const { return static_cast<int32_t>(FTokens.size()); }

  // -1 before the first statement, then 0, 1, ... for each statement read.
  int32_t GetStatementNo() const { return FStatementNo; }
  // The script line (from 1) that is line 1 of the current statement.
  uint32_t GetStatementLine() const { return FStatementLine; }
  // Byte offset in the script of the next character to read.
  size_t GetPosition() const { return FPosition; }
  const std::string& GetScript() const { return FScript; }

 private:
  friend class TStatementScanner;
  bool ReadAt(int64_t Index, TToken& Token) const;

  std::string FScript;
  const TZYRSQLParams* FParams;  // not owned; nil: no parameters
  size_t FPosition = 0;          // next character to read; kept across statements
  uint32_t FScriptLine = 1;      // script line of FPosition
  uint32_t FStatementLine = 1;   // script line of the current statement's line 1
  int32_t FStatementNo = -1;
  std::vector<TToken> FTokens;   // the current statement's
  int32_t FTokenIndex = 0;       // the current token; may lie outside FTokens
};

}  // namespace kv::engine::sql
