// Shared helpers of the crypto tests: random bytes from a fixed seed and hex text.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kv::crypto::test {

inline std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Reads two digits per byte, upper or lower case; a last digit without a partner is dropped.
// Spaces may stand between pairs but not inside one.
inline std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> v;
  auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // With the loop's i += 2, stepping back makes a net move of one. At i = 0 the unsigned index
    // wraps to its maximum and comes round to 1.
    if (hex[i] == ' ') { --i; continue; }
    v.push_back(static_cast<uint8_t>(nib(hex[i]) * 16 + nib(hex[i + 1])));
  }
  return v;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) { s += d[p[i] >> 4]; s += d[p[i] & 15]; }
  return s;
}
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

}  // namespace kv::crypto::test
