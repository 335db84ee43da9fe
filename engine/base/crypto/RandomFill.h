// TRandomFill: unpredictable bytes for filling the unused room of enciphered
// pages, fast enough to fill every new page. An AES-128 counter-mode stream
// whose key and start come from the operating system; it draws a new key
// after 2^32 blocks and in a child process after fork, so two processes never
// share a stream. Keys and key-check blocks still come straight from the
// operating system (FillRandomBuffer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/crypto/Aes.h"

namespace kv::engine {

class TRandomFill {
 public:
  TRandomFill() = default;
  ~TRandomFill();
  TRandomFill(const TRandomFill&) = delete;
  TRandomFill& operator=(const TRandomFill&) = delete;

  void Fill(uint8_t* Buffer, size_t Size);

 private:
  void Reseed();

  crypto::AesSchedule FSchedule{};  // of the current key
  int FRounds = 0;                  // 0 until seeded
  uint8_t FCounter[16] = {};        // the next block's counter, big-endian in its last 8 bytes
  uint64_t FBlocksLeft = 0;         // before the next key
  uint64_t FForkGeneration = 0;     // forks seen when it was drawn
};

}  // namespace kv::engine
