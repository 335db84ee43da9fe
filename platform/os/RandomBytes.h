// Random bytes from the operating system (getrandom), for keys, page fill
// and anything else that must not be predictable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::os {

// Fills size bytes; throws std::system_error when the kernel refuses.
void RandomBytes(void* buffer, size_t size);

// A uniform number in 0..bound-1 (bound > 0), without modulo bias.
uint32_t RandomBelow(uint32_t bound);

}  // namespace kv::os
