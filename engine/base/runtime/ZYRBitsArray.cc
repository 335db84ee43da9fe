#include "engine/base/runtime/ZYRBitsArray.h"

#include <bit>
#include <cstring>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

int32_t CountSetBits(const uint8_t* bytes, int32_t count) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) n += std::popcount(bytes[i]);
  return n;
}

}  // namespace

void TZYRBitsArray::SetSize(int32_t N) {
  if (N <= 0) {
    FBits = TZYRMemoryBlock();
    FBitsCount = FSetBitsCount = 0;
    return;
  }
  int32_t oldBytes = ByteCount(FBitsCount), newBytes = ByteCount(N);
  if (newBytes != oldBytes) FBits.Resize(newBytes, true);
  if (N < FBitsCount) {
    // Clear the cut bits of the last byte, so that growing again shows zeros.
    if (N % 8 != 0) FBits.Data()[newBytes - 1] &= static_cast<uint8_t>((1u << (N % 8)) - 1);
    FBitsCount = N;
    FSetBitsCount = CountSetBits(FBits.Data(), newBytes);
  } else {
    FBitsCount = N;
  }
}

bool TZYRBitsArray::GetBit(int32_t N) const {
  if (N < 0 || N >= FBitsCount)
    throw EZYRException::CreateFmt(10394, "Invalid bit no = %d, number of bits = %d", N, FBitsCount);
  return IsBitSet(N, FBits.Data());
}

void TZYRBitsArray::SetBit(int32_t N, bool Value) {
  if (N < 0 || N >= FBitsCount)
    throw EZYRException::CreateFmt(10395, "Invalid bit no = %d, number of bits = %d", N, FBitsCount);
  if (IsBitSet(N, FBits.Data()) == Value) return;
  SetBitValue(Value, N, FBits.Data());
  FSetBitsCount += Value ? 1 : -1;
}

bool TZYRBitsArray::FindFirst(bool Value, int32_t& N) const {
  const uint8_t* bytes = FBits.Data();
  uint8_t skip = Value ? 0x00 : 0xFF;  // a byte with no bit of interest
  for (int32_t i = 0, count = ByteCount(FBitsCount); i < count; ++i) {
    if (bytes[i] == skip) continue;
    int bit = std::countr_zero(static_cast<uint8_t>(Value ? bytes[i] : ~bytes[i]));
    int32_t found = i * 8 + bit;
    if (found >= FBitsCount) return false;
    N = found;
    return true;
  }
  return false;
}

void TZYRBitsArray::LoadFromStream(os::TStream& Stream) {
  const int32_t bits = ReadStreamI32(Stream, 10401);
  const int32_t setBits = ReadStreamI32(Stream, 10426);
  // A damaged count must not size the array beyond the bytes that follow.
  int64_t bytes = bits > 0 ? ByteCount(bits) : 0;
  CheckStreamBytesLeft(Stream, bits < 0 ? -1 : bytes, 10402);
  SetSize(0);
  SetSize(bits);
  if (bytes > 0) {
    ReadStreamBuffer(FBits.Data(), bytes, Stream, 10402);
    if (bits % 8 != 0) FBits.Data()[bytes - 1] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
  }
  // The stored set-bit count is redundant; a damaged one must not disagree
  // with the bits, so it is counted from them.
  (void)setBits;
  FSetBitsCount = CountSetBits(FBits.Data(), static_cast<int32_t>(bytes));
}

void TZYRBitsArray::SaveToStream(os::TStream& Stream) const {
  WriteStreamI32(Stream, FBitsCount, 10398);
  WriteStreamI32(Stream, FSetBitsCount, 10427);
  if (FBitsCount <= 0) return;
  if (FBits.Data() == nullptr) throw EZYRException(10399, "Nil pointer occured");
  WriteStreamBuffer(FBits.Data(), ByteCount(FBitsCount), Stream, 10400);
}

}  // namespace kv::engine
