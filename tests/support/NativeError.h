// The native code of the engine error a call raises, for tests that expect one.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRException.h"

namespace kv::test {

// Runs f and answers the native code of the EZYRException it raised, 0 when
// it raised none. Any other exception passes through, so a foreign one fails
// the test instead of passing as "no error".
template <class F>
int32_t NativeErrorOf(F&& f) {
  try {
    f();
  } catch (const kv::engine::EZYRException& e) {
    return e.NativeError();
  }
  return 0;
}

}  // namespace kv::test
