/*
 * Turns token kind numbers into printable names and tests tokens for keywords, without keeping any
 * state.
 */
#include "engine/sql/lexer/ZYRToken.h"

#include <array>

namespace kv::engine::sql {

namespace {

// Indexed by TTokenKind, so the entries must stand in the order of its numbers: tktComma, 10,
// reads the eleventh.
constexpr std::array<std::string_view, TokenKindCount> KindNames = {
    "tktNone", "tktString", "tktQuotedString", "tktBracketedString", "tktInt", "tktFloat",
    "tktReservedWord", "tktParameter", "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot"};

}  // namespace

std::string_view TokenKindName(int Kind) {
  return Kind >= 0 && Kind < TokenKindCount ? KindNames[static_cast<size_t>(Kind)] : std::string_view{};
}

bool IsKeyword(const TToken& Token, int Keyword) {
  return Token.Kind == tktReservedWord && (Keyword == kwNone || Token.Keyword == Keyword);
}

}  // namespace kv::engine::sql
