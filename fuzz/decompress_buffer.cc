// DecompressBuffer of random bytes for each algorithm and a random expected
// size; a success must give at most the expected bytes.
#include <cstdlib>
#include <vector>

#include "engine/base/compression/ZYRCompression.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t algorithm = in.Byte() % 5;
  int64_t expected = static_cast<int32_t>(in.U32());
  if (expected > (1 << 24)) expected &= 0xFFFFFF;
  const int64_t asked = expected;
  std::vector<uint8_t> out;
  const bool ok = kv::engine::DecompressBuffer(algorithm, in.Data, static_cast<int64_t>(in.Size), expected, out);
  if (ok && (expected <= 0 || expected > asked || static_cast<int64_t>(out.size()) != expected)) abort();
  if (!ok && (expected != 0 || !out.empty())) abort();
  return 0;
}
