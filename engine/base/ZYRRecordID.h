// A record identifier: the page that holds a row (or a string or BLOB item)
// and the item's number on that page. Stored as 6 little-endian bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace kv::engine {

struct TZYRRecordID {
  int32_t PageNo = 0;   // -1: none
  uint16_t ItemNo = 0;

  static constexpr int StoredSize = 6;

  friend bool operator==(const TZYRRecordID&, const TZYRRecordID&) = default;

  void Store(uint8_t* At) const {
    uint32_t page = static_cast<uint32_t>(PageNo);
    for (int i = 0; i < 4; ++i) At[i] = static_cast<uint8_t>(page >> (8 * i));
    At[4] = static_cast<uint8_t>(ItemNo);
    At[5] = static_cast<uint8_t>(ItemNo >> 8);
  }
  static TZYRRecordID Load(const uint8_t* At) {
    uint32_t page = At[0] | At[1] << 8 | At[2] << 16 | static_cast<uint32_t>(At[3]) << 24;
    return {static_cast<int32_t>(page), static_cast<uint16_t>(At[4] | At[5] << 8)};
  }
  // The 6 stored bytes read as one little-endian number: item number above page number.
  uint64_t AsInt64() const { return static_cast<uint64_t>(ItemNo) << 32 | static_cast<uint32_t>(PageNo); }
};

}  // namespace kv::engine
