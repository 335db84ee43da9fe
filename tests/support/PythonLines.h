// Runs a Python 3 script (its source given) and answers the lines it prints,
// for tests that compare the engine with Python's sqlite3 module.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kv::test {

inline std::vector<std::string> RunPythonLines(const std::string& Source) {
  TempDir dir;
  const std::string script = dir.File("script.py");
  std::ofstream(script) << Source;
  std::vector<std::string> lines;
  FILE* p = ::popen(("python3 " + script).c_str(), "r");
  if (p == nullptr) return lines;
  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, p) != nullptr) {
    line += chunk;
    if (line.back() != '\n') continue;  // a line longer than the chunk goes on
    line.pop_back();
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  ::pclose(p);
  return lines;
}

}  // namespace kv::test
