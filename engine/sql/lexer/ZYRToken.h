// TToken: one token of the statement the SQL lexer is on, the kinds a token
// can be, and IsKeyword, with which every parser of the engine's SQL tests a
// token for a keyword. A token is a plain record that callers copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/values/ZYRKeywords.h"
#include "engine/base/values/ZYRVariant.h"

namespace kv::engine::sql {

// The parsers keep sets of these numbers; they never change.
enum TTokenKind : uint8_t {
  tktNone = 0,             // what a read past the last token gives
  tktString = 1,           // a word: names, '*', operators, any other character run
  tktQuotedString = 2,     // text in single or double quotes, without them
  tktBracketedString = 3,  // a name in square brackets, without them
  tktInt = 4,              // a number without '.' or exponent
  tktFloat = 5,            // a number with '.' or an exponent
  tktReservedWord = 6,     // a word of the keyword table (Keyword holds its number)
  tktParameter = 7,        // ':' and a name (Text holds the name, Value its value)
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,             // '.' that is no part of a number
};
constexpr int TokenKindCount = 12;

// "tktNone" .. "tktDot"; empty for a number outside the kinds.
std::string_view TokenKindName(int Kind);

struct TToken {
  uint8_t Kind = tktNone;
  uint16_t Keyword = kwNone;  // the keyword's number for tktReservedWord, else kwNone
  std::string Text;           // as written; strings and names unquoted, parameters without ':'
  // A parameter's own copy of its value (null for every other kind). Copies
  // of the token share it; the lexer lets go of it at the next statement.
  std::shared_ptr<TZYRVariant> Value;
  uint32_t Line = 0;    // of the first character, from 1 at the start of the statement
  uint32_t Column = 0;  // of the first character, from 1; counts characters, not bytes
};

// True when Token is keyword Keyword, or is any keyword when Keyword is kwNone.
bool IsKeyword(const TToken& Token, int Keyword);

}  // namespace kv::engine::sql
