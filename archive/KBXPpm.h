// The archive's PPM blocks: the variant G coder of common/Ppmd.h with the
// store's orders, model memory and output room.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {
class PpmdCoder;
}

namespace kv::archive {

// Header word: bits 0-3 order - 1, bits 4-11 memory in MB - 1, bits 12-15 variant - 'A'.
uint32_t PpmHeaderWord(int Order, int MemoryMB);

// Encodes Size bytes into Output (at most Size + Size/20 + 50 bytes, else
// false). Coder, when given, keeps its model memory for the next block.
bool PpmEncodeBlock(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output, int Order,
                    int MemoryMB, kv::PpmdCoder* Coder = nullptr);

// Decodes a block of at most Expected bytes; false for another variant, a
// damaged stream or output beyond Expected.
bool PpmDecodeBlock(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output,
                    int32_t Expected, int32_t& Produced, kv::PpmdCoder* Coder = nullptr);

}  // namespace kv::archive
