// Byte layout shared by the internal files: the 12-byte header that opens the
// content of every "ZYSF" page chain, the owner ids of the catalogue files,
// and the session under which the engine changes its catalogue.
//
// Content position p of a chain lies in page (p + 12) div D at data offset
// (p + 12) mod D, D being the page data size.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/storage/file/ZYRDatabaseFormat.h"

namespace kv::engine {

// The session under which the engine creates and changes catalogue files
// outside any user session.
inline constexpr int32_t SystemSessionID = -2;

namespace ifformat {

constexpr char kSignature[4] = {'Z', 'Y', 'S', 'F'};
constexpr int kHeaderSize = 12;
constexpr int kOffSignature = 0;
constexpr int kOffSize = 4;       // i32 content size
constexpr int kOffReserved = 8;   // 4 bytes written 0

constexpr int32_t kOwnerSystemDirectory = -2;
constexpr int32_t kOwnerActiveSessions = -3;
constexpr int32_t kOwnerTableList = -4;

// The first page a cached file may start at; a locked file starts above it.
constexpr int32_t kSystemDirectoryPageNo = 3;

// The native code of a chain that contradicts itself (bad link, cycle, size
// that does not match the chain, foreign page type).
constexpr int32_t kDamagedChainCode = 10646;

inline void StoreHeader(uint8_t* at, int32_t Size) {
  std::memcpy(at + kOffSignature, kSignature, 4);
  StoreLE32(at + kOffSize, Size);
  std::memset(at + kOffReserved, 0, 4);
}

inline bool HasSignature(const uint8_t* at) { return std::memcmp(at, kSignature, 4) == 0; }

// Number of pages a content of Size bytes needs.
inline int64_t PagesFor(int64_t Size, int32_t DataSize) {
  return (Size + kHeaderSize + DataSize - 1) / DataSize;
}

}  // namespace ifformat
}  // namespace kv::engine
