// Bits of a byte buffer: bit N is in byte N div 8 under mask 1 shl (N mod 8).
// The record layouts keep their null bitmaps so (a set bit marks NULL).
#pragma once

#include <cstdint>

namespace kv::engine {

inline bool IsBitSet(int64_t N, const void* Buffer) {
  return (static_cast<const uint8_t*>(Buffer)[N >> 3] >> (N & 7)) & 1;
}

inline void SetBitValue(bool Value, int64_t N, void* Buffer) {
  uint8_t& byte = static_cast<uint8_t*>(Buffer)[N >> 3];
  uint8_t mask = static_cast<uint8_t>(1u << (N & 7));
  byte = Value ? (byte | mask) : (byte & ~mask);
}

}  // namespace kv::engine
