// The SQL keyword table. A keyword's number is its index here; the SQL
// lexer produces these numbers and the parsers and stored scripts depend on
// them, so an entry never moves. 265 (SQLKeywordCount) means "no keyword".
#pragma once

#include <array>
#include <string_view>

namespace kv::engine {

constexpr int SQLKeywordCount = 265;

extern const std::array<std::string_view, SQLKeywordCount> SQLKeywords;

// The keyword with that number; empty for a number outside the table.
std::string_view KeywordToString(int Index);

}  // namespace kv::engine
