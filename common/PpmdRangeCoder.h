// The carry-less range coder under the PPMd model: 32-bit low and range,
// renormalised a byte at a time while the top byte is settled or the range
// falls below 2^15. The decoder checks every count against its total, so a
// damaged stream ends in an error instead of a division by zero or a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

inline constexpr uint32_t kPpmdTop = 1u << 24;
inline constexpr uint32_t kPpmdBot = 1u << 15;

class PpmdRangeEncoder {
 public:
  // Appends to out; the encoder fails once out would pass limit bytes.
  PpmdRangeEncoder(std::vector<uint8_t>& out, size_t limit) : FOut(out), FLimit(limit) {}

  void Encode(uint32_t low, uint32_t high, uint32_t total) {
    if (FRange / total == 0 || high <= low) return Fail();
    FRange /= total;
    FLow += low * FRange;
    FRange *= high - low;
    Normalize();
  }
  void EncodeShift(uint32_t low, uint32_t high, int shift) {
    if (high <= low) return Fail();
    FRange >>= shift;
    FLow += low * FRange;
    FRange *= high - low;
    Normalize();
  }
  void Flush() {
    if (FFailed) return;
    for (int i = 0; i < 4; i++) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }
  // A byte did not fit under the limit, or the model asked for an empty
  // interval; the output is unusable.
  bool Failed() const { return FFailed; }

 private:
  void Normalize() {
    while ((FLow ^ (FLow + FRange)) < kPpmdTop ||
           (FRange < kPpmdBot && ((FRange = (0u - FLow) & (kPpmdBot - 1)), true))) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
      FRange <<= 8;
    }
  }
  void Fail() {
    FFailed = true;
    FRange = 0xFFFFFFFFu;  // keeps the loop finite until the caller sees the failure
  }
  void Put(uint8_t b) {
    if (FOut.size() >= FLimit) {
      FFailed = true;
      return;
    }
    FOut.push_back(b);
  }

  std::vector<uint8_t>& FOut;  // receives the coded bytes
  size_t FLimit;               // most bytes out may hold
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  bool FFailed = false;        // see Failed()
};

class PpmdRangeDecoder {
 public:
  // Bytes read past the end of the input count as 0xFF.
  PpmdRangeDecoder(const uint8_t* in, size_t size) : FIn(in), FEnd(in + size) {
    for (int i = 0; i < 4; i++) FCode = (FCode << 8) | Get();
  }

  // The count of the next symbol under total, or total itself (never valid)
  // when the stream is damaged.
  uint32_t GetCount(uint32_t total) {
    FRange /= total;
    if (FRange == 0) return total;
    const uint32_t count = (FCode - FLow) / FRange;
    return count < total ? count : total;
  }
  uint32_t GetShiftCount(int shift) {
    FRange >>= shift;
    const uint32_t count = (FCode - FLow) / FRange;
    return count < (1u << shift) ? count : (1u << shift);
  }
  void Remove(uint32_t low, uint32_t high) {
    FLow += low * FRange;
    FRange *= high - low;
    while ((FLow ^ (FLow + FRange)) < kPpmdTop ||
           (FRange < kPpmdBot && ((FRange = (0u - FLow) & (kPpmdBot - 1)), true))) {
      FCode = (FCode << 8) | Get();
      FLow <<= 8;
      FRange <<= 8;
    }
  }

 private:
  uint8_t Get() { return FIn < FEnd ? *FIn++ : 0xFF; }

  const uint8_t* FIn;   // next input byte
  const uint8_t* FEnd;  // end of the input
  uint32_t FLow = 0;
  uint32_t FCode = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

}  // namespace kv
