/*
 * Serves a value by turning a logical position into a block number and an offset, and moving whole
 * blocks between the base stream and a one-block cache. The constructor fixes the block size and
 * fills the block list, on which later work relies. Read goes through LoadBlock; Write and Extend
 * go through WriteCompressed, which hands blocks to WriteBlock, while Truncate stores the
 * shortened last block itself. These paths share the base stream's cursor, so each sets it before
 * touching stored blocks. With algorithm 0 the list and the cache stay unused.
 */
#include "engine/base/streams/ZYRCompressedBLOBStream.h"

#include <algorithm>
#include <cstring>

#include "common/crypto/Bytes.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {
const char* const kTooSmall = "Stream size = %d too small. Should be at least = %d";
const char* const kBadSize = "Invalid stream size = %d. Should be = %d";
}  // namespace

// The settings are copied, so the current BlockCount and UncompressedSize are read back through
// Settings(), not from the caller's record. The base stream is held by reference and must outlive
// this object.
TZYRCompressedBLOBStream::TZYRCompressedBLOBStream(os::TStream& BaseStream, bool CreateNew,
                                                   const TZYRCompressedStreamSettings& Settings)
    : FBaseStream(BaseStream), FSettings(Settings) {
  SetStreamPosition(FBaseStream, 10103, FSettings.StartPosition);
  // The mode is checked only for a new stream, since decompression is given the algorithm alone.
  if (FSettings.CompressionAlgorithm > caPPM || FSettings.BlockSize < 0 || FSettings.BlockCount < 0 ||
      FSettings.UncompressedSize < 0 || FSettings.StartPosition < 0 ||
      (CreateNew && !IsValidCompressionMode(FSettings.CompressionAlgorithm, FSettings.CompressionMode)))
    throw EZYRException::CreateFmt(10084, "Invalid compression settings. CompAlg = %d, CompMode = %d, BlockSize = %d",
                                   FSettings.CompressionAlgorithm, FSettings.CompressionMode, FSettings.BlockSize);

  if (Compressed()) {
    if (CreateNew) {
      if (FSettings.BlockSize == 0) FSettings.BlockSize = DefaultCompressedBlockSize(FSettings.CompressionMode);
      FSettings.BlockCount = 0;
      FSettings.UncompressedSize = 0;
    }
    // A new stream has its default by now, so this stops an existing one without a block size;
    // positions are later divided by it.
    if (FSettings.BlockSize == 0)
      throw EZYRException::CreateFmt(10084, "Invalid compression settings. CompAlg = %d, CompMode = %d, BlockSize = %d",
                                     FSettings.CompressionAlgorithm, FSettings.CompressionMode, FSettings.BlockSize);
    SetBlockSize(FSettings.BlockSize);
    ReadBlockList();
    FSettings.UncompressedSize = FSize;
  } else {
    SetStreamPosition(FBaseStream, 10079, FSettings.StartPosition);
    if (CreateNew) {
      FSettings.UncompressedSize = 0;
    } else if (FBaseStream.Size() - FSettings.StartPosition < FSettings.UncompressedSize) {
      throw EZYRException::CreateFmt(10081, kTooSmall, FBaseStream.Size(),
                                     FSettings.StartPosition + FSettings.UncompressedSize);
    }
    FSize = FSettings.UncompressedSize;
    if (FSettings.BlockSize > 0) SetBlockSize(FSettings.BlockSize);
  }
}

// Reads and checks every header: sizes in range, each block inside the base
// stream, each but the last one full. A damaged chain is refused here, before
// any size from it is used.
void TZYRCompressedBLOBStream::ReadBlockList() {
  SetStreamPosition(FBaseStream, 10080, FSettings.StartPosition);
  const int64_t baseSize = FBaseStream.Size();
  for (int64_t b = 0; b < FSettings.BlockCount; b++) {
    const int64_t p = FBaseStream.Position();
    // The header must fit before it is read. With start 0 and compressed sizes 80 and 50, the
    // headers lie at 0 and 100 and the chain ends at 170.
    if (baseSize - p < CompressedBlockHeaderSize)
      throw EZYRException::CreateFmt(10082, kTooSmall, baseSize, p + CompressedBlockHeaderSize);
    uint8_t bytes[CompressedBlockHeaderSize];
    ReadStreamBuffer(bytes, CompressedBlockHeaderSize, FBaseStream, 10082);
    const TZYRCompressedBlockHeader h = TZYRCompressedBlockHeader::Load(bytes);
    const bool last = b == FSettings.BlockCount - 1;
    // Read finds a block by dividing the position by BlockSize, which works only when the blocks
    // before the last are full. NextOffset must agree with CompSize, or the walk would land off a
    // header.
    if (h.CompSize <= 0 || h.UncompSize <= 0 || h.UncompSize > FSettings.BlockSize ||
        (!last && h.UncompSize != FSettings.BlockSize) || h.NextOffset != CompressedBlockHeaderSize + h.CompSize)
      throw EZYRException::CreateFmt(10084,
                                     "Invalid compressed block. Block = %d, CompSize = %d, UncompSize = %d, NextOffset = %d",
                                     b, h.CompSize, h.UncompSize, h.NextOffset);
    if (baseSize - p < h.NextOffset) throw EZYRException::CreateFmt(10082, kTooSmall, baseSize, p + h.NextOffset);
    FBlocks.Append(h, p);
    FSize += h.UncompSize;
    SetStreamPosition(FBaseStream, 10083, p + h.NextOffset);
  }
  FPosition = 0;
}

// The returned reference is to FCache, so its bytes hold only until another block is loaded or the
// cache is replaced.
const std::vector<uint8_t>& TZYRCompressedBLOBStream::LoadBlock(int64_t b) {
  if (b == FCachedBlock) {
    // A hit still asks the base stream where it stands, so a base that was
    // taken away (a table's BLOB stream detached when the table closed)
    // fails the read as a miss would, and the cached bytes go with it.
    try {
      FBaseStream.Position();
    } catch (...) {
      crypto::SecureWipe(FCache.data(), FCache.size());
      FCache = {};
      FCachedBlock = -1;
      throw;
    }
    return FCache;
  }
  // FCache is about to be overwritten; clearing the number first keeps a failed load from leaving
  // wrong bytes marked as a valid block.
  FCachedBlock = -1;
  const TZYRCompressedStreamBlock& block = FBlocks[b];
  const TZYRCompressedBlockHeader& h = block.Header;
  TZYRMemoryBlock packed(h.CompSize);
  SetStreamPosition(FBaseStream, 10086, block.Position + CompressedBlockHeaderSize);
  ReadStreamBuffer(packed.Data(), h.CompSize, FBaseStream, 10086);
  int64_t outSize = h.UncompSize;
  if (!DecompressBuffer(FSettings.CompressionAlgorithm, packed.Data(), h.CompSize, outSize, FCache))
    throw EZYRException::CreateFmt(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                                   FSettings.CompressionAlgorithm, h.CompSize, h.UncompSize);
  if (outSize != h.UncompSize)
    throw EZYRException::CreateFmt(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d", outSize,
                                   h.UncompSize);
  // The checksum covers the uncompressed bytes, so it also catches a result of the right length
  // but wrong content.
  const uint32_t crc = CalcCRC32(0, FCache.data(), outSize);
  if (crc != h.Crc32)
    throw EZYRException::CreateFmt(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", crc, h.Crc32);
  FCachedBlock = b;
  return FCache;
}

TZYRCompressedBlockHeader TZYRCompressedBLOBStream::CompressBlock(const uint8_t* Data, int64_t Count,
                                                                  std::vector<uint8_t>& Packed) {
  TZYRCompressedBlockHeader h;
  h.UncompSize = static_cast<int32_t>(Count);
  h.Crc32 = CalcCRC32(0, Data, Count);
  if (!CompressBuffer(FSettings.CompressionAlgorithm, FSettings.CompressionMode, Data, Count, Packed) ||
      Packed.size() > static_cast<size_t>(INT32_MAX - CompressedBlockHeaderSize))
    throw EZYRException::CreateFmt(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                                   FSettings.CompressionAlgorithm, FSettings.CompressionMode, Count, Packed.size());
  h.CompSize = static_cast<int32_t>(Packed.size());
  h.NextOffset = CompressedBlockHeaderSize + h.CompSize;
  return h;
}

// Compresses Count bytes as block b and stores it at that block's position.
void TZYRCompressedBLOBStream::WriteBlock(int64_t b, const uint8_t* Data, int64_t Count) {
  std::vector<uint8_t> packed;
  FBlocks[b].Header = CompressBlock(Data, Count, packed);
  if (b == FCachedBlock) FCachedBlock = -1;
  SetStreamPosition(FBaseStream, 10099, FBlocks[b].Position);
  uint8_t bytes[CompressedBlockHeaderSize];
  FBlocks[b].Header.Store(bytes);
  WriteStreamBuffer(bytes, CompressedBlockHeaderSize, FBaseStream, 10100);
  // Leaves the base cursor just behind the block, which is where WriteCompressed places the next
  // one.
  WriteStreamBuffer(packed.data(), static_cast<int64_t>(packed.size()), FBaseStream, 10101);
}

int64_t TZYRCompressedBLOBStream::Read(void* Buffer, int64_t Count) {
  // The pass-through read starts at the base stream's own cursor, so that cursor and FPosition
  // must agree; Seek moves both.
  if (!Compressed()) {
    // Bytes of the base stream past the value's size are no part of it.
    const int64_t n = FBaseStream.Read(Buffer, std::min(Count, std::max<int64_t>(FSize - FPosition, 0)));
    FPosition = FBaseStream.Position() - FSettings.StartPosition;
    return n;
  }
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  const int64_t blockSize = FSettings.BlockSize;
  // With blocks of 100, size 250, position 90 and Count 50, the first round copies 10 bytes from
  // offset 90 of block 0 and the second copies 40 from the start of block 1.
  int64_t b = FPosition / blockSize;
  int64_t done = 0;
  while (FPosition < FSize && done < Count) {
    const std::vector<uint8_t>& data = LoadBlock(b);
    const int64_t offset = FPosition % blockSize;
    const int64_t n = std::min({blockSize - offset, Count - done, FSize - FPosition,
                                static_cast<int64_t>(data.size()) - offset});
    if (n <= 0) throw EZYRException::CreateFmt(10090, "Cannot read from stream. ReadSize = %d", n);
    std::memcpy(out + done, data.data() + offset, static_cast<size_t>(n));
    done += n;
    FPosition += n;
    b++;
  }
  return done;
}

int64_t TZYRCompressedBLOBStream::Write(const void* Buffer, int64_t Count) {
  if (!Compressed()) {
    const int64_t n = FBaseStream.Write(Buffer, Count);
    FPosition = FBaseStream.Position() - FSettings.StartPosition;
    // Everything from StartPosition to the end of the base stream counts as the value after a
    // pass-through write.
    FSize = FBaseStream.Size() - FSettings.StartPosition;
    FSettings.UncompressedSize = FSize;
    return n;
  }
  if (Count <= 0 || FPosition < FSize) return 0;
  if (FPosition > FSize) {
    // The target is passed by value, because Extend resets FPosition to the old end and then moves
    // it over the zeros. With size 130 and position 200 it appends 70 bytes.
    Extend(FPosition);
    if (FSize != FPosition) throw EZYRException::CreateFmt(10092, kBadSize, FSize, FPosition);
  }
  const int64_t written = WriteCompressed(static_cast<const uint8_t*>(Buffer), Count);
  FSettings.UncompressedSize = FSize;
  return written;
}

// Needs FPosition equal to FSize, so that a nonzero offset means a partial last block. With blocks
// of 100, size 130 and Count 250, 70 bytes fill block 1, then new blocks of 100 and 80 follow, and
// the size becomes 380.
int64_t TZYRCompressedBLOBStream::WriteCompressed(const uint8_t* Buffer, int64_t Count) {
  const int64_t blockSize = FSettings.BlockSize;
  const int64_t offset = FPosition % blockSize;
  int64_t done = 0;
  if (offset > 0) {
    // The last block is partial: fill it up and store it again in its place.
    const int64_t last = FBlocks.Count() - 1;
    // This is a copy, since LoadBlock returns the cache itself and the block grows here.
    std::vector<uint8_t> data = LoadBlock(last);
    const int64_t n = std::min(Count, blockSize - offset);
    data.insert(data.end(), Buffer, Buffer + n);
    WriteBlock(last, data.data(), static_cast<int64_t>(data.size()));
    FCache = std::move(data);
    FCachedBlock = last;
    done = n;
    FPosition += n;
    FSize += n;
  }
  if (done < Count) {
    // Computed after the refill above, because storing the last block again can change its
    // compressed length and so its NextOffset.
    const int64_t next = FBlocks.Count() == 0
                             ? FSettings.StartPosition
                             : FBlocks[FBlocks.Count() - 1].Position + FBlocks[FBlocks.Count() - 1].Header.NextOffset;
    SetStreamPosition(FBaseStream, 10102, next);
    while (done < Count) {
      const int64_t n = std::min(Count - done, blockSize);
      // WriteBlock takes the position from the list, so the entry goes in first with an empty
      // header.
      FBlocks.Append(TZYRCompressedBlockHeader{}, FBaseStream.Position());
      try {
        WriteBlock(FBlocks.Count() - 1, Buffer + done, n);
      } catch (...) {
        // A block that was never stored must not stay in the chain the caller saves.
        FBlocks.SetSize(FBlocks.Count() - 1);
        FSettings.BlockCount = FBlocks.Count();
        FSettings.UncompressedSize = FSize;
        throw;
      }
      FSettings.BlockCount = FBlocks.Count();
      done += n;
      FPosition += n;
      FSize += n;
    }
  }
  FSettings.BlockCount = FBlocks.Count();
  return done;
}

void TZYRCompressedBLOBStream::Extend(int64_t NewSize) {
  FPosition = FSize;
  const int64_t extension = NewSize - FSize;
  if (extension <= 0)
    throw EZYRException::CreateFmt(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                                   NewSize, FSize, extension);
  const int64_t chunk = std::min<int64_t>(extension, FSettings.BlockSize);
  TZYRMemoryBlock zeros(chunk, true);
  // With blocks of 100, growing from 130 to 400 takes rounds of 100, 100 and 70. The same zero
  // buffer serves each round, so memory use stays within one block.
  for (int64_t left = extension; left > 0;) {
    const int64_t n = std::min(left, chunk);
    const int64_t position = FPosition;
    const int64_t written = WriteCompressed(zeros.Data(), n);
    if (written != n)
      throw EZYRException::CreateFmt(10097,
                                     "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                                     position, FSize, n, written);
    left -= n;
  }
}

// Needs 0 <= NewSize < FSize. With blocks of 100 and size 250, a cut to 130 gives last 1, rest 30
// and count 2, so block 1 is stored again with 30 bytes. A cut to 200 gives rest 0, and no block
// is compressed again.
void TZYRCompressedBLOBStream::Truncate(int64_t NewSize) {
  const int64_t blockSize = FSettings.BlockSize;
  const int64_t last = NewSize / blockSize;
  const int64_t rest = NewSize % blockSize;
  const int64_t count = last + (rest > 0 ? 1 : 0);
  std::vector<uint8_t> packed;
  std::vector<uint8_t> kept;
  if (rest > 0) {
    const std::vector<uint8_t>& data = LoadBlock(last);
    kept.assign(data.begin(), data.begin() + rest);
    // Loading and compressing come before the base stream is cut, so a failure in either leaves
    // the stored bytes as they were.
    FBlocks[last].Header = CompressBlock(kept.data(), rest, packed);
  }
  // Block last is either shortened or dropped, so cached bytes from it or a later block no longer
  // match the list.
  if (FCachedBlock >= last) FCachedBlock = -1;
  FSettings.BlockCount = count;
  FBlocks.SetSize(count);
  if (rest > 0) {
    const int64_t position = FBlocks[last].Position;
    FBaseStream.SetSize(position);
    if (FBaseStream.Size() != position) throw EZYRException::CreateFmt(10093, kBadSize, FBaseStream.Size(), position);
    SetStreamPosition(FBaseStream, 10094, position);
    uint8_t bytes[CompressedBlockHeaderSize];
    FBlocks[last].Header.Store(bytes);
    if (FBaseStream.Write(bytes, CompressedBlockHeaderSize) != CompressedBlockHeaderSize)
      throw EZYRException(10095, "Error writing to stream");
    if (FBaseStream.Write(packed.data(), static_cast<int64_t>(packed.size())) != static_cast<int64_t>(packed.size()))
      throw EZYRException(10096, "Error writing to stream");
    FCache = std::move(kept);
    FCachedBlock = last;
  }
}

void TZYRCompressedBLOBStream::SetSize(int64_t NewSize) {
  NewSize = std::max<int64_t>(NewSize, 0);
  if (Compressed()) {
    if (NewSize > FSize)
      Extend(NewSize);
    else if (NewSize < FSize)
      Truncate(NewSize);
  } else {
    FBaseStream.SetSize(FSettings.StartPosition + NewSize);
  }
  FSize = NewSize;
  FSettings.UncompressedSize = NewSize;
  FPosition = std::min(FPosition, NewSize);
}

int64_t TZYRCompressedBLOBStream::Seek(int64_t Offset, int Origin) {
  int64_t target = Offset;
  if (Origin == os::soCurrent)
    target = FPosition + Offset;
  else if (Origin == os::soEnd)
    target = FSize + Offset;
  // Never before the value: the base stream's bytes there belong to others.
  target = std::max<int64_t>(target, 0);
  if (Compressed()) {
    // A position past the end is allowed: Read then returns 0, and a Write of at least one byte
    // first fills the gap.
    FPosition = target;
  } else {
    FBaseStream.Seek(FSettings.StartPosition + target, os::soBeginning);
    FPosition = FBaseStream.Position() - FSettings.StartPosition;
  }
  return FPosition;
}

}  // namespace kv::engine
