// Unicode simple case mapping (one code point to one code point) for the SQL
// functions UPPER and LOWER: the same on every host, never taken from a
// locale. The tables are generated (tools/gen_case_mapping.py).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

namespace casemap_detail {
inline constexpr int kCaseMapBlockShift = 6;
extern const char kCaseMapUnicodeVersion[];
extern const char32_t kUpperLimit, kLowerLimit;         // no code point at or above them maps
extern const uint8_t kUpperStage1[], kLowerStage1[];    // block of 64 code points -> stage 2 block
extern const int32_t kUpperStage2[], kLowerStage2[];    // mapped minus source code point

inline char32_t Map(char32_t c, char32_t limit, const uint8_t* stage1, const int32_t* stage2) noexcept {
  if (c >= limit) return c;
  const uint32_t block = stage1[c >> kCaseMapBlockShift];
  return static_cast<char32_t>(static_cast<int32_t>(c) +
                               stage2[(block << kCaseMapBlockShift) | (c & ((1u << kCaseMapBlockShift) - 1))]);
}
}  // namespace casemap_detail

// The simple upper- or lower-case mapping of c; c itself when it has none.
inline char32_t ToUpperCase(char32_t c) noexcept {
  using namespace casemap_detail;
  if (c < 0x80) return (c - U'a' < 26u) ? c - 32 : c;
  return Map(c, kUpperLimit, kUpperStage1, kUpperStage2);
}
inline char32_t ToLowerCase(char32_t c) noexcept {
  using namespace casemap_detail;
  if (c < 0x80) return (c - U'A' < 26u) ? c + 32 : c;
  return Map(c, kLowerLimit, kLowerStage1, kLowerStage2);
}

// Whole texts, code point by code point. UTF-8 bytes that start no valid
// sequence are kept as they are; lone UTF-16 surrogates likewise.
std::string UpperCaseUtf8(std::string_view s);
std::string LowerCaseUtf8(std::string_view s);
std::u16string UpperCaseUtf16(std::u16string_view s);
std::u16string LowerCaseUtf16(std::u16string_view s);

// The Unicode version the tables were made from ("15.0.0").
inline const char* CaseMapUnicodeVersion() noexcept { return casemap_detail::kCaseMapUnicodeVersion; }

}  // namespace kv
