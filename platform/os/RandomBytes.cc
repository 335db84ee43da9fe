/*
 * Fills buffers from the kernel's generator and derives bounded numbers from those bytes by
 * drawing again.
 */
#include "platform/os/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace kv::os {

void RandomBytes(void* buffer, size_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom may return fewer bytes than asked, so the loop continues behind them.
    p += got;
    size -= static_cast<size_t>(got);
  }
}

uint32_t RandomBelow(uint32_t bound) {
  // Reject the top partial range so every value is equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  uint32_t v;
  // With bound 10 limit is 4294967290, so the six highest values are redrawn.
  do RandomBytes(&v, sizeof v);
  while (v >= limit);
  return v % bound;
}

}  // namespace kv::os
