// Helpers shared by the storage tests: a scratch folder per test, a child
// process runner, the expected engine error, and a small page cipher double.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRPageCipher.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::testing {

// The session of the tests that need one session only.
inline constexpr int32_t kSession = 1;

using ScratchDir = kv::test::TempDir;

using kv::test::InChild;
using kv::test::NativeErrorOf;

// Adds a key stream that depends on the position inside each call's buffer,
// so that (like the real ciphers) a range deciphers only with the start and
// length it was enciphered with, and enciphering twice is not undone by one
// deciphering.
class TAddCipherDouble : public TZYRPageCipher {
 public:
  explicit TAddCipherDouble(uint8_t Key, uint8_t Algorithm = 1) : FKey(Key), FAlgorithm(Algorithm) {}
  uint8_t GetCryptoAlgorithm() const override { return FAlgorithm; }
  void SetAlgorithmAndMode(uint8_t Algorithm, uint8_t Mode) override {
    FAlgorithm = Algorithm;
    FMode = Mode;
  }
  void EncryptPage(int32_t, uint8_t* b, size_t n) override {
    ++Encrypts;
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(b[i] + Stream(i));
  }
  void DecryptPage(int32_t, uint8_t* b, size_t n) override {
    ++Decrypts;
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(b[i] - Stream(i));
  }
  void FillRandom(uint8_t* b, size_t n) override {
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0xA5 ^ (i * 31));
  }
  void CreateKeyCheckBlock(uint8_t* block) override {
    block[260] = FAlgorithm;
    uint32_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += (i + 1) * (block[i] = uint8_t(i * 7 + 3));
    EncryptPage(-1, block, 256);
    block[256] = uint8_t(sum);
    block[257] = uint8_t(sum >> 8);
    block[261] = FMode;
    block[262] = 1;
  }
  bool VerifyKeyCheckBlock(const uint8_t* block) override {
    uint8_t copy[256];
    for (int i = 0; i < 256; ++i) copy[i] = uint8_t(block[i] - Stream(i));
    uint32_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += (i + 1) * copy[i];
    return block[256] == uint8_t(sum) && block[257] == uint8_t(sum >> 8);
  }

  int Encrypts = 0;
  int Decrypts = 0;

 private:
  uint8_t Stream(size_t i) const { return uint8_t(FKey + i * 13); }
  uint8_t FKey;
  uint8_t FAlgorithm;
  uint8_t FMode = 1;
};

}  // namespace kv::engine::testing
