// The raw CRC-32 register update shared by the engine and the archive store:
// reflected polynomial 0xEDB88320, no inversion before or after, so chained
// calls compose and a start of 0 gives the engine's stored block checksums.
#pragma once

#include <cstdint>

namespace kv {

// Runs the CRC-32 register from Start over Count bytes. A null buffer or a
// count of 0 or less returns Start unchanged.
uint32_t Crc32Update(uint32_t start, const void* buffer, int64_t count) noexcept;

}  // namespace kv
