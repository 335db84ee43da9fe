#include "engine/base/crypto/RandomFill.h"

#include <unistd.h>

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
  uint8_t block[16];
  for (size_t at = 0; at < Size; at += 16) {
    crypto::AesEncryptBlock(FSchedule.Enc, FRounds, FCounter, block);
    StoreBE64(FCounter + 8, LoadBE64(FCounter + 8) + 1);
    --FBlocksLeft;
    std::memcpy(Buffer + at, block, Size - at < 16 ? Size - at : 16);
  }
  crypto::SecureWipe(block, sizeof block);
}

}  // namespace kv::engine
