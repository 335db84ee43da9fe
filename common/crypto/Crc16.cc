#include "common/crypto/Crc16.h"

#include <array>

namespace kv::crypto {

namespace {

constexpr std::array<uint16_t, 256> MakeArcTable() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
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

}  // namespace

uint16_t Crc16ArcUpdate(uint16_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kArc[(crc ^ p[i]) & 0xFF]);
  return crc;
}

uint16_t Crc16CcittShiftInUpdate(uint16_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t top = static_cast<uint8_t>(crc >> 8);
    crc = static_cast<uint16_t>(((crc << 8) | p[i]) ^ kCcitt[top]);
  }
  return crc;
}

}  // namespace kv::crypto
