// Little helpers for the crypto cores: rotations and a wipe the optimiser
// may not drop. Word loads and stores: common/Endian.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/Endian.h"

namespace kv::crypto {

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
