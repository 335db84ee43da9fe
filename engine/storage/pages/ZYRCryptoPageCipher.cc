#include "engine/storage/pages/ZYRCryptoPageCipher.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

namespace {
int32_t CheckedSize(size_t Size) {
  if (Size > size_t(INT32_MAX))
    throw EZYRException::CreateFmt(10704, "Error - buffer of %u bytes too large to encipher", uint64_t(Size));
  return int32_t(Size);
}
}  // namespace

TZYRCryptoPageCipher::~TZYRCryptoPageCipher() {
  // The password wipes itself; the raw key and IV are ours to clear.
  volatile uint8_t* key = FInfo.Key;
  for (size_t i = 0; i < sizeof FInfo.Key; ++i) key[i] = 0;
  volatile uint8_t* iv = FInfo.InitVector;
  for (size_t i = 0; i < sizeof FInfo.InitVector; ++i) iv[i] = 0;
  FInfo.KeySize = 0;
}

TZYRBufferCipher& TZYRCryptoPageCipher::Keyed() {
  if (!FKeyed) FKeyed.emplace(FInfo);
  return *FKeyed;
}

void TZYRCryptoPageCipher::SetAlgorithmAndMode(uint8_t Algorithm, uint8_t Mode) {
  std::lock_guard guard(FLock);
  FKeyed.reset();
  FInfo.CryptoAlgorithm = Algorithm;
  FInfo.CryptoMode = Algorithm == craNone ? 0 : Mode;
}

void TZYRCryptoPageCipher::EncryptPage(int32_t, uint8_t* Buffer, size_t Size) {
  const int32_t size = CheckedSize(Size);
  std::lock_guard guard(FLock);
  Keyed().Encrypt(Buffer, size);
}

void TZYRCryptoPageCipher::EncryptPages(const int32_t*, const uint8_t* const* Sources, uint8_t* const* Dests,
                                        size_t Size, size_t Count) {
  const int32_t size = CheckedSize(Size);
  std::lock_guard guard(FLock);
  TZYRBufferCipher& keyed = Keyed();
  // Pages side by side in one buffer lie a multiple of 4 KiB apart, so the
  // chains' stores all fall into one set of the CPU's first-level cache and
  // evict each other. Groups are enciphered into slots a little further
  // apart and copied into place, which costs far less.
  constexpr size_t kGroup = 16;
  const size_t stride = (Size + 63) / 64 * 64 + 64;
  if (FScratch.size() < kGroup * stride) FScratch.resize(kGroup * stride);
  uint8_t* slots[kGroup];
  for (size_t i = 0; i < kGroup; ++i) slots[i] = FScratch.data() + i * stride;
  for (size_t at = 0; at < Count; at += kGroup) {
    const size_t n = std::min(kGroup, Count - at);
    keyed.EncryptMany(Sources + at, slots, size, int32_t(n));
    for (size_t i = 0; i < n; ++i) std::memcpy(Dests[at + i], slots[i], Size);
  }
}

void TZYRCryptoPageCipher::DecryptPage(int32_t, uint8_t* Buffer, size_t Size) {
  const int32_t size = CheckedSize(Size);
  std::lock_guard guard(FLock);
  Keyed().Decrypt(Buffer, size);
}

void TZYRCryptoPageCipher::FillRandom(uint8_t* Buffer, size_t Size) {
  std::lock_guard guard(FLock);
  FFill.Fill(Buffer, size_t(CheckedSize(Size)));
}

void TZYRCryptoPageCipher::CreateKeyCheckBlock(uint8_t* Block) {
  ::kv::engine::CreateKeyCheckBlock(FInfo, Block);
}

bool TZYRCryptoPageCipher::VerifyKeyCheckBlock(const uint8_t* Block) {
  return ::kv::engine::VerifyKeyCheckBlock(Block, FInfo);
}

}  // namespace kv::engine
