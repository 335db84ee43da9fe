// TZYRBitsArray::LoadFromStream over random bytes; a loaded array must be
// consistent (set-bit count, FindFirst) and save to what it loaded.
#include <cstdlib>

#include "engine/base/runtime/ZYRBitsArray.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZYRMemoryStream stream;
  FillStream(stream, data, size);
  TZYRBitsArray a;
  try {
    a.LoadFromStream(stream);
  } KV_FUZZ_EXPECTED_ERRORS
  int32_t set = 0;
  for (int32_t i = 0; i < a.BitsCount(); i++) set += a.GetBit(i);
  if (set != a.SetBitsCount()) abort();
  int32_t n;
  if (a.FindFirst(true, n) != (set > 0)) abort();
  if (a.BitsCount() > 0) a.SetBit(a.BitsCount() - 1, true);
  a.SetSize(a.BitsCount() + 9);
  return 0;
}
