// Ends the process at a chosen write, size change or sync of any file, so a
// test running a workload in a child (ChildProcess.h) can interrupt it at
// every step and check what the next open finds.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/os/WriteHook.h"
#include "tests/support/ChildProcess.h"

namespace kv::test {

constexpr int kCrashedExitCode = 77;  // the child's exit code when the hook ended it

inline int gCrashEvents = 0;  // events seen since ArmCrash
inline int gCrashAt = 0;      // the event that ends the process, 0 for none

inline void CrashHook(const os::WriteEvent&) {
  if (++gCrashEvents == gCrashAt) ::_exit(kCrashedExitCode);
}

// Counts events from now on and ends the process at event At (0: never).
inline void ArmCrash(int At) {
  gCrashEvents = 0;
  gCrashAt = At;
  os::SetWriteHook(CrashHook);
}

// Stops counting and answers the events seen.
inline int DisarmCrash() {
  os::SetWriteHook(nullptr);
  return gCrashEvents;
}

// Runs Workload in a child that ends at event KillAt (0: never). The
// workload writes 'b' before and 'e' after each unit of work to the
// descriptor it is given; Begun and Ended count them. Answers the child's
// exit code: kCrashedExitCode when the hook ended it, and for a dry run
// (KillAt 0) the events it saw, at most 250 (254: the workload threw).
inline int RunCrashChild(int KillAt, const std::function<void(int Progress)>& Workload, int* Begun, int* Ended) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const int rc = InChild([&] {
    ::close(fds[0]);
    ArmCrash(KillAt);
    Workload(fds[1]);
    const int events = DisarmCrash();
    return KillAt == 0 ? std::min(events, 250) : 0;
  });
  ::close(fds[1]);
  *Begun = *Ended = 0;
  char ch;
  while (::read(fds[0], &ch, 1) == 1) ++*(ch == 'b' ? Begun : Ended);
  ::close(fds[0]);
  return rc;
}

}  // namespace kv::test
