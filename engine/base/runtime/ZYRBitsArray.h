// TZYRBitsArray: a bit array in one engine block that keeps the number of
// its set bits, with a stream form: bit count (int32), set-bit count
// (int32), then the bit bytes when the bit count is above 0.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRBitsArray {
 public:
  TZYRBitsArray() = default;

  // Bits added by growing read as 0, also after an earlier cut.
  void SetSize(int32_t N);
  bool GetBit(int32_t N) const;
  void SetBit(int32_t N, bool Value);
  // The lowest bit equal to Value; false when there is none.
  bool FindFirst(bool Value, int32_t& N) const;

  void LoadFromStream(os::TStream& Stream);
  void SaveToStream(os::TStream& Stream) const;

  int32_t BitsCount() const { return FBitsCount; }
  int32_t SetBitsCount() const { return FSetBitsCount; }
  const uint8_t* Bits() const { return FBits.Data(); }

 private:
  static int32_t ByteCount(int32_t Bits) { return static_cast<int32_t>((static_cast<int64_t>(Bits) + 7) / 8); }

  TZYRMemoryBlock FBits;       // ByteCount(FBitsCount) bytes; nil for no bits
  int32_t FBitsCount = 0;
  int32_t FSetBitsCount = 0;   // kept in step with every change
};

}  // namespace kv::engine
