/*
 * Calls a function until it answers true or the attempts run out, sleeping after each failure.
 * RetryWithDelay drops the attempt number and runs the same loop.
 */
#include "engine/storage/file/ZYRLockRetry.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kv::engine {

int32_t GetRetryDelay(int32_t Delay, int32_t Attempt, int32_t RetryCount) { return Delay; }

bool RetryTableLockWithDelay(const TZYRLockParams& LockParams,
                             const std::function<bool(int32_t)>& TryFunction) {
  for (int32_t attempt = 1; attempt <= LockParams.RetryCount; ++attempt) {
    if (TryFunction(attempt)) return true;
    // A negative delay counts as 0. The last failure is followed by a sleep too: RetryCount 3 and
    // Delay 500 sleep 1500 ms in total before false.
    int32_t ms = std::max(0, GetRetryDelay(LockParams.Delay, attempt, LockParams.RetryCount));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return false;
}

bool RetryWithDelay(const TZYRLockParams& LockParams, const std::function<bool()>& TryFunction) {
  return RetryTableLockWithDelay(LockParams, [&](int32_t) { return TryFunction(); });
}

}  // namespace kv::engine
