// Unicode simple case folding: one code point to one code point, the same
// on every host and never taken from a locale, because index order stored in
// files depends on it. The table is generated (tools/gen_case_folding.py).
#pragma once

#include <cstdint>

namespace kv {

namespace casefold_detail {
inline constexpr int kCaseFoldBlockShift = 6;
extern const char kCaseFoldUnicodeVersion[];
extern const char32_t kCaseFoldLimit;   // no code point at or above it folds
extern const uint8_t kCaseFoldStage1[];  // block of 64 code points -> stage 2 block
extern const int32_t kCaseFoldStage2[];  // folded minus source code point
}  // namespace casefold_detail

// The simple case fold of c; c itself when it has none (also for values
// that are no code point).
inline char32_t FoldCase(char32_t c) noexcept {
  using namespace casefold_detail;
  if (c < 0x80) return (c - U'A' < 26u) ? c + 32 : c;
  if (c >= kCaseFoldLimit) return c;
  const uint32_t block = kCaseFoldStage1[c >> kCaseFoldBlockShift];
  return static_cast<char32_t>(
      static_cast<int32_t>(c) +
      kCaseFoldStage2[(block << kCaseFoldBlockShift) | (c & ((1u << kCaseFoldBlockShift) - 1))]);
}

// The Unicode version the table was made from ("15.0.0").
inline const char* CaseFoldUnicodeVersion() noexcept {
  return casefold_detail::kCaseFoldUnicodeVersion;
}

}  // namespace kv
