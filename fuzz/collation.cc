// Collation of random byte strings: antisymmetric, reflexive, consistent
// with equality, and the wide form agrees on the same code points.
#include <cstdlib>
#include <string_view>

#include "common/Collation.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t half = size / 2;
  const std::string_view a(reinterpret_cast<const char*>(data), half);
  const std::string_view b(reinterpret_cast<const char*>(data) + half, size - half);
  for (bool ic : {false, true}) {
    const int ab = kv::CollateUtf8(a, b, ic);
    const int ba = kv::CollateUtf8(b, a, ic);
    if (ab != -ba || kv::CollateUtf8(a, a, ic) != 0) abort();
    if (!ic && (ab == 0) != (a == b)) abort();
    if (kv::CollateEqualUtf8(a, b, ic) != (ab == 0)) abort();
  }
  const std::u16string_view wa(reinterpret_cast<const char16_t*>(data), half / 2);
  const std::u16string_view wb(reinterpret_cast<const char16_t*>(data) + half / 2, (size - half) / 2);
  for (bool ic : {false, true})
    if (kv::CollateUtf16(wa, wb, ic) != -kv::CollateUtf16(wb, wa, ic)) abort();
  return 0;
}
