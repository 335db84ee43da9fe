// TZYRVariant::LoadFromStream over random bytes, then the loaded value is
// read as text, saved and compared with itself.
#include <cstdlib>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/values/ZYRVariant.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZYRMemoryStream stream;
  FillStream(stream, data, size);
  TZYRVariant v;
  try {
    v.LoadFromStream(stream);
  } KV_FUZZ_EXPECTED_ERRORS
  try {
    (void)v.GetAsString();
  } KV_FUZZ_EXPECTED_ERRORS
  try {
    TZYRMemoryStream saved;
    v.SaveToStream(saved);
    TZYRVariant w;
    w.Assign(v);
    (void)v.Compare(w, true, true, false);
    (void)v.Compare(w, false, false, true);
  } KV_FUZZ_EXPECTED_ERRORS
  return 0;
}
