// Small archives for the organizer's tests: stored files of known bytes, and
// their contents read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/Parcelon.h"

namespace kv::organizer::testing {

// Bytes that do not repeat within a file and differ between seeds.
inline std::vector<uint8_t> Bytes(size_t Size, uint32_t Seed) {
  std::vector<uint8_t> out(Size);
  uint32_t x = Seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return out;
}

inline void Put(archive::TParcelon& A, const std::string& Name, const std::vector<uint8_t>& Data) {
  const int32_t h = A.FileOpen(Name, archive::TParcelon::kModeCreate);
  ASSERT_GE(h, 0) << Name;
  ASSERT_EQ(A.FileWrite(h, Data.data(), int32_t(Data.size())), int32_t(Data.size()));
  A.FileClose(h);
}

inline std::vector<uint8_t> Get(archive::TParcelon& A, const std::string& Name) {
  const int32_t h = A.FileOpen(Name, archive::TParcelon::kModeReadOnly);
  if (h < 0) return {};
  std::vector<uint8_t> out(size_t(A.FileGetSize(h)));
  A.FileRead(h, out.data(), int32_t(out.size()));
  A.FileClose(h);
  return out;
}

// Names of every live directory entry, temporary ones included.
inline std::vector<std::string> EntryNames(archive::TParcelon& A) {
  std::vector<std::string> names;
  for (int32_t s = 0; s < A.Directory().SlotCount(); ++s)
    if (const auto& e = A.Directory().ReadItem(s); !e.Deleted) names.push_back(e.Name);
  return names;
}

inline std::vector<uint8_t> ReadHostFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace kv::organizer::testing
