// AES (Rijndael with a 128-bit block): the FIPS 197 block transform and key
// expansion. Round keys are 32-bit words holding four key bytes with the first
// byte most significant, so a caller with its own key expansion (the archive's)
// can build the words with AesSubWord/AesRcon and reuse the rounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::crypto {

constexpr int kAesBlockSize = 16;
constexpr int kAesMaxRounds = 14;
constexpr int kAesMaxRoundKeyWords = 4 * (kAesMaxRounds + 1);

// Round keys of both directions; 480 bytes, the layout a cipher context keeps.
struct AesSchedule {
  uint32_t Enc[kAesMaxRoundKeyWords];
  uint32_t Dec[kAesMaxRoundKeyWords];
};

// 10, 12 or 14 rounds for keys of at most 16, 17..24 and more bytes.
int AesRoundsForKeyLength(int keyLength);

// FIPS 197 expansion of a key zero-padded to 16, 24 or 32 bytes (by
// AesRoundsForKeyLength); fills 4 * (rounds + 1) words and returns the rounds.
int AesExpandKey(const uint8_t* key, int keyLength, uint32_t* encWords);

// Decryption keys of the equivalent inverse cipher: the encryption keys in
// reverse order with InvMixColumns applied to all but the first and last.
void AesInvertKey(const uint32_t* encWords, int rounds, uint32_t* decWords);

// Both directions from one key, the usual case.
int AesSetKey(const uint8_t* key, int keyLength, AesSchedule& schedule);

// One block each way; the CPU's AES instructions when it has them, else the
// table-driven rounds below (the same bytes either way).
void AesEncryptBlock(const uint32_t* encWords, int rounds, const uint8_t* in, uint8_t* out);
void AesDecryptBlock(const uint32_t* decWords, int rounds, const uint8_t* in, uint8_t* out);
// Count independent blocks from In to Out (which may be the same), several
// side by side on the CPU's AES instructions.
void AesEncryptBlocks(const uint32_t* encWords, int rounds, const uint8_t* in, uint8_t* out, size_t count);
// Count blocks in place, several side by side on the CPU's AES instructions.
void AesDecryptBlocks(const uint32_t* decWords, int rounds, uint8_t* blocks, size_t count);
// CBC over Lanes independent chains side by side, each starting at IV: chain
// i enciphers Blocks blocks from In[i] to Out[i] (the same or apart). Eight
// chains in flight keep the CPU's AES unit busy where one chain waits on
// each block before the next; the bytes are those of each chain alone.
void AesCbcEncryptChains(const uint32_t* encWords, int rounds, const uint8_t* iv, const uint8_t* const* in,
                         uint8_t* const* out, size_t lanes, size_t blocks);
// CBC decryption of Count blocks in place, the chain starting at IV.
void AesCbcDecrypt(const uint32_t* decWords, int rounds, const uint8_t* iv, uint8_t* blocks, size_t count);
// CBC decryption under one key and IV made ready once for many pieces: the
// round keys in the byte order of the CPU's instructions and the path for
// this CPU (and the width limit below) chosen up front, so that a piece
// touches this object and its path's code alone. Wiped when destroyed.
class AesCbcDecryptor {
 public:
  AesCbcDecryptor(const uint32_t* decWords, int rounds, const uint8_t* iv);
  ~AesCbcDecryptor();
  AesCbcDecryptor(const AesCbcDecryptor&) = delete;
  AesCbcDecryptor& operator=(const AesCbcDecryptor&) = delete;

  // Count blocks in place, the chain starting at the IV: AesCbcDecrypt's bytes.
  void Decrypt(uint8_t* blocks, size_t count) const { FPath(*this, blocks, count); }

 private:
  friend struct AesCbcDecryptorPaths;
  void (*FPath)(const AesCbcDecryptor&, uint8_t*, size_t);
  int FRounds;
  alignas(16) uint8_t FKeys[kAesMaxRounds + 1][kAesBlockSize] = {};  // in the instructions' order, when they serve
  uint32_t FWords[kAesMaxRoundKeyWords] = {};
  uint8_t FIV[kAesBlockSize];
};
// Counter-mode keystream: Size bytes to Out from the 16-byte Counter, whose
// last 8 bytes count big-endian; Counter is left at the next unused block.
void AesCtrKeystream(const uint32_t* encWords, int rounds, uint8_t* counter, uint8_t* out, size_t size);
bool AesHasHardware();
// The widest registers (128, 256 or 512 bits) the AES paths may use where the
// CPU has the instructions; 512 by default. Tests lower it to check the
// narrower paths on such CPUs.
void AesLimitInstructionWidth(int Bits);
void AesEncryptBlockSoftware(const uint32_t* encWords, int rounds, const uint8_t* in, uint8_t* out);
void AesDecryptBlockSoftware(const uint32_t* decWords, int rounds, const uint8_t* in, uint8_t* out);

// Key-expansion pieces: S-box applied to each byte, and the round constant of
// group i (0-based: 0x01, 0x02, 0x04 ...) in the top byte.
uint32_t AesSubWord(uint32_t w);
uint32_t AesRcon(int i);

}  // namespace kv::crypto
