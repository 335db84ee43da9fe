// The byte-oriented linear feedback shift register of the engine's and the
// archive's random generators, and the congruential byte scrambler they seed
// it with. Both toolkits describe these alike; saved generator states and the
// engine's fixed seeds depend on every detail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::crypto {

// Register sizes in bits and their tap bytes, smallest first.
struct LfsrSize {
  int16_t Bits;
  uint8_t Tap;
};
constexpr int kLfsrSizeCount = 34;
extern const LfsrSize kLfsrSizeTable[kLfsrSizeCount];
// Row used when fewer than 32 bits are asked for (128 bits).
constexpr int kLfsrDefaultRow = 9;

// The table row for a requested size: the largest size not above Bits
// (Bits below 1 count as 128; below 32 the default row).
int LfsrSelectRow(int bits);

// For each byte i the carry-less product of i and the bit-reversed tap.
void LfsrBuildFeedbackTable(uint8_t tap, uint16_t table[256]);

// Per byte: low byte of State ^= byte, State = State * 134775813 + 1, byte =
// top byte of State. Returns the final State.
uint32_t LcgScramble(uint32_t state, uint8_t* buffer, size_t count);

// The register itself: 256 bytes of which the first LastIndex + 1 take part.
struct LfsrRegister {
  uint8_t Register[256];
  uint16_t Feedback[256];
  int32_t Index;      // register byte used next
  int32_t LastIndex;  // size in bytes - 1

  // One step: returns the output byte and feeds the register back.
  uint8_t Step() {
    const int32_t n = LastIndex + 1;
    const uint8_t b = Register[Index];
    const uint16_t t = Feedback[b];
    Register[Index] = static_cast<uint8_t>(t);
    Register[Index == 0 ? n - 1 : Index - 1] ^= static_cast<uint8_t>(t >> 8);
    Index = Index + 1 == n ? 0 : Index + 1;
    return b;
  }

  // Count steps stored from the buffer's last byte towards its first.
  void Fill(uint8_t* buffer, size_t count) {
    for (size_t i = count; i-- > 0;) buffer[i] = Step();
  }
};

// The time-based seed of the generators: UTC milliseconds of the day xor the
// low and the high halves of a high-resolution counter.
uint32_t TimeSeed();

}  // namespace kv::crypto
