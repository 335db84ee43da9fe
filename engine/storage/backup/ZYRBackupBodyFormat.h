// Byte layout of a backup body: a database file's bytes cut into chunks of
// the block size, each chunk optionally compressed and optionally enciphered.
// The backup file's own header (written by the database component) carries
// the block size, the compression algorithm and mode and the crypto
// parameters; the body carries nothing of them.
//
//   compression  encryption  body
//   none         none        the source bytes, unchanged
//   none         yes         the chunks, each enciphered on its own, no framing
//   yes          either      per chunk: i32 stored size, i32 uncompressed size,
//                            then the stored bytes (compressed, then enciphered)
//
// All integers are little-endian. The 8-byte frame header is never
// enciphered. Every chunk but the last holds exactly the block size.
#pragma once

#include <cstdint>

namespace kv::engine {

// Frame header of a compressed chunk.
constexpr int32_t BackupFrameHeaderSize = 8;
constexpr int32_t BackupFrameStoredSizeOffset = 0;  // i32: bytes that follow the header
constexpr int32_t BackupFrameRawSizeOffset = 4;     // i32: bytes of the chunk before compression

// Largest block size either side accepts, so that a damaged or hostile
// header can never make the reader allocate more than a few such blocks.
constexpr int32_t MaxBackupBlockSize = 64 << 20;

// Largest stored size of one compressed chunk of BlockSize bytes. Above what
// zlib, bzip2 and the PPM coder can produce from incompressible data; the
// writer refuses a chunk above it, the reader refuses it before allocating.
constexpr int64_t MaxBackupStoredSize(int32_t BlockSize) {
  return int64_t{BlockSize} + BlockSize / 8 + 1024;
}

// Native error codes of the body routines beside the stream codes
// 11360-11368 of the single reads and writes.
constexpr int32_t ZYRErrBackupReadChunk = 11360;        // source read while writing
constexpr int32_t ZYRErrBackupWriteEnciphered = 11361;  // enciphered chunk
constexpr int32_t ZYRErrBackupWriteFrameHeader = 11362;
constexpr int32_t ZYRErrBackupWriteFrameData = 11363;
constexpr int32_t ZYRErrBackupReadEnciphered = 11364;
constexpr int32_t ZYRErrBackupWritePlain = 11365;       // deciphered chunk
constexpr int32_t ZYRErrBackupReadFrameHeader = 11366;
constexpr int32_t ZYRErrBackupReadFrameData = 11367;
constexpr int32_t ZYRErrBackupWriteDecompressed = 11368;
constexpr int32_t ZYRErrBackupWriteSettings = 11369;    // block size, algorithm or mode refused
constexpr int32_t ZYRErrBackupReadSettings = 11370;
constexpr int32_t ZYRErrBackupCompress = 11371;         // a chunk did not compress
constexpr int32_t ZYRErrBackupFrame = 11372;            // frame sizes out of range
constexpr int32_t ZYRErrBackupDecompress = 11373;       // stored bytes do not decompress
constexpr int32_t ZYRErrBackupRawSize = 11374;          // decompressed length differs
constexpr int32_t ZYRErrBackupBodySize = 11376;         // body holds another size than expected
constexpr int32_t ZYRErrBackupReplace = 11377;          // a finished file cannot take its name

}  // namespace kv::engine
