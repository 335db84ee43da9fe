// LIKE matching: '%' stands for any run of characters (also none), '_' for
// exactly one character (a code point, not a byte); there is no escape
// character. Characters compare by the engine collation, folded with
// IgnoreCase. Matching never backtracks further than the last '%', so its time
// is bounded by the product of the two lengths.
#pragma once

#include <string_view>

namespace kv::engine {

bool MatchLikePattern(std::string_view Value, std::string_view Pattern, bool IgnoreCase);
bool MatchLikePatternW(std::u16string_view Value, std::u16string_view Pattern, bool IgnoreCase);

}  // namespace kv::engine
