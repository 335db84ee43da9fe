// Byte layout of a B-tree node page. Index pages have no 40-byte page
// header: a node uses the whole page buffer from byte 0.
//
//   offset size field
//   0      1    root flag (1 on the root page)
//   1      1    leaf flag (1 on a leaf, 0 on an inner node)
//   2      4    prior page on the same level, -1 none (i32)
//   6      4    next page on the same level, -1 none (i32)
//   10     1    format byte, 1 (written, never read)
//   11     1    entry extension flag: entries 6 bytes longer (written 0)
//   12     2    key size (u16)
//   14     2    entry count (u16)
//   16     2    extra header size before the first entry (u16, written 0)
//
// Entries follow without gaps: the key, then on a leaf the 6-byte record
// identifier, on a node the i32 page number of the child. All integers are
// little-endian.
#pragma once

#include <cstdint>

namespace kv::engine::btree {

constexpr int32_t kRootFlagOffset = 0;
constexpr int32_t kLeafFlagOffset = 1;
constexpr int32_t kPriorOffset = 2;
constexpr int32_t kNextOffset = 6;
constexpr int32_t kFormatOffset = 10;
constexpr int32_t kExtensionOffset = 11;
constexpr int32_t kKeySizeOffset = 12;
constexpr int32_t kCountOffset = 14;
constexpr int32_t kExtraOffset = 16;
constexpr int32_t kHeaderSize = 18;

constexpr int32_t kLeafReferenceSize = 6;   // a record identifier
constexpr int32_t kNodeReferenceSize = 4;   // a child page number
constexpr int32_t kExtensionSize = 6;       // added to every entry when the extension flag is set
constexpr int32_t kMaxPathDepth = 32;
// A leaf must hold at least this many entries, so that a split of an
// over-full page always leaves two pages that fit.
constexpr int32_t kMinEntriesPerPage = 4;

}  // namespace kv::engine::btree
