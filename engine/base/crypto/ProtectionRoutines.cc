/*
 * Small stateless helpers on which the ciphers, hashes and generators rest. Some work directly on
 * bytes and text; the scrambling, seeding and checksum calls are thin wrappers that adapt signed
 * counts to the common library. Running values such as a CRC or scrambler state are passed in and
 * returned, so a caller can process data in pieces by feeding each result into the next call.
 */
#include "engine/base/crypto/ProtectionRoutines.h"

#include <cstring>

#include "common/Crc32.h"
#include "common/crypto/Bytes.h"
#include "common/crypto/Crc16.h"
#include "common/crypto/Lfsr.h"

namespace kv::engine {

void XorBuffers(const void* A, const void* B, int32_t Count, void* Dest) {
  if (Count <= 0) return;
  const auto* a = static_cast<const uint8_t*>(A);
  const auto* b = static_cast<const uint8_t*>(B);
  auto* d = static_cast<uint8_t*>(Dest);
  int32_t i = 0;
  // Both words are loaded before the store, which is what lets Dest be A or B. A Count of 20 takes
  // two rounds here and leaves 4 bytes to the loop below.
  for (; i + 8 <= Count; i += 8) {  // whole words through memcpy: any alignment, Dest may alias
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < Count; ++i) d[i] = a[i] ^ b[i];
}

int32_t CompareBytes(const void* A, const void* B, int32_t Count) {
  const auto* a = static_cast<const uint8_t*>(A);
  const auto* b = static_cast<const uint8_t*>(B);
  // Bytes compare as unsigned values, so 0x80 against 0x7F gives 1.
  for (int32_t i = 0; i < Count; ++i)
    if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
  return 0;
}

// The mask keeps the count in 0 to 31: 33 rotates by 1, and -1 rotates by 31.
uint32_t RotateLeft32(uint32_t Value, int32_t Bits) { return crypto::Rotl32(Value, static_cast<unsigned>(Bits) & 31); }
uint32_t RotateRight32(uint32_t Value, int32_t Bits) { return crypto::Rotr32(Value, static_cast<unsigned>(Bits) & 31); }
uint32_t SwapBytes32(uint32_t Value) { return __builtin_bswap32(Value); }

void SwapBytes32Buffer(const void* Source, void* Dest, int32_t Count) {
  const auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  // Going backwards also allows a Dest that begins later in the same buffer, since the high words
  // are read before they are overwritten.
  for (int32_t i = Count - 1; i >= 0; --i) {
    uint32_t w;
    std::memcpy(&w, s + 4 * i, 4);
    w = __builtin_bswap32(w);
    std::memcpy(d + 4 * i, &w, 4);
  }
}

std::string InsertLineBreaks(std::string_view Text, int32_t Width) {
  if (Width <= 0 || static_cast<size_t>(Width) >= Text.size()) return std::string(Text);
  std::string out;
  out.reserve(Text.size() + 2 * (Text.size() / Width));
  size_t pos = 0;
  // 100 characters at width 64 give 64, CR LF and 36; 128 characters give two full lines, each
  // with its CR LF, and an empty rest.
  for (; pos + Width <= Text.size(); pos += Width) {
    out.append(Text.substr(pos, Width));
    out.append("\r\n");
  }
  out.append(Text.substr(pos));
  return out;
}

std::string RemoveLineBreaks(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

uint32_t LcgScrambleBuffer(uint32_t State, void* Buffer, int32_t Count) {
  if (!Buffer || Count <= 0) return State;
  return crypto::LcgScramble(State, static_cast<uint8_t*>(Buffer), static_cast<size_t>(Count));
}

uint32_t TimeSeed() { return crypto::TimeSeed(); }

uint32_t CRC32Update(uint32_t Crc, const void* Data, int32_t Count) {
  return Crc32Update(Crc, Data, Count);
}

uint16_t CRC16Update(uint16_t Crc, const void* Data, int32_t Count) {
  if (!Data || Count <= 0) return Crc;
  return crypto::Crc16ArcUpdate(Crc, Data, static_cast<size_t>(Count));
}

}  // namespace kv::engine
