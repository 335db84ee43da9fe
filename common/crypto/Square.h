// Square: the 8-round cipher on 128-bit blocks with a 128-bit key. The round
// keys fold in the theta step so that encryption is: key addition, seven full
// rounds (gamma, pi, theta, key addition), a final round without theta.
#pragma once

#include <cstdint>

namespace kv::crypto {

// 288 bytes: 9 encryption round keys, then 9 decryption round keys.
struct SquareSchedule {
  uint8_t Enc[9][16];
  uint8_t Dec[9][16];
};

void SquareSetKey(const uint8_t* key16, SquareSchedule& s);
void SquareEncryptBlock(const SquareSchedule& s, const uint8_t* in, uint8_t* out);
void SquareDecryptBlock(const SquareSchedule& s, const uint8_t* in, uint8_t* out);

}  // namespace kv::crypto
