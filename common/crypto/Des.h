// DES (FIPS 46): the 16-round cipher on 64-bit blocks held as two big-endian
// halves. Parity bits of the key are ignored. A schedule is one direction:
// the decryption schedule is the encryption subkeys in reverse order.
#pragma once

#include <cstdint>

namespace kv::crypto {

// 128 bytes: 16 rounds x two words of 6-bit subkey groups.
struct DesSchedule {
  uint32_t K[32];
};

void DesSetKey(const uint8_t* key8, bool decrypt, DesSchedule& s);
// One DES operation (the schedule's direction) on 8 bytes; in may equal out.
void DesCryptBlock(const DesSchedule& s, const uint8_t* in, uint8_t* out);

}  // namespace kv::crypto
