// Runs a shell command for a test and answers what it printed, for tests
// that check the engine's files with an outside program.
#pragma once

#include <cstdio>
#include <string>

namespace kv::test {

// The command's standard output; ExitStatus receives pclose's status (0: success).
inline std::string CommandOutput(const std::string& Command, int& ExitStatus) {
  std::string text;
  FILE* p = ::popen(Command.c_str(), "r");
  if (p == nullptr) {
    ExitStatus = -1;
    return text;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  ExitStatus = ::pclose(p);
  return text;
}

}  // namespace kv::test
