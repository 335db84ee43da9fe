// Runs tools/dbfile_reader.py, the independent reader of database files, on
// a file the engine wrote, and groups its output lines by their first word.
#pragma once

#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kv::engine::testing {

using TReaderLines = std::vector<std::vector<std::string>>;

// Options: the reader's switches, as "--rows". Each line as its words after the first.
inline std::map<std::string, TReaderLines> RunDbFileReader(const std::string& File, const std::string& Options) {
  const std::string cmd = "python3 " KV_SOURCE_DIR "/tools/dbfile_reader.py '" + File + "' 0 " + Options;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << text;
  std::map<std::string, TReaderLines> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    out[key].push_back({std::istream_iterator<std::string>(words), {}});
  }
  return out;
}

}  // namespace kv::engine::testing
