// TZYRGrowableArray: the storage and capacity rule of the engine's growable
// arrays (integers, record identifiers, the compressed BLOB stream's block
// list). Growth doubles the grow step up to the step limit; a cut releases
// storage only when it frees more than the shrink step, which doubles in
// turn. Items added by growth are always 0. Items live in one engine block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/base/runtime/ZYRMemoryManager.h"

namespace kv::engine {

template <class T>
class TZYRGrowableArray {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved as bytes");

 public:
  TZYRGrowableArray(int64_t InitialCount, int32_t StepLimit, int32_t Step)
      : FGrowStep(Step), FShrinkStep(Step), FStepLimit(StepLimit) {
    SetSize(InitialCount);
  }

  void SetSize(int64_t N) {
    if (N <= 0) {
      FBlock = TZYRMemoryBlock();
      FCount = FCapacity = 0;
      return;
    }
    if (N > FCapacity) {
      FGrowStep = std::min(FGrowStep * 2, FStepLimit);
      Reallocate(std::max(FCapacity + FGrowStep, N));
    } else if (N < FCount && FCapacity - N > FShrinkStep) {
      FShrinkStep = std::min(FShrinkStep * 2, FStepLimit);
      Reallocate(N);
    }
    if (N > FCount) std::memset(static_cast<void*>(Items() + FCount), 0, static_cast<size_t>(N - FCount) * sizeof(T));
    FCount = N;
  }

  void Append(const T& Item) {
    SetSize(FCount + 1);
    Items()[FCount - 1] = Item;
  }

  // New growth settings for the allocations to come (a set about to be
  // filled with a known number of items grows in larger steps).
  void SetGrowth(int32_t Step, int32_t StepLimit) {
    FGrowStep = FShrinkStep = Step;
    FStepLimit = StepLimit;
  }

  int64_t Count() const { return FCount; }
  int64_t Capacity() const { return FCapacity; }
  T* Items() { return reinterpret_cast<T*>(FBlock.Data()); }
  const T* Items() const { return reinterpret_cast<const T*>(FBlock.Data()); }
  T& operator[](int64_t Index) { return Items()[Index]; }
  const T& operator[](int64_t Index) const { return Items()[Index]; }

 private:
  void Reallocate(int64_t Capacity) {
    FBlock.Resize(Capacity * static_cast<int64_t>(sizeof(T)));
    FCapacity = Capacity;
  }

  TZYRMemoryBlock FBlock;   // Capacity items; nil while the capacity is 0
  int64_t FCount = 0;       // items in use
  int64_t FCapacity = 0;    // items the block holds
  int32_t FGrowStep;        // doubles on each growth, up to FStepLimit
  int32_t FShrinkStep;      // doubles on each release, up to FStepLimit
  int32_t FStepLimit;
};

}  // namespace kv::engine
