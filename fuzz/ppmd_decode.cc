// PPMd decoding of random bytes in the engine's framing (parameter word, then
// the coder's bytes), into a fixed buffer and into a growing vector.
#include <vector>

#include "engine/base/compression/ZYRPPMCompressor.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int64_t cap = (data[0] | data[1] << 8) * 16;
  data += 2, size -= 2;
  std::vector<uint8_t> fixed(static_cast<size_t>(cap));
  kv::engine::PPMDecompress(data, static_cast<int64_t>(size), fixed.data(), cap);
  std::vector<uint8_t> grown;
  kv::engine::PPMDecompress(data, static_cast<int64_t>(size), grown, cap);
  return 0;
}
