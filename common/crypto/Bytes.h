// Little helpers for the crypto cores: word loads and stores in both byte
// orders, rotations, and a wipe the optimiser may not drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kv::crypto {

inline uint32_t Load32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t Load32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void Store32LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void Store32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline uint32_t Rotl32(uint32_t v, unsigned n) { n &= 31; return n ? (v << n) | (v >> (32 - n)) : v; }
inline uint32_t Rotr32(uint32_t v, unsigned n) { n &= 31; return n ? (v >> n) | (v << (32 - n)) : v; }

// Overwrites size bytes with value; the barrier after the fill keeps the
// optimiser from dropping a wipe of memory that is released next.
inline void SecureFill(void* p, uint8_t value, size_t size) {
  if (!p || !size) return;
  std::memset(p, value, size);
  asm volatile("" : : "r"(p) : "memory");
}
inline void SecureWipe(void* p, size_t size) { SecureFill(p, 0, size); }

}  // namespace kv::crypto
