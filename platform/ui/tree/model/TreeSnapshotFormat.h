// Byte layout of the tree snapshot stream (little-endian throughout):
//
//   snapshot   = count:int32  block[count]              (top-level items)
//   block      = S:int32  record[S]  identifier[L1]  typename[L2]  block[children]
//
// The node-info record is 294 bytes in full; a writer stores only its first
// S = 39 + n bytes, n being the caption's byte length (at most 255). Bytes no
// field covers are zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::ui::tree::snapshot {

inline constexpr size_t kRecordFixed = 39;       // the record before the caption
inline constexpr size_t kMaxCaption = 255;       // caption bytes a record holds
inline constexpr size_t kRecordFull = kRecordFixed + kMaxCaption;  // 294

// Offsets within the record.
inline constexpr size_t kImageIndex = 0;
inline constexpr size_t kSelectedIndex = 4;
inline constexpr size_t kStateIndex = 8;
inline constexpr size_t kOverlayIndex = 12;
inline constexpr size_t kCheckType = 16;
inline constexpr size_t kCheckState = 17;        // bit 0 checked, bit 1 grayed
inline constexpr size_t kExpanded = 18;          // 19..21 zero
inline constexpr size_t kData = 22;
inline constexpr size_t kIdentifierLength = 26;  // L1
inline constexpr size_t kTypeNameLength = 30;    // L2
inline constexpr size_t kChildCount = 34;
inline constexpr size_t kCaptionLength = 38;     // n
inline constexpr size_t kCaption = 39;

// The smallest block a reader can meet: its size field alone (S <= 0).
inline constexpr size_t kMinBlock = 4;

}  // namespace kv::ui::tree::snapshot
