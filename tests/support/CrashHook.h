// Ends the process at a chosen write, size change or sync of any file, so a
// test running a workload in a child (ChildProcess.h) can interrupt it at
// every step and check what the next open finds.
#pragma once

#include <unistd.h>

#include "platform/os/WriteHook.h"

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

}  // namespace kv::test
