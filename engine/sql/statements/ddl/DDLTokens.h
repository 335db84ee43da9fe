// Token kinds and expected-keyword texts that the table and index
// definition statements share.
#pragma once

#include <initializer_list>
#include <string>

#include "engine/sql/statements/ZYRSQLCommand.h"

namespace kv::engine::sql::ddl {

// A word, bracketed name or keyword (names not written in quotes).
inline constexpr TTokenKinds UnquotedNameTokens{tktString, tktBracketedString, tktReservedWord};
// A word or bracketed name.
inline constexpr TTokenKinds PlainNameTokens{tktString, tktBracketedString};

inline constexpr std::string_view ListEndExpectedMessage =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";

// "A statement that leaves a token unread" is refused with this code and
// the message "Unexpected token", so a mistyped clause is never dropped.
inline constexpr int32_t TrailingTokenCode = 30246;

// The keywords' texts joined with " or ", as the expected-token messages name them.
std::string KeywordsText(std::initializer_list<int> Keywords);

}  // namespace kv::engine::sql::ddl
