// A whole file read into a string or written from one (no text translation).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace kv::test {

// The file's bytes; empty when it cannot be read.
inline std::string ReadFileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's bytes with Bytes.
inline void WriteFileBytes(const std::string& Name, const std::string& Bytes) {
  std::ofstream(Name, std::ios::binary | std::ios::trunc) << Bytes;
}

}  // namespace kv::test
