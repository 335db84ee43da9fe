// Text collation of the engine and the archive store, the same on every host.
//
// Single-byte text is UTF-8, wide text UTF-16. Strings are compared code
// point by code point: first by their simple case folds (CaseFolding.h),
// and, when those are equal throughout and case matters, by the code points
// themselves, so "apple" < "Banana" < "banana" < "cherry". A string that is a
// prefix of another sorts first. The process locale is never consulted,
// since index order is stored in files.
//
// Malformed UTF-8 does not stop a comparison: each byte that starts no valid
// sequence reads as the lone surrogate 0xDC00 + byte, which valid text never
// yields, so distinct byte strings never compare equal case-sensitively.
// Lone UTF-16 surrogates read as themselves.
//
// Nothing here allocates: this is the inner loop of B-tree key search.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

namespace collation_detail {
char32_t NextCodePointUtf8Slow(std::string_view s, size_t& i) noexcept;
}

// The code point at s[i] (i < s.size()); i moves past it.
inline char32_t NextCodePointUtf8(std::string_view s, size_t& i) noexcept {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  return collation_detail::NextCodePointUtf8Slow(s, i);
}

// Appends code point c to out as UTF-8 (the reverse of NextCodePointUtf8 for
// valid code points).
void AppendCodePointUtf8(std::string& out, char32_t c);

// The code point at s[i] (i < s.size()); i moves past it (two units for a
// surrogate pair).
inline char32_t NextCodePointUtf16(std::u16string_view s, size_t& i) noexcept {
  const char16_t u = s[i++];
  if (u >= 0xD800 && u < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000) {
    const char16_t lo = s[i++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
  }
  return u;
}

// Three-way comparison: -1 when a sorts first, 0 when equal, 1 when b sorts
// first. With ignoreCase strings that fold alike are equal.
int CollateUtf8(std::string_view a, std::string_view b, bool ignoreCase) noexcept;
int CollateUtf16(std::u16string_view a, std::u16string_view b, bool ignoreCase) noexcept;

// CollateUtf8 of two strings that end at their first NUL byte or after n
// bytes (fixed-size text fields), without measuring them first.
int CollateUtf8Terminated(const char* a, const char* b, size_t n, bool ignoreCase) noexcept;

// Equality under the same rules; case-sensitive equality is byte equality.
inline bool CollateEqualUtf8(std::string_view a, std::string_view b, bool ignoreCase) noexcept {
  // The same bytes fold alike: the usual case of a name looked up as stored.
  if (a == b) return true;
  return ignoreCase && CollateUtf8(a, b, true) == 0;
}
inline bool CollateEqualUtf16(std::u16string_view a, std::u16string_view b,
                              bool ignoreCase) noexcept {
  return ignoreCase ? CollateUtf16(a, b, true) == 0 : a == b;
}

}  // namespace kv
