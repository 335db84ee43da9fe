#include "common/Crc32.h"

#include <zlib.h>

namespace kv {

// zlib's crc32 inverts the register on entry and on exit; undoing both turns
// its well-tuned loop into the raw register update.
uint32_t Crc32Update(uint32_t start, const void* buffer, int64_t count) noexcept {
  if (buffer == nullptr || count <= 0) return start;
  const uLong crc = crc32_z(~static_cast<uLong>(start) & 0xFFFFFFFFu,
                            static_cast<const Bytef*>(buffer), static_cast<z_size_t>(count));
  return ~static_cast<uint32_t>(crc);
}

}  // namespace kv
