/*
 * Packs and unpacks one block at a time with PPMd, through the caller's coder when one is given
 * and through the free functions otherwise.
 */
#include "archive/KBXPpm.h"

#include "common/PpmdCoder.h"

namespace kv::archive {

uint32_t PpmHeaderWord(int Order, int MemoryMB) { return kv::PpmdParameterWord({Order, MemoryMB}); }

bool PpmEncodeBlock(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output, int Order,
                    int MemoryMB, kv::PpmdCoder* Coder) {
  Output.clear();
  // The store's output room: the input and a twentieth, plus 50 bytes.
  const size_t limit = size_t(Size) + size_t(Size) / 20 + 50;
  // For 1000 input bytes the limit is 1000 + 50 + 50 = 1100.
  Output.reserve(limit);
  if (Coder == nullptr) return kv::PpmdCompress(Data, size_t(Size), {Order, MemoryMB}, Output, limit);
  return Coder->Compress(Data, size_t(Size), {Order, MemoryMB}, Output, limit);
}

bool PpmDecodeBlock(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output,
                    int32_t Expected, int32_t& Produced, kv::PpmdCoder* Coder) {
  // The buffer needs its full size first, because decoding writes through a raw pointer; it is cut
  // to the real count afterwards. On failure Produced is left unchanged.
  Output.assign(size_t(Expected), 0);
  auto n = Coder == nullptr ? kv::PpmdDecompress(Data, size_t(Size), Output.data(), size_t(Expected))
                            : Coder->Decompress(Data, size_t(Size), Output.data(), size_t(Expected));
  if (!n) return false;
  Produced = int32_t(*n);
  Output.resize(*n);
  return true;
}

}  // namespace kv::archive
