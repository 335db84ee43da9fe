/*
 * Changes the case of whole UTF-8 and UTF-16 strings by decoding one code point at a time, mapping
 * it through a function fixed at compile time, and encoding the result again.
 */
#include "common/CaseMapping.h"

#include "common/Collation.h"

namespace kv {

namespace {


template <char32_t (*F)(char32_t)>
std::string MapUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = NextCodePointUtf8(s, i);
    // The decoder returns 0xDC00 plus the byte for malformed input, so byte 0xFF arrives as 0xDCFF
    // and is copied raw.
    if (c >= 0xD800 && c < 0xE000)
      out.append(s.substr(start, i - start));  // a malformed byte stays as it was
    else
      AppendCodePointUtf8(out, F(c));
  }
  return out;
}

template <char32_t (*F)(char32_t)>
std::u16string MapUtf16(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = F(NextCodePointUtf16(s, i));
    // U+10400 is split into D801 and DC00. A lone surrogate lies below 0x10000 and goes out as one
    // unit.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace

std::string UpperCaseUtf8(std::string_view s) { return MapUtf8<ToUpperCase>(s); }
std::string LowerCaseUtf8(std::string_view s) { return MapUtf8<ToLowerCase>(s); }
std::u16string UpperCaseUtf16(std::u16string_view s) { return MapUtf16<ToUpperCase>(s); }
std::u16string LowerCaseUtf16(std::u16string_view s) { return MapUtf16<ToLowerCase>(s); }

}  // namespace kv
