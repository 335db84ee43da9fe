// TZYRIntegerArray: a growable array of 32-bit integers (page lists, field
// numbers); Count and Items are read directly.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRGrowableArray.h"

namespace kv::engine {

class TZYRIntegerArray : public TZYRGrowableArray<int32_t> {
 public:
  // The engine uses (0, 100, 10), (0, 100, 1) and (0, 10, 1).
  TZYRIntegerArray(int64_t InitialCount = 0, int32_t StepLimit = 100, int32_t Step = 10)
      : TZYRGrowableArray(InitialCount, StepLimit, Step) {}

  bool Contains(int32_t Value) const {
    for (int64_t i = 0; i < Count(); ++i)
      if ((*this)[i] == Value) return true;
    return false;
  }
};

}  // namespace kv::engine
