// Twofish: the published 16-round cipher on 128-bit blocks (little-endian
// words) for 128-, 192- and 256-bit keys, with the key-dependent S-boxes
// combined with the MDS matrix.
#pragma once

#include <cstdint>

namespace kv::crypto {

// 4256 bytes: 40 subkey words, then the four combined S-box tables.
struct TwofishSchedule {
  uint32_t K[40];
  uint32_t S[4][256];
};

// keyLength is 16, 24 or 32.
void TwofishSetKey(const uint8_t* key, int keyLength, TwofishSchedule& s);
void TwofishEncryptBlock(const TwofishSchedule& s, const uint8_t* in, uint8_t* out);
void TwofishDecryptBlock(const TwofishSchedule& s, const uint8_t* in, uint8_t* out);

}  // namespace kv::crypto
