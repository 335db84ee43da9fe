// Helpers shared by the engine base tests.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::test {

// Runs f and returns the native error of the EZYRException it raised, or 0.
template <class F>
int32_t NativeErrorOf(F&& f) {
  try {
    f();
  } catch (const EZYRException& e) {
    return e.NativeError();
  }
  return 0;
}

}  // namespace kv::engine::test
