/*
 * Fills a buffer from the platform's random source and turns its std::system_error into the
 * archive's own exception type.
 */
#include "archive/KBXRandom.h"

#include <system_error>

#include "archive/KBXException.h"
#include "platform/os/RandomBytes.h"

namespace kv::archive {

void KBXFillRandomBuffer(void* Buffer, size_t Count) {
  try {
    os::RandomBytes(Buffer, Count);
  } catch (const std::system_error&) {
    throw EKBXException("KBXFillRandomBuffer - the system random source failed.");
  }
}

}  // namespace kv::archive
