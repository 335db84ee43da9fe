// The software x87 conversion against the host's own long double where that
// is the x87 format.
#include "engine/base/values/ZYRExtended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace kv::engine {
namespace {

// Lays out the ten bytes: the 64-bit mantissa first, in host byte order, then sign and exponent
// with the low byte first. Unlike in a double, the leading 1 is stored, as bit 63 of the mantissa.
TZYRExtended Make(uint16_t se, uint64_t mant) {
  TZYRExtended e;
  std::memcpy(e.Bytes, &mant, 8);
  e.Bytes[8] = static_cast<uint8_t>(se);
  e.Bytes[9] = static_cast<uint8_t>(se >> 8);
  return e;
}

TEST(Extended, KnownEncodings) {
  struct {
    double d;
    uint16_t se;
    uint64_t mant;
  } cases[] = {
      {1.0, 0x3FFF, 0x8000000000000000ull},
      {-2.0, 0xC000, 0x8000000000000000ull},
      {0.5, 0x3FFE, 0x8000000000000000ull},
      {12.5, 0x4002, 0xC800000000000000ull},
      {0.0, 0x0000, 0},
      {-0.0, 0x8000, 0},
      {std::numeric_limits<double>::infinity(), 0x7FFF, 0x8000000000000000ull},
      {std::numeric_limits<double>::denorm_min(), 0x3BCD, 0x8000000000000000ull},
  };
  for (const auto& c : cases) {
    // 12.5 is 1.5625 * 2^3, so the exponent is 0x3FFF + 3 = 0x4002 and the mantissa starts 1.1001
    // in binary, 0xC8. The smallest denormal, 2^-1074, becomes a normal number with exponent
    // 0x3FFF - 1074 = 0x3BCD.
    const TZYRExtended e = DoubleToExtended(c.d);
    const TZYRExtended want = Make(c.se, c.mant);
    EXPECT_EQ(std::memcmp(e.Bytes, want.Bytes, 10), 0) << c.d;
    // Compared as bits because 0.0 == -0.0 would hide a lost sign.
    EXPECT_EQ(std::bit_cast<uint64_t>(ExtendedToDouble(want)), std::bit_cast<uint64_t>(c.d)) << c.d;
  }
  // 1 + 2^-53 exactly halfway: ties to even (down); 1 + 3*2^-54 rounds up.
  EXPECT_EQ(ExtendedToDouble(Make(0x3FFF, 0x8000000000000400ull)), 1.0);
  // A double drops the low 11 mantissa bits, so one unit is 0x800. 0xC00 is one and a half units,
  // a tie that goes to the even neighbour, two units up.
  EXPECT_EQ(ExtendedToDouble(Make(0x3FFF, 0x8000000000000C00ull)), 1.0 + 2 * DBL_EPSILON);
  EXPECT_TRUE(std::isinf(ExtendedToDouble(Make(0x43FF, 0x8000000000000000ull))));  // 2^1024
  EXPECT_EQ(ExtendedToDouble(Make(0x0001, 0x8000000000000000ull)), 0.0);            // far too small
  // A nonzero exponent with bit 63 clear is an invalid operand to the x87.
  EXPECT_TRUE(std::isnan(ExtendedToDouble(Make(0x3FFF, 0x4000000000000000ull))));   // unnormal
}

TEST(Extended, AgreesWithHostX87) {
#if LDBL_MANT_DIG != 64
  GTEST_SKIP() << "long double is not the x87 format here";
#else
  std::mt19937_64 rng(5);
  auto host = [](const TZYRExtended& e) {
    long double ld = 0;
    // Only ten bytes carry the value; the rest of a long double is padding.
    std::memcpy(&ld, e.Bytes, 10);
    return static_cast<double>(ld);
  };
  // The four exponent sources are any value at all, the whole double range, its denormal end and
  // the edge of overflow.
  for (int k = 0; k < 200000; ++k) {
    // Exponents near the double range's edges are where rounding is subtle.
    const uint16_t exps[] = {static_cast<uint16_t>(rng()), static_cast<uint16_t>(0x3C00 + rng() % 0x800),
                             static_cast<uint16_t>(0x3BC0 + rng() % 0x60),
                             static_cast<uint16_t>(0x43F0 + rng() % 0x20)};
    uint64_t mant = rng();
    // Sets the leading bit often enough to get valid numbers; the other rounds also bring
    // unnormals.
    if (k % 3 == 0) mant |= 0x8000000000000000ull;
    // Puts the 11 dropped bits exactly on a tie (0x400) or just below it (0x3FF), which random
    // bits would seldom hit.
    if (k % 5 == 0) mant = (mant & ~0x7FFull) | (rng() % 2 ? 0x400 : 0x3FF);
    const uint16_t se = static_cast<uint16_t>(exps[k % 4] ^ (k & 1 ? 0x8000 : 0));
    const TZYRExtended e = Make(se, mant);
    const double want = host(e), got = ExtendedToDouble(e);
    // Any NaN will do in this direction; other results must match to the bit, signed zeros
    // included.
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(got)) << std::hex << se << " " << mant;
    } else {
      ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
          << std::hex << se << " " << mant;
    }
    // Any bit pattern, so about one in 2048 is an infinity or NaN, whose ten bytes must match the
    // host's as well.
    const double d = std::bit_cast<double>(rng());
    const long double ld = d;
    TZYRExtended h{};
    std::memcpy(h.Bytes, &ld, 10);
    const TZYRExtended mine = DoubleToExtended(d);
    ASSERT_EQ(std::memcmp(mine.Bytes, h.Bytes, 10), 0) << d;
  }
#endif
}

}  // namespace
}  // namespace kv::engine
