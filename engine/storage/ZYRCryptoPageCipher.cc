/*
 * Forwards page encryption, decryption and key check blocks to the engine's buffer routines, all
 * working from the one crypto info held in FInfo. Page numbers are ignored, so only that info and
 * the bytes passed in reach the routines. Buffer sizes pass through CheckedSize first, since those
 * routines take 32-bit lengths.
 */
#include "engine/storage/ZYRCryptoPageCipher.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

namespace {
int32_t CheckedSize(size_t Size) {
  // The limit itself passes: 2147483647 bytes are accepted, one more raises 10704 before any byte
  // is touched.
  if (Size > size_t(INT32_MAX))
    throw EZYRException::CreateFmt(10704, "Error - buffer of %u bytes too large to encipher", uint64_t(Size));
  return int32_t(Size);
}
}  // namespace

TZYRCryptoPageCipher::~TZYRCryptoPageCipher() {
  // The password wipes itself; the raw key and IV are ours to clear.
  volatile uint8_t* key = FInfo.Key;
  // Writing through a volatile pointer keeps the compiler from dropping these stores as dead just
  // before the object ends.
  for (size_t i = 0; i < sizeof FInfo.Key; ++i) key[i] = 0;
  volatile uint8_t* iv = FInfo.InitVector;
  for (size_t i = 0; i < sizeof FInfo.InitVector; ++i) iv[i] = 0;
  FInfo.KeySize = 0;
}

void TZYRCryptoPageCipher::SetAlgorithmAndMode(uint8_t Algorithm, uint8_t Mode) {
  FInfo.CryptoAlgorithm = Algorithm;
  // Without an algorithm the mode is forced to 0, whatever was passed; key and IV stay as they
  // are.
  FInfo.CryptoMode = Algorithm == craNone ? 0 : Mode;
}

void TZYRCryptoPageCipher::EncryptPage(int32_t, uint8_t* Buffer, size_t Size) {
  EncryptBuffer(FInfo, Buffer, CheckedSize(Size));
}

void TZYRCryptoPageCipher::EncryptPages(const int32_t*, const uint8_t* const* Sources, uint8_t* const* Dests,
                                        size_t Size, size_t Count) {
  const int32_t size = CheckedSize(Size);
  // In groups, so that the count stays small whatever the caller passes.
  constexpr size_t kGroup = 64;
  // A Count of 150 goes out as 64, 64 and 22 pages; 0 makes no call.
  for (size_t at = 0; at < Count; at += kGroup)
    EncryptBuffers(FInfo, Sources + at, Dests + at, size, int32_t(std::min(kGroup, Count - at)));
}

void TZYRCryptoPageCipher::DecryptPage(int32_t, uint8_t* Buffer, size_t Size) {
  DecryptBuffer(FInfo, Buffer, CheckedSize(Size));
}

void TZYRCryptoPageCipher::FillRandom(uint8_t* Buffer, size_t Size) {
  FFill.Fill(Buffer, size_t(CheckedSize(Size)));
}

void TZYRCryptoPageCipher::CreateKeyCheckBlock(uint8_t* Block) {
  ::kv::engine::CreateKeyCheckBlock(FInfo, Block);
}

bool TZYRCryptoPageCipher::VerifyKeyCheckBlock(const uint8_t* Block) {
  return ::kv::engine::VerifyKeyCheckBlock(Block, FInfo);
}

}  // namespace kv::engine
