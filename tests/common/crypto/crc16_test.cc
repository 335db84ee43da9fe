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
