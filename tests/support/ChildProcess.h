// Runs a piece of a test in a forked child process, for behaviour that only
// another process can show (locks, commits seen from outside).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace kv::test {

// Starts body in a child running beside this process and answers its id;
// the child ends with body's answer, 254 when body threw.
inline pid_t StartChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 254;
    try {
      rc = body();
    } catch (...) {
    }
    ::_exit(rc);
  }
  return pid;
}

// Waits for a child of StartChild and answers its exit code, 255 when it died.
inline int WaitChild(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return 255;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Runs body in a child and answers its exit code: 254 when body threw, 255
// when the child died.
inline int InChild(const std::function<int()>& body) { return WaitChild(StartChild(body)); }

// A child process that serves commands over a pipe, for tests where another
// process must hold something while this one acts. A command is Size 32-bit
// integers and its answer one. Open runs once in the child and answers the
// handler of each command; when Open or a handler throws, the child ends
// and every later Ask answers -1. The child is killed when the object goes.
class ChildServer {
 public:
  using Handler = std::function<int32_t(const int32_t* Command)>;

  ChildServer(size_t Size, const std::function<Handler()>& Open) : FSize(Size) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      try {
        Handler serve = Open();
        std::vector<int32_t> command(Size);
        const ssize_t bytes = ssize_t(Size * sizeof(int32_t));
        while (::read(toChild[0], command.data(), size_t(bytes)) == bytes) {
          const int32_t answer = serve(command.data());
          if (::write(toParent[1], &answer, sizeof answer) != ssize_t(sizeof answer)) break;
        }
      } catch (...) {
      }
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    FOut = toChild[1];
    FIn = toParent[0];
  }
  ~ChildServer() {
    Kill();
    if (FOut >= 0) ::close(FOut);
    if (FIn >= 0) ::close(FIn);
  }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  // Sends the command (missing integers are 0) and waits for the answer;
  // -1 when the child is gone.
  int32_t Ask(std::initializer_list<int32_t> Command) {
    std::vector<int32_t> command(Command);
    command.resize(FSize);
    const ssize_t bytes = ssize_t(FSize * sizeof(int32_t));
    int32_t answer = -1;
    if (FPid <= 0 || ::write(FOut, command.data(), size_t(bytes)) != bytes ||
        ::read(FIn, &answer, sizeof answer) != ssize_t(sizeof answer))
      return -1;
    return answer;
  }
  void Kill() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
      FPid = -1;
    }
  }

 private:
  size_t FSize;    // integers per command
  pid_t FPid = -1;
  int FOut = -1;   // commands to the child
  int FIn = -1;    // answers from it
};

}  // namespace kv::test
