#include "engine/base/crypto/RandomFill.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/Endian.h"
#include "common/crypto/Bytes.h"
#include "platform/os/RandomBytes.h"

namespace kv::engine {

TRandomFill::~TRandomFill() {
  crypto::SecureWipe(&FSchedule, sizeof FSchedule);
  crypto::SecureWipe(FCounter, sizeof FCounter);
}

void TRandomFill::Reseed() {
  uint8_t key[16];
  os::RandomBytes(key, sizeof key);
  os::RandomBytes(FCounter, sizeof FCounter);
  FRounds = crypto::AesSetKey(key, sizeof key, FSchedule);
  crypto::SecureWipe(key, sizeof key);
  FBlocksLeft = uint64_t{1} << 32;
  FPid = ::getpid();
}

void TRandomFill::Fill(uint8_t* Buffer, size_t Size) {
  if (FRounds == 0 || FBlocksLeft < Size / 16 + 1 || ::getpid() != FPid) Reseed();
  // Counter blocks are laid out a batch at a time and enciphered side by side.
  constexpr size_t kBatch = 64;
  uint8_t blocks[kBatch * 16];
  for (size_t at = 0; at < Size;) {
    const size_t want = std::min(kBatch, (Size - at + 15) / 16);
    for (size_t i = 0; i < want; ++i) {
      std::memcpy(blocks + i * 16, FCounter, 16);
      StoreBE64(FCounter + 8, LoadBE64(FCounter + 8) + 1);
    }
    FBlocksLeft -= want;
    crypto::AesEncryptBlocks(FSchedule.Enc, FRounds, blocks, blocks, want);
    const size_t n = std::min(want * 16, Size - at);
    std::memcpy(Buffer + at, blocks, n);
    at += n;
  }
  crypto::SecureWipe(blocks, sizeof blocks);
}

}  // namespace kv::engine
