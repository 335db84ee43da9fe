// Byte layout of a memory table stream ("ZYS1"), little-endian, from the
// position where saving began:
//
//   0   4  signature "ZYS1"
//   4   8  f64 format version (4.06 written; 1.020001 .. 4.0601 read)
//  12   8  i64 record count
//  20   8  i64 uncompressed body size (compressed body only)
//  28   8  reserved
//  36   4  i32 compressed body size (compressed body only; else the caller's value)
//  40   1  compression algorithm: 0 none, 1 zlib, 2 bzip2, 3 PPM
//  41   1  compression mode (level)
//  42   1  n: table name length
//  43   n  table name
//  43+n 8  i64 the database's object-id sequence value at saving
//  51+n    body (or its compressed form)
//
// Body: sequences, field definitions, constraint definitions, index
// definitions with the memory page store, then, with records, the record
// manager's fields (i32 slot count, u8 no-deletions flag, i32 first and i32
// last live slot, ceil(slot count / 8) bytes of deletion bitmap) and every
// live record in slot order: the record buffer, whose non-null BLOB fields
// hold in their first 8 bytes the i64 position of their stored BLOB, each
// stored BLOB following its record in field order as a 20-byte descriptor
// (i32 block count, i64 uncompressed size, i64 stored size) and the stored
// bytes.
//
// BLOB positions count from the start of the table stream for a plain
// body and from the start of the decompressed body for a compressed one,
// so a stream reads the same wherever it is placed. A reader also takes a
// plain body's positions counted from the start of the stream that carries
// it (older writers), and nothing but the position right behind the record
// or the BLOB before it.
#pragma once

#include <cstdint>

namespace kv::engine::zys {

constexpr char kSignature[4] = {'Z', 'Y', 'S', '1'};
constexpr double kVersion = 4.06;
constexpr double kMaxVersion = 4.0601;
constexpr double kMinVersion = 1.020001;

constexpr int kOffSignature = 0;
constexpr int kOffVersion = 4;
constexpr int kOffRecordCount = 12;
constexpr int kOffUncompressedSize = 20;
constexpr int kOffReserved = 28;
constexpr int kOffCompressedSize = 36;
constexpr int kOffAlgorithm = 40;
constexpr int kOffMode = 41;
constexpr int kOffNameLength = 42;
constexpr int kHeaderSize = 43;

constexpr int kBLOBDescriptorSize = 20;

}  // namespace kv::engine::zys
