/*
 * Converts between double and the 10-byte extended format with integer operations alone, so the
 * host's floating-point rounding mode plays no part. Widening shifts the fraction up and changes
 * the exponent bias. Narrowing sorts out the special values, normalizes the mantissa, and then
 * rounds to a normal or subnormal double.
 */
#include "engine/base/values/ZYRExtended.h"

#include <bit>
#include <cstring>

#include "common/Endian.h"

namespace kv::engine {

namespace {

constexpr uint64_t kFrac52 = (uint64_t{1} << 52) - 1;
constexpr uint64_t kIntBit = uint64_t{1} << 63;

TZYRExtended Pack(bool sign, uint32_t exp, uint64_t mant) {
  TZYRExtended e;
  StoreLE64(e.Bytes, mant);
  StoreLE16(e.Bytes + 8, static_cast<uint16_t>((sign ? 0x8000 : 0) | (exp & 0x7FFF)));
  return e;
}

double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace

TZYRExtended DoubleToExtended(double D) {
  const uint64_t bits = std::bit_cast<uint64_t>(D);
  const bool sign = bits >> 63;
  const uint32_t exp = static_cast<uint32_t>(bits >> 52) & 0x7FF;
  const uint64_t frac = bits & kFrac52;
  if (exp == 0x7FF) {
    uint64_t mant = kIntBit | (frac << 11);
    if (frac != 0) mant |= uint64_t{1} << 62;  // quiet NaN
    return Pack(sign, 0x7FFF, mant);
  }
  if (exp == 0) {
    if (frac == 0) return Pack(sign, 0, 0);
    // A subnormal is frac * 2^-1074. For frac = 1 the shift is 63 and the exponent 15372 - 63 =
    // 15309, which is 16383 - 1074.
    const int shift = std::countl_zero(frac);  // subnormal double: normal extended
    return Pack(sign, static_cast<uint32_t>(15372 - shift), frac << shift);
  }
  return Pack(sign, exp - 1023 + 16383, kIntBit | (frac << 11));
}

double ExtendedToDouble(const void* Bytes) {
  const auto* b = static_cast<const uint8_t*>(Bytes);
  uint64_t mant = LoadLE64(b);
  const uint16_t se = LoadLE16(b + 8);
  const uint64_t sign = static_cast<uint64_t>(se >> 15) << 63;
  int32_t e = se & 0x7FFF;
  const uint64_t nan = sign | (uint64_t{0x7FF} << 52) | (uint64_t{1} << 51);
  if (e == 0x7FFF) {
    if ((mant & ~kIntBit) == 0 && (mant & kIntBit)) return FromBits(sign | (uint64_t{0x7FF} << 52));
    if (!(mant & kIntBit)) return FromBits(nan);
    return FromBits(nan | ((mant >> 11) & kFrac52));
  }
  if (e != 0 && !(mant & kIntBit)) return FromBits(nan);  // unnormal
  if (mant == 0) return FromBits(sign);
  if (e == 0) e = 1;  // denormals and pseudo-denormals share the smallest exponent
  // Afterwards the top bit of mant is set, which the rounding below relies on; e may become
  // negative.
  const int lz = std::countl_zero(mant);
  mant <<= lz;
  e -= lz;
  // The biases differ by 16383 - 1023 = 15360, so 1.0 goes from 16383 to 1023.
  int32_t de = e - 15360;  // double's biased exponent
  if (de >= 0x7FF) return FromBits(sign | (uint64_t{0x7FF} << 52));
  if (de >= 1) {
    uint64_t q = mant >> 11;
    const uint64_t rem = mant & 0x7FF;
    // Eleven bits are dropped and 0x400 is exactly half; a tie rounds up only when q is odd.
    if (rem > 0x400 || (rem == 0x400 && (q & 1))) ++q;
    // Rounding up 53 one-bits carries into bit 53, so the exponent grows by one and may reach
    // infinity.
    if (q >> 53) {
      q >>= 1;
      ++de;
      if (de >= 0x7FF) return FromBits(sign | (uint64_t{0x7FF} << 52));
    }
    return FromBits(sign | (static_cast<uint64_t>(de) << 52) | (q & kFrac52));
  }
  const int shift = 11 + (1 - de);  // subnormal result
  if (shift > 64) return FromBits(sign);
  // Shifting a 64-bit value by 64 is undefined, so this case stands apart. A mantissa equal to
  // kIntBit is an exact tie and goes to the even zero; anything larger becomes the smallest
  // subnormal.
  if (shift == 64) return FromBits(sign | (mant > kIntBit ? 1 : 0));
  uint64_t q = mant >> shift;
  const uint64_t rem = mant & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (rem > half || (rem == half && (q & 1))) ++q;
  return FromBits(sign | q);  // a carry into bit 52 makes the smallest normal
}

double ExtendedToDouble(const TZYRExtended& E) { return ExtendedToDouble(E.Bytes); }

}  // namespace kv::engine
