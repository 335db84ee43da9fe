// Random bytes for master keys, drawn from the operating system's random source.
#pragma once

#include <cstddef>

namespace kv::archive {

// Fills Count bytes; raises EKBXException when the system source fails.
void KBXFillRandomBuffer(void* Buffer, size_t Count);

}  // namespace kv::archive
