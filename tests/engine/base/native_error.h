// Test helper: the native error code an engine call raised, 0 when it raised nothing.
#pragma once

#include <functional>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

inline int NativeErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZYRException& e) {
    return e.NativeError();
  }
  return 0;
}

}  // namespace kv::engine
