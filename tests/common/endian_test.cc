/*
 * Checks the little- and big-endian loads and stores for integers, floats and doubles against
 * bytes written out by hand. Loads are compared with literal values and stores with literal bytes,
 * so an error made alike in both directions still shows.
 */
#include "common/Endian.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Byte patterns written out by hand (as Python's struct.pack('<q'/'>q', ...)
// gives them), each read and written at an odd offset.
TEST(EndianTest, LoadsAndStoresMatchTheByteOrders) {
  // The final 0x88 has its top bit set, so the signed loads that end on it must come out negative.
  const uint8_t bytes[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  const uint8_t* p = bytes + 1;
  EXPECT_EQ(LoadLE16(p), 0x0201u);
  EXPECT_EQ(LoadLE32(p), 0x04030201u);
  EXPECT_EQ(LoadLE64(p), 0x8807060504030201u);
  EXPECT_EQ(LoadBE16(p), 0x0102u);
  EXPECT_EQ(LoadBE32(p), 0x01020304u);
  EXPECT_EQ(LoadBE64(p), 0x0102030405060788u);
  EXPECT_EQ(LoadLE16s(bytes), int16_t(0x01FF));
  // 0x8807 is 34823, and less 65536 that is -30713.
  EXPECT_EQ(LoadLE16s(bytes + 7), int16_t(-30713));   // 07 88
  EXPECT_EQ(LoadLE32s(bytes + 5), int32_t(0x88070605u));
  EXPECT_EQ(LoadLE64s(p), int64_t(0x8807060504030201u));
  EXPECT_LT(LoadLE64s(p), 0);

  // The length of le picks the type, 8 bytes for double and 4 for float; the other value is
  // unused.
  struct Case {
    std::vector<uint8_t> le;  // the stored bytes
    double d;
    float f;
  };
  for (const Case& c : {Case{{0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x3D, 0x10, 0x40}, 4.06, 0},
                        Case{{0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, -1.0, 0},
                        Case{{0x33, 0x33, 0x13, 0x40}, 0, 2.3f}}) {
    // Room for eight bytes at offset 1 with a zero guard on either side; a store that writes too
    // far changes out[0] or the byte after the value.
    uint8_t out[10] = {};
    if (c.le.size() == 8) {
      EXPECT_EQ(LoadLEDouble(c.le.data()), c.d);
      StoreLEDouble(out + 1, c.d);
    } else {
      EXPECT_EQ(LoadLEFloat(c.le.data()), c.f);
      StoreLEFloat(out + 1, c.f);
    }
    EXPECT_EQ(std::memcmp(out + 1, c.le.data(), c.le.size()), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1 + c.le.size()], 0);
  }

  // Reused without clearing, so each check looks only at bytes the latest store wrote.
  uint8_t out[8];
  StoreLE16(out, 0xABCD);
  EXPECT_EQ(out[0], 0xCD);
  EXPECT_EQ(out[1], 0xAB);
  StoreLE32(out, uint32_t(int32_t{-2}));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  StoreBE32(out, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  StoreLE64(out, 0x0807060504030201);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  StoreBE64(out, 0x0807060504030201);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  StoreBE16(out, 0x0102);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
}

}  // namespace
}  // namespace kv
