// Little helpers for the crypto cores: rotations and a wipe the optimiser
// may not drop. Word loads and stores: common/Endian.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/Endian.h"

namespace kv::crypto {

// The word loads and stores live in common/Endian.h; these names stay for
// the archive's cipher until it moves there.
inline uint32_t Load32BE(const uint8_t* p) { return LoadBE32(p); }
inline void Store32BE(uint8_t* p, uint32_t v) { StoreBE32(p, v); }
inline void Store32LE(uint8_t* p, uint32_t v) { StoreLE32(p, v); }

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
