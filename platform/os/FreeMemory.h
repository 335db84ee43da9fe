// The physical memory the operating system can still hand out, as the
// engine's memory manager reports it to callers sizing their buffers.
#pragma once

#include <cstdint>

namespace kv::os {

// Available physical memory in bytes: MemAvailable of /proc/meminfo, or the
// free pages times the page size where that is not readable.
int64_t AvailablePhysicalMemory();

}  // namespace kv::os
