// EXTENDED values: the 10-byte x87 extended-precision encoding (64-bit
// mantissa with explicit integer bit, then sign and 15-bit exponent,
// little-endian), converted to and from double in software so that stored
// values read the same on any host.
#pragma once

#include <cstdint>

namespace kv::engine {

struct TZYRExtended {
  uint8_t Bytes[10];
};
static_assert(sizeof(TZYRExtended) == 10);

// Exact: every double is an extended value. NaNs come out quiet.
TZYRExtended DoubleToExtended(double D);
// Rounded to nearest, ties to even; out of range gives infinity or zero;
// unnormals (integer bit clear, exponent not 0) read as NaN, as on the x87.
double ExtendedToDouble(const TZYRExtended& E);
double ExtendedToDouble(const void* Bytes);

}  // namespace kv::engine
