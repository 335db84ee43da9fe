// Stored layout of a compressed BLOB value: a chain of blocks from the
// settings' start position, each a 20-byte little-endian header followed by
// its compressed bytes. Every block but the last holds exactly BlockSize
// uncompressed bytes.
//
//   offset width field
//   0      4     CompSize    bytes of compressed data after the header (> 0)
//   4      4     UncompSize  bytes the block holds uncompressed (1..BlockSize)
//   8      4     Crc32       CalcCRC32(0, uncompressed bytes, UncompSize)
//   12     8     NextOffset  header to next header: always 20 + CompSize
#pragma once

#include <cstdint>

namespace kv::engine {

inline constexpr int64_t CompressedBlockHeaderSize = 20;

struct TZYRCompressedBlockHeader {
  int32_t CompSize = 0;
  int32_t UncompSize = 0;
  uint32_t Crc32 = 0;
  int64_t NextOffset = 0;

  void Store(uint8_t (&Bytes)[CompressedBlockHeaderSize]) const;
  static TZYRCompressedBlockHeader Load(const uint8_t (&Bytes)[CompressedBlockHeaderSize]);
};

// Uncompressed bytes per block of a new stream that names none, by mode.
inline int32_t DefaultCompressedBlockSize(uint8_t Mode) {
  return Mode == 0 ? 102400 : Mode <= 3 ? 524288 : Mode <= 6 ? 1048576 : 1572864;
}

// Given by the caller and kept up to date by the stream; the caller stores
// BlockCount and UncompressedSize with the value after writing.
struct TZYRCompressedStreamSettings {
  int32_t BlockSize = 0;          // uncompressed bytes per block
  int64_t BlockCount = 0;         // blocks in the chain
  int64_t UncompressedSize = 0;   // logical size of the value
  int64_t StartPosition = 0;      // first header (or byte) in the base stream
  uint8_t CompressionAlgorithm = 0;
  uint8_t CompressionMode = 0;
};
// The name the storage engine uses for the same settings record.
using TZYRCompressedBLOBStreamHeader = TZYRCompressedStreamSettings;

}  // namespace kv::engine
