// Byte layout of a rollback journal ("<database file>-journal"), read in one
// place. All integers little-endian.
//
//   0   8  magic "KVJRNL01"; all zero when the journal holds no commit
//   8   4  salt: a number new for every commit, part of every record's checksum
//  12   4  record count
//  16   4  identity of the database file the commit was made for: CRC-32 of
//          its device and inode numbers (two u64), never 0; 0 in a journal
//          written before it was recorded
//  20   4  reserved, 0
//  24   4  CRC-32 of bytes 0..23
//  28   4  reserved, 0
//  32      records, one after the other:
//            0  8  offset of the bytes in the database file (absolute)
//            8  4  length L
//           12  4  CRC-32 of the salt, bytes 0..11 of the record and the L bytes
//           16  L  the bytes as they were before the commit
//
// A record whose checksum fails ends the journal: it (and whatever follows)
// was never completely written, and the database was not touched before the
// journal was complete, so the records before it are all that count.
//
// The last record may name, instead of bytes, the pages the commit's
// session allocated (offset kPagesRecordOffset, L = 4 x count, the page
// numbers as 32-bit integers). Nothing committed refers to them, so a
// rollback by another process gives them back to the free-space maps; the
// writer's own rollback leaves them to its session. A reader that does not
// know the record stops at it, having put back every byte before it.
//
// The first record always holds the database header with its reserved length
// (at the database's base offset), which ties a journal to its database: a
// commit changes only the state counter (by one) and the page count there.
#pragma once

#include <cstdint>

namespace kv::engine::journalformat {

constexpr char kMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '1'};
constexpr int kHeaderSize = 32;
constexpr int kOffMagic = 0;
constexpr int kOffSalt = 8;
constexpr int kOffRecordCount = 12;
constexpr int kOffIdentity = 16;
constexpr int kOffHeaderCrc = 24;
constexpr int kHeaderCrcSpan = 24;

constexpr int kRecordHeaderSize = 16;
constexpr int kRecOffOffset = 0;
constexpr int kRecOffLength = 8;
constexpr int kRecOffCrc = 12;

// A journal never describes more than this in one record: whole pages and the
// database header are far below it, so a larger length is damage.
constexpr uint32_t kMaxRecordLength = 16u << 20;

// The offset of the record that lists the commit's own new pages.
constexpr uint64_t kPagesRecordOffset = ~uint64_t{0};

constexpr const char* kFileSuffix = "-journal";

}  // namespace kv::engine::journalformat
