// TZYRCompressedBLOBStream: a BLOB value kept as a chain of independently
// compressed, checksummed blocks in a base stream, presented as a plain
// seekable stream of the uncompressed bytes. Reads decompress the blocks they
// touch (the last one stays cached, so small sequential reads do not
// decompress it again), writes append at the end, SetSize cuts or extends the
// chain. With algorithm 0 the bytes pass straight through to the base stream.
//
// Invariants: the block list mirrors the stored headers; every block but the
// last holds BlockSize bytes; the logical size is the sum of the blocks'
// uncompressed sizes and the settings' UncompressedSize follows it; the cache,
// when set, holds the current bytes of one block of the list.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/streams/ZYRCompressedBLOBStreamFormat.h"
#include "engine/base/runtime/ZYRGrowableArray.h"
#include "engine/base/streams/ZYRStream.h"

namespace kv::engine {

// One block of the chain: its header and where that header lies.
struct TZYRCompressedStreamBlock {
  TZYRCompressedBlockHeader Header;
  int64_t Position;
};

class TZYRCompressedStreamBlockHeadersArray : public TZYRGrowableArray<TZYRCompressedStreamBlock> {
 public:
  TZYRCompressedStreamBlockHeadersArray() : TZYRGrowableArray(0, 10000, 10) {}
  void Append(const TZYRCompressedBlockHeader& Header, int64_t Position) {
    TZYRGrowableArray::Append(TZYRCompressedStreamBlock{Header, Position});
  }
};

class TZYRCompressedBLOBStream : public TZYRStream {
 public:
  // Opens the chain of Settings.BlockCount blocks at Settings.StartPosition of
  // BaseStream (not owned), or an empty one when CreateNew. Every header is
  // checked against the base stream's bytes before it is used.
  TZYRCompressedBLOBStream(os::TStream& BaseStream, bool CreateNew, const TZYRCompressedStreamSettings& Settings);

  int64_t Read(void* Buffer, int64_t Count) override;
  // Appends at the end only: a write inside the data returns 0; a write past
  // the end first fills the gap with zero bytes.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FSize; }
  int64_t Position() override { return FPosition; }

  // The whole size of the base stream.
  int64_t GetCompressedSize() { return FBaseStream.Size(); }
  const TZYRCompressedStreamSettings& Settings() const { return FSettings; }

 private:
  bool Compressed() const { return FSettings.CompressionAlgorithm != 0; }
  void ReadBlockList();
  // The uncompressed bytes of block b, checked against its header.
  const std::vector<uint8_t>& LoadBlock(int64_t b);
  TZYRCompressedBlockHeader CompressBlock(const uint8_t* Data, int64_t Count, std::vector<uint8_t>& Packed);
  void WriteBlock(int64_t b, const uint8_t* Data, int64_t Count);
  int64_t WriteCompressed(const uint8_t* Buffer, int64_t Count);
  void Extend(int64_t NewSize);
  void Truncate(int64_t NewSize);

  os::TStream& FBaseStream;                       // holds the chain; not owned
  TZYRCompressedStreamSettings FSettings;         // the caller's settings, kept current
  TZYRCompressedStreamBlockHeadersArray FBlocks;  // the chain's headers and positions
  int64_t FSize = 0;                              // logical size
  int64_t FPosition = 0;                          // logical position
  int64_t FCachedBlock = -1;                      // block held in FCache, or -1
  std::vector<uint8_t> FCache;                    // its uncompressed bytes
};

}  // namespace kv::engine
