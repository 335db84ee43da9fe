// Loads and stores of fixed-size numbers in byte buffers, little-endian (the
// order of every stored format here) and big-endian (cipher and hash cores).
// Each is a memcpy plus a byte swap where the machine's order differs, so it
// compiles to a single move and never reads or writes out of alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kv {

namespace endian_detail {

inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

template <class U, std::endian Order>
inline U Load(const void* p) {
  U v;
  std::memcpy(&v, p, sizeof v);
  return std::endian::native == Order ? v : Swap(v);
}

template <class U, std::endian Order>
inline void Store(void* p, U v) {
  if (std::endian::native != Order) v = Swap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace endian_detail

inline uint16_t LoadLE16(const void* p) { return endian_detail::Load<uint16_t, std::endian::little>(p); }
inline uint32_t LoadLE32(const void* p) { return endian_detail::Load<uint32_t, std::endian::little>(p); }
inline uint64_t LoadLE64(const void* p) { return endian_detail::Load<uint64_t, std::endian::little>(p); }
inline int16_t LoadLE16s(const void* p) { return static_cast<int16_t>(LoadLE16(p)); }
inline int32_t LoadLE32s(const void* p) { return static_cast<int32_t>(LoadLE32(p)); }
inline int64_t LoadLE64s(const void* p) { return static_cast<int64_t>(LoadLE64(p)); }
inline float LoadLEFloat(const void* p) { return std::bit_cast<float>(LoadLE32(p)); }
inline double LoadLEDouble(const void* p) { return std::bit_cast<double>(LoadLE64(p)); }

// Signed values are stored through their two's-complement bits.
inline void StoreLE16(void* p, uint16_t v) { endian_detail::Store<uint16_t, std::endian::little>(p, v); }
inline void StoreLE32(void* p, uint32_t v) { endian_detail::Store<uint32_t, std::endian::little>(p, v); }
inline void StoreLE64(void* p, uint64_t v) { endian_detail::Store<uint64_t, std::endian::little>(p, v); }
inline void StoreLEFloat(void* p, float v) { StoreLE32(p, std::bit_cast<uint32_t>(v)); }
inline void StoreLEDouble(void* p, double v) { StoreLE64(p, std::bit_cast<uint64_t>(v)); }

inline uint16_t LoadBE16(const void* p) { return endian_detail::Load<uint16_t, std::endian::big>(p); }
inline uint32_t LoadBE32(const void* p) { return endian_detail::Load<uint32_t, std::endian::big>(p); }
inline uint64_t LoadBE64(const void* p) { return endian_detail::Load<uint64_t, std::endian::big>(p); }
inline void StoreBE16(void* p, uint16_t v) { endian_detail::Store<uint16_t, std::endian::big>(p, v); }
inline void StoreBE32(void* p, uint32_t v) { endian_detail::Store<uint32_t, std::endian::big>(p, v); }
inline void StoreBE64(void* p, uint64_t v) { endian_detail::Store<uint64_t, std::endian::big>(p, v); }

}  // namespace kv
