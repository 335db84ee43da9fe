// TDateFormater: a random format (up to the first 0 byte) parses the random
// text after it; the format also prints a random date (the 8 bytes after the
// format) within its stated length.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/values/DateFormater.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  const size_t flen = zero ? static_cast<size_t>(zero - data) : size;
  const std::string format(reinterpret_cast<const char*>(data), flen);
  const std::string text = zero ? std::string(reinterpret_cast<const char*>(zero + 1), size - flen - 1) : "";
  try {
    TDateFormater f(format);
    double when = 45678.51234;
    if (text.size() >= 8) memcpy(&when, text.data(), 8);
    try {
      const std::string shown = f.DateTimeToStr(when);
      if (static_cast<int32_t>(shown.size()) > f.GetMaxTextLength()) abort();
      (void)f.StrToDateTime(shown);
    } KV_FUZZ_EXPECTED_ERRORS
    (void)f.StrToDateTime(text);
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
