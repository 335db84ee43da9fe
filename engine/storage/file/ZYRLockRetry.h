// Retrying of non-blocking cross-process locks: every lock of a shared disk
// database is tried up to RetryCount times with a sleep of Delay milliseconds
// after each failed attempt. Waits are always bounded by RetryCount x Delay and
// never spin: a failed attempt is always followed by a sleep.
#pragma once

#include <cstdint>
#include <functional>

namespace kv::engine {

// The lock parameters of a database, copied from the session.
struct TZYRLockParams {
  int32_t RetryCount = 10;
  int32_t Delay = 500;  // milliseconds
};

// Milliseconds to sleep after failed attempt number Attempt (from 1).
int32_t GetRetryDelay(int32_t Delay, int32_t Attempt, int32_t RetryCount);

// Up to RetryCount calls of TryFunction until one answers true; false at once
// for a RetryCount of 0 or less.
bool RetryWithDelay(const TZYRLockParams& LockParams, const std::function<bool()>& TryFunction);

// The same loop; TryFunction receives the attempt number, counted from 1.
bool RetryTableLockWithDelay(const TZYRLockParams& LockParams,
                             const std::function<bool(int32_t)>& TryFunction);

}  // namespace kv::engine
