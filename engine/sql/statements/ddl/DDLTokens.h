// Token tests and the parse errors that the table and index definition
// statements share; every error names the offending token's text and place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/sql/lexer/ZYRLexer.h"

namespace kv::engine::sql::ddl {

// Kinds a name may be written as, from the widest to the narrowest.
constexpr std::initializer_list<uint8_t> AnyNameKinds = {tktString, tktQuotedString, tktBracketedString,
                                                         tktReservedWord};
constexpr std::initializer_list<uint8_t> UnquotedNameKinds = {tktString, tktBracketedString, tktReservedWord};
constexpr std::initializer_list<uint8_t> PlainNameKinds = {tktString, tktBracketedString};

bool IsKind(const TToken& Token, std::initializer_list<uint8_t> Kinds);

// Message formatted with the token's text, line and column.
[[noreturn]] void RaiseAtToken(int32_t Code, std::string_view Message, const TToken& Token);
// "Token '%s' expected, but '%s' found at line %d, column %d".
[[noreturn]] void RaiseTokenExpected(int32_t Code, std::string_view Expected, const TToken& Token);
// "Unexpected end of SQL command found at line %d, column %d" at the token read last.
[[noreturn]] void RaiseEndOfCommand(int32_t Code, const TToken& Last);
// "Unexpected token '%s' found at line %d, column %d".
[[noreturn]] void RaiseUnexpectedToken(int32_t Code, const TToken& Token);

// The keywords' texts joined with " or ", as the expected-token messages name them.
std::string KeywordsText(std::initializer_list<int> Keywords);

// A statement that leaves a token unread is refused with 30246 "Unexpected
// token", so that a mistyped clause is never dropped silently.
void CheckNoTokenLeft(const TZYRLexer& Lexer);

}  // namespace kv::engine::sql::ddl
