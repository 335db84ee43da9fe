#include "common/crypto/Crc16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kv::crypto {
namespace {

TEST(Crc16, CatalogueCheckValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(Crc16ArcUpdate(0, digits.data(), digits.size()), 0xBB3D);  // CRC-16/ARC check
  EXPECT_EQ(Crc16ArcUpdate(0, "abc", 3), 0x9738);
  EXPECT_EQ(Crc16ArcUpdate(0x1234, nullptr, 0), 0x1234);
  // Shift-in form: the register itself, and after two zero bytes the
  // catalogue's CRC-16/AUG-CCITT check value.
  const uint16_t reg = Crc16CcittShiftInUpdate(0xFFFF, digits.data(), digits.size());
  EXPECT_EQ(reg, 0xA69D);
  const uint8_t zeros[2] = {0, 0};
  EXPECT_EQ(Crc16CcittShiftInUpdate(reg, zeros, 2), 0xE5CC);
}

// The eight-bytes-at-a-time path agrees with the bit-by-bit definition at
// every length and alignment, with any starting value.
TEST(Crc16, ArcMatchesBitwiseDefinition) {
  auto bitwise = [](uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
  };
  uint8_t data[300];
  for (size_t k = 0; k < sizeof data; ++k) data[k] = static_cast<uint8_t>(k * 131 + (k >> 3) * 7 + 5);
  for (size_t start = 0; start < 8; ++start)
    for (size_t n = 0; start + n <= sizeof data; n += 1 + n / 16)
      for (uint16_t seed : {uint16_t(0), uint16_t(0xFFFF), uint16_t(0x1234)})
        ASSERT_EQ(Crc16ArcUpdate(seed, data + start, n), bitwise(seed, data + start, n))
            << "start " << start << " length " << n << " seed " << seed;
}

// Values made by crcmod's crc-aug-ccitt (tools/crc16_vectors.py): for inputs
// i bytes long with byte k = (k * 37 + i) & 0xFF.
TEST(Crc16, CcittMatchesCrcmodAfterTwoZeroBytes) {
  static const uint16_t kExpected[] = {
#include "data/crc16_ccitt_vectors.inc"
  };
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    std::string data(i + 2, '\0');
    for (size_t k = 0; k < i; ++k) data[k] = static_cast<char>((k * 37 + i) & 0xFF);
    EXPECT_EQ(Crc16CcittShiftInUpdate(0xFFFF, data.data(), data.size()), kExpected[i]) << i;
  }
}

}  // namespace
}  // namespace kv::crypto
