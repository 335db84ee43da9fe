// A record identifier: the page that holds a row (or a string or BLOB item)
// and the item's number on that page. Stored as 6 little-endian bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/Endian.h"

namespace kv::engine {

struct TZYRRecordID {
  int32_t PageNo = 0;   // -1: none
  uint16_t ItemNo = 0;

  static constexpr int StoredSize = 6;

  friend bool operator==(const TZYRRecordID&, const TZYRRecordID&) = default;

  void Store(uint8_t* At) const {
    StoreLE32(At, static_cast<uint32_t>(PageNo));
    StoreLE16(At + 4, ItemNo);
  }
  static TZYRRecordID Load(const uint8_t* At) { return {LoadLE32s(At), LoadLE16(At + 4)}; }
  // The 6 stored bytes read as one little-endian number: item number above page number.
  uint64_t AsInt64() const { return static_cast<uint64_t>(ItemNo) << 32 | static_cast<uint32_t>(PageNo); }
};

}  // namespace kv::engine
