/*
 * Asks /proc/meminfo first and falls back to sysconf page counts, answering 0 when neither source
 * gives a figure.
 */
#include "platform/os/FreeMemory.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace kv::os {

int64_t AvailablePhysicalMemory() {
  if (FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
    }
    std::fclose(f);
    // A kib still at -1 means no line matched; 2048 kB gives 2097152 bytes.
    if (kib >= 0) return static_cast<int64_t>(kib) * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize < 0) return 0;
  return static_cast<int64_t>(pages) * pageSize;
}

}  // namespace kv::os
