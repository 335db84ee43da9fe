// Helpers of the archive tests: a temporary folder per test, whole-file reads
// and writes, byte patterns and the message of an archive error.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/KBXException.h"
#include "tests/support/TempDir.h"

namespace kv::archive::test {

using kv::test::TempDir;

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return v;
}

// The message of the archive exception f raises, or "" when it raises none.
inline std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKBXException& e) {
    return e.what();
  }
  return "";
}

}  // namespace kv::archive::test
