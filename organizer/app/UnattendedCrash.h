// The kill switch of a test run of the real program (KELVORIN_TEST_HOME
// set): KELVORIN_CRASH_AT=<n> ends the process with exit code 77 at the n-th
// file change (write, size change or sync) made while the main window
// closes, so a test can interrupt closing at every step; 0 only counts the
// changes, which the program then logs as "file changes <count>".
#pragma once

#include <QString>

namespace kv::organizer {

inline constexpr char kCrashAtVariable[] = "KELVORIN_CRASH_AT";
inline constexpr int kCrashExitCode = 77;

class TUnattendedCrash {
 public:
  // Reads the variable; nothing happens unless it is set and a number.
  TUnattendedCrash();
  bool Enabled() const { return FEnabled; }
  // Starts counting file changes (and ending at the chosen one).
  void Arm();
  // Stops counting; the changes seen since Arm.
  int Disarm();

 private:
  bool FEnabled = false;
};

}  // namespace kv::organizer
