// KBXDecompressBuffer on random blocks for every level id (and a bad one): a
// success gives exactly the bytes reported, never more than the stated size.
#include <cstdlib>
#include <vector>

#include "archive/KBXCompression.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t level = in.Byte() % 11;
  int32_t stated = int32_t(in.U32());
  if (stated > (1 << 21)) stated &= 0x1FFFFF;
  const int32_t asked = stated;
  std::vector<uint8_t> out;
  const bool ok = kv::archive::KBXDecompressBuffer(in.Data, int32_t(in.Size), out, level, stated);
  if (ok && (stated <= 0 || stated > asked || int32_t(out.size()) != stated)) abort();
  if (!ok && stated != 0) abort();
  return 0;
}
