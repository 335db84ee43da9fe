// Generator states restored from random text and from random stream bytes,
// for the congruential and the shift-register generator; a restored
// generator must keep producing bytes.
#include "engine/base/crypto/Random.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {
template <class T>
void Restore(const uint8_t* data, size_t size) {
  auto r = TRandom::Create<T>();
  uint8_t out[64];
  try {
    r->RestoreState(std::string(reinterpret_cast<const char*>(data), size));
    r->Fill(out, sizeof out);
  } KV_FUZZ_EXPECTED_ERRORS
  TZYRMemoryStream stream;
  FillStream(stream, data, size);
  try {
    r->ReadFromStream(stream);
    r->Fill(out, sizeof out);
  } KV_FUZZ_EXPECTED_ERRORS
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    Restore<TRandom_LFSR>(data + 1, size - 1);
  else
    Restore<TRandom>(data + 1, size - 1);
  return 0;
}
