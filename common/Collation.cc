#include "common/Collation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/CaseFolding.h"

namespace kv {

namespace collation_detail {

char32_t NextCodePointUtf8Slow(std::string_view s, size_t& i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const size_t left = s.size() - i;
  const unsigned char b = p[0];
  // Expected length and the smallest code point of that length (overlongs are malformed).
  size_t len;
  char32_t c, min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xDC00 + b;
  }
  if (left < len) {
    ++i;
    return 0xDC00 + b;
  }
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) {
      ++i;
      return 0xDC00 + b;
    }
    c = (c << 6) | (p[k] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
    ++i;
    return 0xDC00 + b;
  }
  i += len;
  return c;
}

}  // namespace collation_detail

namespace {

// Settles one differing pair of code points: returns the order when the folds
// differ, else records the first case difference in tie.
inline int Differ(char32_t x, char32_t y, int& tie) noexcept {
  const char32_t fx = FoldCase(x), fy = FoldCase(y);
  if (fx != fy) return fx < fy ? -1 : 1;
  if (tie == 0) tie = x < y ? -1 : 1;
  return 0;
}

// Length of the common prefix of a and b, eight bytes at a time; with
// Terminated it also ends at a NUL byte both share (a[k] == b[k] == 0 there).
template <bool Terminated>
size_t CommonPrefix(const char* a, const char* b, size_t n) noexcept {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) break;
    if (Terminated && ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u)) break;
  }
  while (k < n && a[k] == b[k] && (!Terminated || a[k] != 0)) ++k;
  return k;
}

inline int Finish(size_t i, size_t na, size_t j, size_t nb, int tie, bool ignoreCase) noexcept {
  if (i < na) return 1;
  if (j < nb) return -1;
  return ignoreCase ? 0 : tie;
}

}  // namespace

int CollateUtf8(std::string_view a, std::string_view b, bool ignoreCase) noexcept {
  const size_t na = a.size(), nb = b.size();
  // Identical leading bytes decide nothing; skip them, backing up to the start
  // of the character they may end inside, so both sides decode alike from there.
  size_t k = CommonPrefix<false>(a.data(), b.data(), std::min(na, nb));
  if (k == na && k == nb) return 0;
  auto continuation = [](std::string_view s, size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  while (k > 0 && (continuation(a, k) || continuation(b, k))) --k;
  size_t i = k, j = k;
  int tie = 0;
  while (i < na && j < nb) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if ((x | y) < 0x80) {  // both ASCII: no decoding
      ++i, ++j;
      if (x == y) continue;
      if (int r = Differ(x, y, tie)) return r;
      continue;
    }
    const char32_t cx = NextCodePointUtf8(a, i);
    const char32_t cy = NextCodePointUtf8(b, j);
    if (cx == cy) continue;
    if (int r = Differ(cx, cy, tie)) return r;
  }
  return Finish(i, na, j, nb, tie, ignoreCase);
}

int CollateUtf8Terminated(const char* a, const char* b, size_t n, bool ignoreCase) noexcept {
  // Identical bytes up to a common NUL make equal strings.
  const size_t k = CommonPrefix<true>(a, b, n);
  if (k == n || a[k] == b[k]) return 0;
  // At the first difference an end, or two ASCII bytes that fold apart,
  // decide as CollateUtf8 would; anything else goes through it.
  const auto x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
  if ((x | y) < 0x80) {
    if (x == 0) return -1;
    if (y == 0) return 1;
    const char32_t fx = FoldCase(x), fy = FoldCase(y);
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  return CollateUtf8(std::string_view(a, k + strnlen(a + k, n - k)), std::string_view(b, k + strnlen(b + k, n - k)),
                     ignoreCase);
}

int CollateUtf16(std::u16string_view a, std::u16string_view b, bool ignoreCase) noexcept {
  const size_t na = a.size(), nb = b.size();
  size_t k = 0;
  const size_t n = std::min(na, nb);
  while (k < n && a[k] == b[k]) ++k;
  if (k == na && k == nb) return 0;
  auto low = [](std::u16string_view s, size_t k) {
    return k < s.size() && s[k] >= 0xDC00 && s[k] < 0xE000;
  };
  if (k > 0 && (low(a, k) || low(b, k))) --k;  // do not split a surrogate pair
  size_t i = k, j = k;
  int tie = 0;
  while (i < na && j < nb) {
    const char32_t cx = NextCodePointUtf16(a, i);
    const char32_t cy = NextCodePointUtf16(b, j);
    if (cx == cy) continue;
    if (int r = Differ(cx, cy, tie)) return r;
  }
  return Finish(i, na, j, nb, tie, ignoreCase);
}

void AppendCodePointUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace kv
