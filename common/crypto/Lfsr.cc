/*
 * Supplies the data and arithmetic behind LfsrRegister. LfsrSelectRow picks a size row, and
 * LfsrBuildFeedbackTable turns a tap byte into the 256 words that Step looks up. LcgScramble and
 * TimeSeed keep no state between calls.
 */
#include "common/crypto/Lfsr.h"

#include <chrono>
#include <ctime>

namespace kv::crypto {

const LfsrSize kLfsrSizeTable[kLfsrSizeCount] = {
    {32, 0xF5},   {40, 0x9C},   {48, 0xED},   {56, 0xA9},   {64, 0xD8},   {72, 0xFA},  {80, 0xF5},
    {96, 0xBB},   {120, 0xE7},  {128, 0xE1},  {144, 0xA9},  {152, 0xB2},  {160, 0xB4}, {176, 0xBD},
    {200, 0xB4},  {216, 0xD1},  {304, 0xFC},  {320, 0xD8},  {336, 0xC9},  {352, 0xBD}, {400, 0xB4},
    {408, 0xFA},  {440, 0xD8},  {480, 0xBB},  {488, 0xD8},  {504, 0xFA},  {536, 0x95}, {672, 0xF6},
    {712, 0x9C},  {728, 0xB8},  {824, 0xFC},  {1128, 0xD1}, {1232, 0xF3}, {2032, 0xA3}};

int LfsrSelectRow(int bits) {
  if (bits < 1) bits = 128;
  // Scanning down from the largest size makes the first fit the answer: 100 bits stops at row 7
  // (96), while 31 fits no row and falls through to row 9.
  for (int i = kLfsrSizeCount - 1; i >= 0; --i)
    if (kLfsrSizeTable[i].Bits <= bits) return i;
  return kLfsrDefaultRow;
}

void LfsrBuildFeedbackTable(uint8_t tap, uint16_t table[256]) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b)
    if (tap & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
  for (int i = 0; i < 256; ++i) {
    uint16_t v = 0;
    // Takes the bits of i from high to low without reducing, so v grows to at most 15 bits. Tap
    // 0xF5 reverses to 0xAF, and i = 3 gives 0x15E ^ 0xAF = 0x1F1.
    for (int b = 7; b >= 0; --b) {
      v = static_cast<uint16_t>(v << 1);
      if (i & (1 << b)) v ^= r;
    }
    table[i] = v;
  }
}

uint32_t LcgScramble(uint32_t state, uint8_t* buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The input byte must enter the state before the output overwrites it.
    state = (state & 0xFFFFFF00u) | ((state ^ buffer[i]) & 0xFF);
    state = state * 134775813u + 1;
    buffer[i] = static_cast<uint8_t>(state >> 24);
  }
  return state;
}

uint32_t TimeSeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t msOfDay = (static_cast<uint64_t>(now.tv_sec) % 86400) * 1000 + now.tv_nsec / 1000000;
  const uint64_t counter = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return static_cast<uint32_t>(msOfDay) ^ static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32);
}

}  // namespace kv::crypto
