// TProgressThrottle: says when a progress callback may let the message loop
// run, at most once per interval, so an operation that reports thousands of
// times a second spends its time on work, not on repainting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace kv::organizer {

class TProgressThrottle {
 public:
  using TClock = std::function<int64_t()>;  // milliseconds, never going back

  explicit TProgressThrottle(std::chrono::milliseconds Interval = std::chrono::milliseconds(50));

  void SetInterval(std::chrono::milliseconds Interval) { FInterval = Interval.count(); }
  // Tests put a clock of their own in place of the steady clock.
  void SetClock(TClock Clock) { FClock = std::move(Clock); }
  // The next Due() is true: an operation's first report is shown at once.
  void Restart() { FStarted = false; }
  // True when the interval has passed since the last true answer.
  bool Due();

 private:
  TClock FClock;
  int64_t FInterval;    // milliseconds
  int64_t FLast = 0;    // clock at the last true answer
  bool FStarted = false;
};

}  // namespace kv::organizer
