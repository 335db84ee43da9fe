// ConvertValue from random typed bytes (a type, a target, a bounded source),
// and the arithmetic and comparison of two random values.
#include <cstring>
#include <vector>

#include "engine/base/values/ZYRVariant.h"
#include "engine/base/values/ZYRVariantConvert.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const int from = in.Byte() % 26;
  const int to = in.Byte() % 26;
  const int other = in.Byte() % 26;
  const uint8_t op = in.Byte();
  const size_t half = in.Size / 2;
  // The source exactly as long as the bytes given, so any read past them shows.
  std::vector<uint8_t> a(in.Data, in.Data + half);
  std::vector<uint8_t> b(in.Data + half, in.Data + in.Size);
  try {
    int32_t outSize = 0;
    TZYRBuffer out = ConvertValue(a.data(), from, to, outSize, static_cast<int32_t>(a.size()));
  } KV_FUZZ_EXPECTED_ERRORS
  TZYRVariant x, y;
  try {
    x.SetBuffer(a.data(), static_cast<int32_t>(a.size()), true, from);
    y.SetBuffer(b.data(), static_cast<int32_t>(b.size()), true, other);
  } KV_FUZZ_EXPECTED_ERRORS
  try {
    (void)x.Compare(y, op & 1, op & 2, op & 4);
  } KV_FUZZ_EXPECTED_ERRORS
  try {
    switch ((op >> 3) % 5) {
      case 0: x.Add(y); break;
      case 1: x.Multiply(y); break;
      case 2: x.Divide(y); break;
      case 3: x.Negate(); break;
      case 4: x.ConvertTo(to); break;
    }
    (void)x.GetAsString();
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
