// The program block of Kelvorin: the single-instance check first, then the
// locations, the private folder, the settings read at start and the main
// window, then the message loop.
#pragma once

namespace kv::organizer {

inline constexpr char kAlreadyRunningMessage[] = "Wrenlow is already running";

// Runs the program; answers its exit code.
int RunKelvorin(int& Argc, char** Argv);

}  // namespace kv::organizer
