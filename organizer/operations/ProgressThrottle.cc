/*
 * Limits reports by elapsed milliseconds on the steady clock, so changing the system time neither
 * stalls nor rushes them.
 */
#include "organizer/operations/ProgressThrottle.h"

namespace kv::organizer {

TProgressThrottle::TProgressThrottle(std::chrono::milliseconds Interval)
    : FClock([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }),
      FInterval(Interval.count()) {}

bool TProgressThrottle::Due() {
  const int64_t now = FClock();
  // At 50 ms, 49 after the last true answer is refused, 50 accepted.
  if (FStarted && now - FLast < FInterval) return false;
  FStarted = true;
  FLast = now;
  return true;
}

}  // namespace kv::organizer
