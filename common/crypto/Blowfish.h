// Blowfish: the published 16-round cipher on 64-bit blocks held as two
// big-endian halves, with its key expansion over keys of 1 to 56 bytes.
#pragma once

#include <cstdint>

namespace kv::crypto {

// 4168 bytes: the key-dependent S-boxes, then the P-array.
struct BlowfishSchedule {
  uint32_t S[4][256];
  uint32_t P[18];
};

// keyLength must be 1..56 (the bytes are used cyclically).
void BlowfishSetKey(const uint8_t* key, int keyLength, BlowfishSchedule& s);
void BlowfishEncryptBlock(const BlowfishSchedule& s, const uint8_t* in, uint8_t* out);
void BlowfishDecryptBlock(const BlowfishSchedule& s, const uint8_t* in, uint8_t* out);

}  // namespace kv::crypto
