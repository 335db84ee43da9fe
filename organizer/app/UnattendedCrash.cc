#include "organizer/app/UnattendedCrash.h"

#include <unistd.h>

#include <atomic>

#include "platform/os/WriteHook.h"

namespace kv::organizer {

namespace {

std::atomic<int> gSeen{0};  // changes since Arm
int gAt = 0;                // the change that ends the process; 0 for none

void Count(const os::WriteEvent&) {
  if (++gSeen == gAt) ::_exit(kCrashExitCode);
}

}  // namespace

TUnattendedCrash::TUnattendedCrash() {
  bool Ok = false;
  gAt = qEnvironmentVariable(kCrashAtVariable).toInt(&Ok);
  FEnabled = Ok && gAt >= 0;
}

void TUnattendedCrash::Arm() {
  if (!FEnabled) return;
  gSeen = 0;
  os::SetWriteHook(Count);
}

int TUnattendedCrash::Disarm() {
  if (!FEnabled) return 0;
  os::SetWriteHook(nullptr);
  return gSeen;
}

}  // namespace kv::organizer
