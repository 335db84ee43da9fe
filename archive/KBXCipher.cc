/*
 * Turns a password or raw key into AES round keys and runs buffers through a chained block mode.
 * Init expands both schedules, encrypts a block of 0xFF bytes to get the initial vector FV and
 * copies it into the feedback FF. EncryptBuffer and DecryptBuffer advance FF as they go, so
 * consecutive calls continue one chain until ResetFeedback starts it over. Both throw when the
 * cipher has no key; the single-block calls make no such check.
 */
#include "common/Endian.h"
#include "archive/KBXCipher.h"

#include <algorithm>
#include <cstring>

#include "archive/KBXException.h"
#include "archive/KBXHash.h"
#include "common/crypto/Aes.h"
#include "common/crypto/Bytes.h"

namespace kv::archive {

namespace {

using namespace kv::crypto;

// The kit's expansion of a 32-byte key: groups of eight words made in place
// from the previous group; the first three round keys equal FIPS-197's.
void ExpandKey256(const uint8_t* key, uint32_t* w) {
  uint32_t k[8];
  for (int i = 0; i < 8; ++i) k[i] = w[i] = kv::LoadBE32(key + 4 * i);
  int filled = 8;
  for (int group = 0; filled < 60; ++group) {
    // k[7] still holds the previous group's last word here. Words 4 to 7 then get two passes, with
    // k[3] itself XORed into k[4] before AesSubWord(k[3]) is, so from word 12 on the schedule
    // departs from standard AES-256 and a library expansion cannot replace it.
    k[0] ^= AesSubWord(Rotl32(k[7], 8)) ^ AesRcon(group);
    for (int j = 1; j < 8; ++j) k[j] ^= k[j - 1];
    k[4] ^= AesSubWord(k[3]);
    for (int j = 5; j < 8; ++j) k[j] ^= k[j - 1];
    // Six full groups take filled from 8 to 56; the seventh adds only four words, ending at 60, or
    // 15 round keys.
    for (int j = 0; j < 8 && filled < 60; ++j) w[filled++] = k[j];
  }
  SecureWipe(k, sizeof k);
}

// Both operands are copied out before dst is written, so dst may also be a or b, as when FF is
// updated in place.
inline void Xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  uint64_t x[2], y[2];
  std::memcpy(x, a, 16);
  std::memcpy(y, b, 16);
  x[0] ^= y[0];
  x[1] ^= y[1];
  std::memcpy(dst, x, 16);
}

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(const std::string& Password) {
  WipeState();
  if (!Password.empty()) InitKey(Password);
}

TCipher_Rijndael::~TCipher_Rijndael() { WipeState(); }

void TCipher_Rijndael::WipeState() {
  FInitialized = false;
  SecureFill(FV.data(), 0xFF, FV.size());
  SecureFill(FF.data(), 0xFF, FF.size());
  SecureWipe(FEncKey.data(), sizeof FEncKey);
  SecureWipe(FDecKey.data(), sizeof FDecKey);
}

void TCipher_Rijndael::InitKey(const std::string& Password) {
  THash_RipeMD256 hash;
  hash.Start();
  hash.Update(Password.data(), Password.size());
  hash.Finish();
  Init(hash.DigestBytes(), std::min(THash_RipeMD256::DigestSize(), kKeySize));
}

void TCipher_Rijndael::Init(const uint8_t* Key, int KeyLength) {
  KeyLength = std::clamp(KeyLength, 0, kKeySize);
  // Must come before the key is expanded: it also sets FV to the 0xFF bytes that are encrypted
  // below.
  WipeState();
  // Short keys are padded with zeros: 20 bytes select 12 rounds and a 24-byte key whose last four
  // bytes are zero.
  uint8_t area[kKeySize] = {};
  if (KeyLength > 0) std::memcpy(area, Key, size_t(KeyLength));
  FRounds = KeyLength <= 16 ? 10 : KeyLength <= 24 ? 12 : 14;
  if (FRounds == 14)
    ExpandKey256(area, FEncKey.data());
  else
    AesExpandKey(area, FRounds == 10 ? 16 : 24, FEncKey.data());
  AesInvertKey(FEncKey.data(), FRounds, FDecKey.data());
  SecureWipe(area, sizeof area);
  EncryptBlock(FV.data());
  FF = FV;
  FInitialized = true;
}

void TCipher_Rijndael::CheckInitialized() const {
  if (!FInitialized)
    throw ECipherException("TCipher_Rijndael is not initialized call Init() or InitKey() before.",
                           3);
}

void TCipher_Rijndael::EncryptBlock(uint8_t* Block) const {
  AesEncryptBlock(FEncKey.data(), FRounds, Block, Block);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* Block) const {
  AesDecryptBlock(FDecKey.data(), FRounds, Block, Block);
}

// Mode 0: C = E(P xor F), F = C xor F; a tail is XORed with E(F).
void TCipher_Rijndael::EncryptBuffer(const uint8_t* Source, uint8_t* Dest, size_t Count) {
  CheckInitialized();
  uint8_t block[kBlockSize];
  for (; Count >= kBlockSize; Count -= kBlockSize, Source += kBlockSize, Dest += kBlockSize) {
    Xor16(block, Source, FF.data());
    EncryptBlock(block);
    Xor16(FF.data(), block, FF.data());
    std::memcpy(Dest, block, kBlockSize);
  }
  if (Count > 0) SealTail(Source, Dest, Count);
  SecureWipe(block, sizeof block);
}

void TCipher_Rijndael::DecryptBuffer(const uint8_t* Source, uint8_t* Dest, size_t Count) {
  CheckInitialized();
  uint8_t block[kBlockSize], cipher[kBlockSize];
  for (; Count >= kBlockSize; Count -= kBlockSize, Source += kBlockSize, Dest += kBlockSize) {
    // Kept apart because, when Source equals Dest, the plaintext overwrites the ciphertext that
    // the feedback still needs.
    std::memcpy(cipher, Source, kBlockSize);
    std::memcpy(block, Source, kBlockSize);
    DecryptBlock(block);
    Xor16(Dest, block, FF.data());
    Xor16(FF.data(), cipher, FF.data());
  }
  if (Count > 0) SealTail(Source, Dest, Count);
  SecureWipe(block, sizeof block);
}

// A tail shorter than a block is XORed with E(F) in both directions; F = E(F) xor F.
void TCipher_Rijndael::SealTail(const uint8_t* Source, uint8_t* Dest, size_t Count) {
  // Count is 1 to 15 here, and the output is as long as the input: a 20-byte buffer is one chained
  // block plus a 4-byte tail.
  uint8_t block[kBlockSize];
  std::memcpy(block, FF.data(), kBlockSize);
  EncryptBlock(block);
  for (size_t i = 0; i < Count; ++i) Dest[i] = Source[i] ^ block[i];
  Xor16(FF.data(), block, FF.data());
  SecureWipe(block, sizeof block);
}

void TCipher_Rijndael::ResetFeedback() { FF = FV; }

std::array<uint8_t, 16> TCipher_Rijndael::RoundKey(int r) const {
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 4; ++i) kv::StoreBE32(out.data() + 4 * i, FEncKey[size_t(4 * r + i)]);
  return out;
}

}  // namespace kv::archive
