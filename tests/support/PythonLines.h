// Runs Python 3: a script given as source (tests that compare the engine with
// Python's own modules) or one of the independent readers in tools/ (written
// from the byte tables, sharing no code with the engine), and answers what it
// printed.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kv::test {

struct PythonRun {
  int Status = -1;     // pclose's status: 0 when the script ended well
  std::string Output;  // everything it printed
};

// Runs "python3 Script Args..."; each argument is one word, quoted for the shell.
inline PythonRun RunPython(const std::string& Script, const std::vector<std::string>& Args = {}) {
  auto quoted = [](const std::string& Word) {
    std::string q = "'";
    for (char c : Word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string command = "python3 " + quoted(Script);
  for (const std::string& a : Args) command += " " + quoted(a);
  PythonRun run;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return run;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, p)) run.Output.append(chunk, n);
  run.Status = ::pclose(p);
  return run;
}

// A reader of tools/ by its file name, as "dbfile_reader.py".
inline PythonRun RunPythonTool(const std::string& Tool, const std::vector<std::string>& Args) {
  return RunPython(std::string(KV_SOURCE_DIR "/tools/") + Tool, Args);
}

// The printed lines, without their line ends.
inline std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The printed lines by their first word, each as its remaining words.
inline std::multimap<std::string, std::vector<std::string>> LinesByFirstWord(const std::string& Text) {
  std::multimap<std::string, std::vector<std::string>> out;
  for (const std::string& line : Lines(Text)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    out.emplace(key, std::vector<std::string>{std::istream_iterator<std::string>(words), {}});
  }
  return out;
}

inline std::vector<std::string> RunPythonLines(const std::string& Source) {
  TempDir dir;
  const std::string script = dir.File("script.py");
  std::ofstream(script) << Source;
  return Lines(RunPython(script).Output);
}

}  // namespace kv::test
