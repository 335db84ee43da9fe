#include "archive/KBXPpm.h"

#include "archive/KBXFormat.h"

namespace kv::archive {

uint32_t PpmHeaderWord(int Order, int MemoryMB) {
  return uint32_t(Order - 1) | uint32_t(MemoryMB - 1) << 4 | kPpmVariantG << 12;
}

bool PpmEncodeBlock(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output, int Order,
                    int MemoryMB) {
  return false;
}

bool PpmDecodeBlock(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output,
                    int32_t Expected, int32_t& Produced) {
  return false;
}

}  // namespace kv::archive
