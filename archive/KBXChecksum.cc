/*
 * Computes an XOR of 32-bit words or a CRC-16 over a buffer and compares it with an expected
 * value.
 */
#include "archive/KBXChecksum.h"

#include "archive/KBXFormat.h"
#include "common/crypto/Crc16.h"

namespace kv::archive {

uint16_t CRC16(uint16_t Seed, const void* Data, size_t Length) {
  return kv::crypto::Crc16ArcUpdate(Seed, Data, Length);
}

uint32_t CalcChecksum(const void* Data, size_t Length, int Kind) {
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  if (Kind == 0) {
    uint32_t x = 0;
    // Only whole words count: of 10 bytes, the last two are left out.
    for (size_t i = 0; i + 4 <= Length; i += 4) x ^= LoadLE32(p + i);
    return x;
  }
  if (Kind == 1) return CRC16(0, Data, Length);
  return 0;
}

bool VerifyChecksum(const void* Data, size_t Length, int Kind, uint32_t Expected) {
  // Other kinds have nothing to compare, so they pass.
  if (Kind != 0 && Kind != 1) return true;
  return CalcChecksum(Data, Length, Kind) == Expected;
}

}  // namespace kv::archive
