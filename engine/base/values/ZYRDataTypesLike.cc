/*
 * Matches text against a LIKE pattern in one loop without recursion. The UTF-8 and UTF-16 entry
 * points share it and differ only in the decoder they pass in.
 */
#include "engine/base/values/ZYRDataTypesLike.h"

#include "common/CaseFolding.h"
#include "common/Collation.h"

namespace kv::engine {

namespace {

template <class View, class Next>
bool Match(View value, View pattern, bool ignoreCase, Next next) {
  constexpr size_t npos = View::npos;
  size_t v = 0, p = 0;
  size_t starP = npos, starV = 0;  // pattern behind the last '%', value where it resumes
  while (v < value.size()) {
    // A pattern used up before the value counts as a mismatch and also falls through to the retry.
    if (p < pattern.size()) {
      size_t p2 = p;
      const char32_t pc = next(pattern, p2);
      if (pc == U'%') {
        starP = p = p2;
        starV = v;
        continue;
      }
      size_t v2 = v;
      const char32_t vc = next(value, v2);
      if (pc == U'_' || pc == vc || (ignoreCase && FoldCase(pc) == FoldCase(vc))) {
        p = p2;
        v = v2;
        continue;
      }
    }
    if (starP == npos) return false;
    // Let the last '%' take one more character and retry behind it.
    next(value, starV);
    // For "abcbd" and "a%bd" the first try behind '%' fails at "c"; later retries reach the second
    // "b" and match.
    v = starV;
    p = starP;
  }
  // The value is used up, so only '%' may remain; an empty value thus matches "" and "%%".
  while (p < pattern.size())
    if (next(pattern, p) != U'%') return false;
  return true;
}

}  // namespace

bool MatchLikePattern(std::string_view Value, std::string_view Pattern, bool IgnoreCase) {
  return Match(Value, Pattern, IgnoreCase,
               [](std::string_view s, size_t& i) { return NextCodePointUtf8(s, i); });
}

bool MatchLikePatternW(std::u16string_view Value, std::u16string_view Pattern, bool IgnoreCase) {
  return Match(Value, Pattern, IgnoreCase,
               [](std::u16string_view s, size_t& i) { return NextCodePointUtf16(s, i); });
}

}  // namespace kv::engine
