// DecodeStringFormat of random text in each format; valid text must survive
// a round trip through encoding.
#include <cstdlib>
#include <vector>

#include "engine/base/crypto/StringFormat.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kIds[] = {1, 16, 1016, 4196, 21845, 22616};
  if (size < 1) return 0;
  const int32_t id = kIds[data[0] % 6];
  std::vector<uint8_t> text(data + 1, data + size);
  try {
    (void)DecodeStringFormat(text.data(), static_cast<int64_t>(text.size()), id);
  } KV_FUZZ_EXPECTED_ERRORS
  const std::string enc = EncodeStringFormat(text.data(), static_cast<int64_t>(text.size()), id);
  const std::string dec = DecodeStringFormat(enc.data(), static_cast<int64_t>(enc.size()), id);
  if (dec != std::string(text.begin(), text.end())) abort();
  return 0;
}
