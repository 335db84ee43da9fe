// Ends the process at a chosen write, size change or sync of any file, so a
// test running a workload in a child (ChildProcess.h) can interrupt it at
// every step and check what the next open finds; or, in one run, keeps
// what a kill at each step would leave (RecordCrashStates).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// What a kill after one event leaves: the files of the folder (copied into
// a folder of their own) and the units of work begun and ended by then.
struct TCrashState {
  int Event;  // 1-based
  int Begun, Ended;
  std::string Files;
};

namespace detail {
inline std::string gStateFolder, gStatesInto;  // the folder watched, the copies' folder
inline int gStateProgress = -1;                // the workload's progress descriptor
inline void CopyFiles(const std::string& From, const std::string& To) {
  namespace fs = std::filesystem;
  fs::create_directories(To);
  for (const auto& e : fs::directory_iterator(From))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(To) / e.path().filename());
}
inline void StateHook(const os::WriteEvent&) {
  ++gCrashEvents;
  CopyFiles(gStateFolder, gStatesInto + "/" + std::to_string(gCrashEvents));
  (void)!::write(gStateProgress, "k", 1);
}
}  // namespace detail

// Runs Workload once in a child and keeps, at each of its events, a copy of
// every file of Folder: exactly what a kill there would leave, since a
// killed process only stops and loses nothing the system already took. One
// run instead of one per kill. The workload writes 'b' before and 'e' after each unit of work to
// the descriptor it is given. Answers the states in order and, in Total,
// the run's events (-1 when it threw); in End, when given, the units begun
// and ended by the end of the run. Into must lie outside Folder.
inline std::vector<TCrashState> RecordCrashStates(const std::string& Folder, const std::string& Into,
                                                  const std::function<void(int Progress)>& Workload, int* Total,
                                                  TCrashState* End = nullptr) {
  int fds[2];
  *Total = -1;
  if (::pipe(fds) != 0) return {};
  const pid_t pid = StartChild([&] {
    ::close(fds[0]);
    detail::gStateFolder = Folder;
    detail::gStatesInto = Into;
    detail::gStateProgress = fds[1];
    gCrashEvents = 0;
    gCrashAt = 0;
    os::SetWriteHook(detail::StateHook);
    Workload(fds[1]);
    os::SetWriteHook(nullptr);
    (void)!::write(fds[1], "t", 1);
    (void)!::write(fds[1], &gCrashEvents, sizeof gCrashEvents);
    return 0;
  });
  ::close(fds[1]);
  std::vector<TCrashState> states;
  int begun = 0, ended = 0, event = 0;
  char ch;
  while (::read(fds[0], &ch, 1) == 1) {
    if (ch == 'b') ++begun;
    if (ch == 'e') ++ended;
    if (ch == 't' && ::read(fds[0], &event, sizeof event) == ssize_t(sizeof event)) *Total = event;
    if (ch == 'k') states.push_back({0, begun, ended, ""});
  }
  ::close(fds[0]);
  if (WaitChild(pid) != 0) *Total = -1;
  if (End) *End = {*Total, begun, ended, ""};
  if (int(states.size()) != *Total) *Total = -1;
  for (size_t i = 0; i < states.size(); ++i) {
    states[i].Event = int(i) + 1;
    states[i].Files = Into + "/" + std::to_string(i + 1);
  }
  return states;
}

// Puts Folder back as State found it. A file there keeps its inode and gets
// the copy's bytes: a journal names the database file it belongs to by its
// inode, and a file put there anew would be another file to it.
inline void RestoreCrashState(const TCrashState& State, const std::string& Folder) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(Folder))
    if (e.is_regular_file() && !fs::exists(fs::path(State.Files) / e.path().filename())) fs::remove(e.path());
  for (const auto& e : fs::directory_iterator(State.Files)) {
    const fs::path to = fs::path(Folder) / e.path().filename();
    if (!fs::exists(to)) {
      fs::copy_file(e.path(), to);
      continue;
    }
    const int in = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    char buffer[1 << 16];
    ssize_t n;
    while (in >= 0 && out >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0)
      if (::write(out, buffer, size_t(n)) != n) break;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
  }
}

}  // namespace kv::test
