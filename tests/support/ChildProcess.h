// Runs a piece of a test in a forked child process, for behaviour that only
// another process can show (locks, commits seen from outside).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kv::test {

// Runs body in a child and answers its exit code: 254 when body threw, 255
// when the child died.
inline int InChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 254;
    try {
      rc = body();
    } catch (...) {
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace kv::test
