// Runs tools/dbfile_reader.py, the independent reader of database files, on
// a file the engine wrote, and groups its output lines by their first word.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PythonLines.h"

namespace kv::engine::testing {

using TReaderLines = std::vector<std::vector<std::string>>;

// Options: the reader's switches, as "--rows". Each line as its words after the first.
inline std::map<std::string, TReaderLines> RunDbFileReader(const std::string& File, const std::string& Options) {
  std::vector<std::string> args{File, "0"};
  std::istringstream words(Options);
  for (std::string w; words >> w;) args.push_back(w);
  const kv::test::PythonRun run = kv::test::RunPythonTool("dbfile_reader.py", args);
  EXPECT_EQ(run.Status, 0) << run.Output;
  std::map<std::string, TReaderLines> out;
  for (auto& [key, rest] : kv::test::LinesByFirstWord(run.Output)) out[key].push_back(rest);
  return out;
}

}  // namespace kv::engine::testing
