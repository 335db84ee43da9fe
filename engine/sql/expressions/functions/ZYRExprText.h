// Character-wise helpers of the text functions over UTF-8 and UTF-16 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::engine::sql {

// Code points in S.
int64_t CountCodePoints(std::string_view S);
int64_t CountCodePoints(std::u16string_view S);
// Code units before code point N (the whole text when it has fewer).
size_t CodePointOffset(std::string_view S, int64_t N);
size_t CodePointOffset(std::u16string_view S, int64_t N);

}  // namespace kv::engine::sql
