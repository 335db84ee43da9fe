#include "engine/base/crypto/RandomFill.h"

#include <pthread.h>

#include <atomic>

#include <cstring>

#include "common/crypto/Bytes.h"
#include "platform/os/RandomBytes.h"

namespace kv::engine {

namespace {
// Raised in every child a fork makes, so a stream notices it changed process
// without asking the kernel for its id on every fill.
std::atomic<uint64_t> gForkGeneration{0};
}  // namespace

TRandomFill::~TRandomFill() {
  crypto::SecureWipe(&FSchedule, sizeof FSchedule);
  crypto::SecureWipe(FCounter, sizeof FCounter);
}

void TRandomFill::Reseed() {
  // Registered before the first stream is keyed, so no fork is missed.
  static const int forkHandler =
      ::pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1, std::memory_order_relaxed); });
  (void)forkHandler;
  uint8_t key[16];
  os::RandomBytes(key, sizeof key);
  os::RandomBytes(FCounter, sizeof FCounter);
  FRounds = crypto::AesSetKey(key, sizeof key, FSchedule);
  crypto::SecureWipe(key, sizeof key);
  FBlocksLeft = uint64_t{1} << 32;
  FForkGeneration = gForkGeneration.load(std::memory_order_relaxed);
}

void TRandomFill::Fill(uint8_t* Buffer, size_t Size) {
  if (FRounds == 0 || FBlocksLeft < Size / 16 + 1 ||
      FForkGeneration != gForkGeneration.load(std::memory_order_relaxed))
    Reseed();
  FBlocksLeft -= (Size + 15) / 16;
  crypto::AesCtrKeystream(FSchedule.Enc, FRounds, FCounter, Buffer, Size);
}

}  // namespace kv::engine
