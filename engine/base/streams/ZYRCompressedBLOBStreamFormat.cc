/*
 * Converts a block header between its fields and the 20 stored bytes; Store and Load must keep the
 * same offsets and widths.
 */
#include "engine/base/streams/ZYRCompressedBLOBStreamFormat.h"

#include "common/Endian.h"

namespace kv::engine {

void TZYRCompressedBlockHeader::Store(uint8_t (&Bytes)[CompressedBlockHeaderSize]) const {
  StoreLE32(Bytes, static_cast<uint32_t>(CompSize));
  StoreLE32(Bytes + 4, static_cast<uint32_t>(UncompSize));
  StoreLE32(Bytes + 8, Crc32);
  StoreLE64(Bytes + 12, static_cast<uint64_t>(NextOffset));
}

TZYRCompressedBlockHeader TZYRCompressedBlockHeader::Load(const uint8_t (&Bytes)[CompressedBlockHeaderSize]) {
  TZYRCompressedBlockHeader h;
  // Sizes load as signed, so four FF bytes give -1, which ReadBlockList refuses.
  h.CompSize = LoadLE32s(Bytes);
  h.UncompSize = LoadLE32s(Bytes + 4);
  h.Crc32 = LoadLE32(Bytes + 8);
  h.NextOffset = LoadLE64s(Bytes + 12);
  return h;
}

}  // namespace kv::engine
