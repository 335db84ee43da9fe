#include "archive/KBXRandom.h"

#include <sys/random.h>

#include <cerrno>

#include "archive/KBXException.h"

namespace kv::archive {

void KBXFillRandomBuffer(void* Buffer, size_t Count) {
  char* p = static_cast<char*>(Buffer);
  while (Count > 0) {
    ssize_t n = getrandom(p, Count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EKBXException("KBXFillRandomBuffer - the system random source failed.");
    p += n;
    Count -= size_t(n);
  }
}

}  // namespace kv::archive
