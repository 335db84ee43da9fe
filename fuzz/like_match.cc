// LIKE matching of a random value against a random pattern, narrow and wide,
// checked against a plain backtracking matcher for short byte strings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/values/ZYRDataTypesLike.h"
#include "fuzz/FuzzSupport.h"

namespace {
// Reference for ASCII text: '%' any run, '_' one character.
bool Ref(const char* v, const char* ve, const char* p, const char* pe) {
  if (p == pe) return v == ve;
  if (*p == '%') return Ref(v, ve, p + 1, pe) || (v != ve && Ref(v + 1, ve, p, pe));
  if (v == ve) return false;
  return (*p == '_' || *p == *v) && Ref(v + 1, ve, p + 1, pe);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const auto* sep = static_cast<const uint8_t*>(memchr(data + 1, 0, size - 1));
  const size_t vlen = sep ? static_cast<size_t>(sep - data - 1) : size - 1;
  const std::string value(reinterpret_cast<const char*>(data + 1), vlen);
  const std::string pattern = sep ? std::string(reinterpret_cast<const char*>(sep + 1), size - vlen - 2) : "";
  const bool r = kv::engine::MatchLikePattern(value, pattern, flags & 1);
  std::u16string wv(value.begin(), value.end()), wp(pattern.begin(), pattern.end());
  (void)kv::engine::MatchLikePatternW(wv, wp, flags & 1);
  bool ascii = value.size() <= 12 && pattern.size() <= 12 && !(flags & 1);
  for (char c : value + pattern) ascii = ascii && c > 0;
  if (ascii && r != Ref(value.data(), value.data() + value.size(), pattern.data(), pattern.data() + pattern.size()))
    abort();
  return 0;
}
