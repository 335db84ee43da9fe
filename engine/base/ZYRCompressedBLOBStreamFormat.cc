/*
 * Converts a compressed block header to and from a fixed little-endian layout that does not depend
 * on host byte order or struct padding. Store and Load must keep the same offsets.
 */
#include "engine/base/ZYRCompressedBLOBStreamFormat.h"

#include "common/crypto/Bytes.h"

namespace kv::engine {

using crypto::Load32LE;
using crypto::Store32LE;

void TZYRCompressedBlockHeader::Store(uint8_t (&Bytes)[CompressedBlockHeaderSize]) const {
  Store32LE(Bytes, static_cast<uint32_t>(CompSize));
  Store32LE(Bytes + 4, static_cast<uint32_t>(UncompSize));
  Store32LE(Bytes + 8, Crc32);
  Store32LE(Bytes + 12, static_cast<uint32_t>(NextOffset));
  // High half of the offset: 0x100000002 is stored as 2 at byte 12 and 1 here.
  Store32LE(Bytes + 16, static_cast<uint32_t>(static_cast<uint64_t>(NextOffset) >> 32));
}

TZYRCompressedBlockHeader TZYRCompressedBlockHeader::Load(const uint8_t (&Bytes)[CompressedBlockHeaderSize]) {
  TZYRCompressedBlockHeader h;
  h.CompSize = static_cast<int32_t>(Load32LE(Bytes));
  h.UncompSize = static_cast<int32_t>(Load32LE(Bytes + 4));
  h.Crc32 = Load32LE(Bytes + 8);
  // The high word is widened first, as shifting a 32-bit value by 32 is undefined.
  h.NextOffset = static_cast<int64_t>(Load32LE(Bytes + 12) | static_cast<uint64_t>(Load32LE(Bytes + 16)) << 32);
  return h;
}

}  // namespace kv::engine
