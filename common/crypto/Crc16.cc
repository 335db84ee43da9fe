/*
 * Computes two 16-bit checksums from tables built at compile time, one of them eight bytes at a
 * stride. The caller passes the register in and gets the new one back, so data may be fed in
 * pieces of any size.
 */
#include "common/crypto/Crc16.h"

#include <array>

namespace kv::crypto {

namespace {

constexpr std::array<uint16_t, 256> MakeArcTable() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    // The low bit leaves first, hence the right shift; entry 1 comes out as 0xC0C1.
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint16_t, 256> MakeCcittTable() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}

constexpr auto kArc = MakeArcTable();
constexpr auto kCcitt = MakeCcittTable();

// kArc8[k][b]: the CRC of byte b followed by k zero bytes, so that eight
// bytes are folded in with eight independent lookups (slicing by 8).
constexpr std::array<std::array<uint16_t, 256>, 8> MakeArcSlices() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  t[0] = kArc;
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ kArc[t[k - 1][i] & 0xFF]);
  return t;
}

constexpr auto kArc8 = MakeArcSlices();

}  // namespace

uint16_t Crc16ArcUpdate(uint16_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 8 <= size; i += 8, p += 8) {
    // The register is 16 bits wide, so it meets only the first two bytes; p[0] has seven bytes
    // after it and so uses slice 7.
    const unsigned c = crc ^ (p[0] | (unsigned(p[1]) << 8));
    crc = static_cast<uint16_t>(kArc8[7][c & 0xFF] ^ kArc8[6][c >> 8] ^ kArc8[5][p[2]] ^
                                kArc8[4][p[3]] ^ kArc8[3][p[4]] ^ kArc8[2][p[5]] ^ kArc8[1][p[6]] ^
                                kArc8[0][p[7]]);
  }
  for (; i < size; ++i, ++p) crc = static_cast<uint16_t>((crc >> 8) ^ kArc[(crc ^ *p) & 0xFF]);
  return crc;
}

uint16_t Crc16CcittShiftInUpdate(uint16_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t top = static_cast<uint8_t>(crc >> 8);
    // The cast drops the byte shifted out, already saved in top. From 0, the bytes 01 00 00 give
    // 0x0001, 0x0100 and 0x1021.
    crc = static_cast<uint16_t>(((crc << 8) | p[i]) ^ kCcitt[top]);
  }
  return crc;
}

}  // namespace kv::crypto
