// Stored files of the archive tests: the opening modes, and storing a file
// or reading it back through the archive's API.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/Parcelon.h"

namespace kv::archive::test {

constexpr uint16_t kCreate = TParcelon::kModeCreate;  // the page file's creating mode too
constexpr uint16_t kRW = TParcelon::kModeReadWrite;
constexpr size_t kPartHeader = 280;  // bytes before page 0 in the first part file

// Stores Data under Name through the API.
inline void PutFile(TParcelon& Archive, const std::string& Name, const std::vector<uint8_t>& Data,
                    const std::string& Password = {}) {
  const int32_t h = Archive.FileOpen(Name, kCreate, Password);
  ASSERT_GE(h, 0) << Name;
  ASSERT_EQ(Archive.FileWrite(h, Data.data(), int32_t(Data.size())), int32_t(Data.size())) << Name;
  Archive.FileClose(h);
}

// The stored bytes of Name as read through the API (no decoding), or
// Missing when it does not open.
inline std::vector<uint8_t> StoredOr(TParcelon& Archive, const std::string& Name, const std::string& Password,
                                     std::vector<uint8_t> Missing) {
  const int32_t h = Archive.FileOpen(Name, 0, Password);
  if (h < 0) return Missing;
  std::vector<uint8_t> out(size_t(Archive.FileGetSize(h)));
  Archive.FileRead(h, out.data(), int32_t(out.size()));
  Archive.FileClose(h);
  return out;
}

// The stored bytes of Name; empty when it does not open.
inline std::vector<uint8_t> GetFile(TParcelon& Archive, const std::string& Name) {
  return StoredOr(Archive, Name, {}, {});
}

// The stored bytes of Name, or the single byte 0xEE (no file holds it alone
// in these tests) when it does not open.
inline std::vector<uint8_t> Get(TParcelon& Archive, const std::string& Name, const std::string& Password = {}) {
  return StoredOr(Archive, Name, Password, {0xEE});
}

// The stored bytes of Name whatever the handle: an unopened file reads as empty.
inline std::vector<uint8_t> Raw(TParcelon& Archive, const std::string& Name, const std::string& Password = {}) {
  const int32_t h = Archive.FileOpen(Name, 0, Password);
  std::vector<uint8_t> out(size_t(std::max<int64_t>(Archive.FileGetSize(h), 0)));
  Archive.FileRead(h, out.data(), int32_t(out.size()));
  Archive.FileClose(h);
  return out;
}

}  // namespace kv::archive::test
