/*
 * Keeps a part's bytes in a vector that exists from a creating Open until Close. Without it, reads
 * and writes move nothing and Seek gives -1. Reads, writes and seeks share one position, which may
 * lie past the end: reading there yields 0 bytes, while writing there grows the buffer.
 */
#include "archive/KBXMemoryFile.h"

#include <algorithm>
#include <cstring>

#include "archive/KBXException.h"

namespace kv::archive {

bool TKBXMemoryFile::Open(bool CreateNew) {
  if (!CreateNew)
    throw EKBXException("TKBXMemoryFile.Open - File cannot be open, only creation is available.");
  FStream = std::make_unique<std::vector<uint8_t>>();
  FPosition = 0;
  return true;
}

void TKBXMemoryFile::SetSize(int64_t NewSize) {
  if (!FStream || NewSize < 0) return;
  FStream->resize(size_t(NewSize));
  FPosition = std::min(FPosition, NewSize);
}

int32_t TKBXMemoryFile::Read(void* Buffer, int32_t Count) {
  if (!FStream || Count <= 0) return 0;
  int64_t size = int64_t(FStream->size());
  if (FPosition >= size) return 0;
  int32_t n = int32_t(std::min<int64_t>(Count, size - FPosition));
  std::memcpy(Buffer, FStream->data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TKBXMemoryFile::Seek(int64_t Offset, int Origin) {
  if (!FStream) return -1;
  int64_t base = Origin == 0 ? 0 : Origin == 1 ? FPosition : int64_t(FStream->size());
  int64_t target;
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return FPosition;
}

int32_t TKBXMemoryFile::Write(const void* Buffer, int32_t Count) {
  if (!FStream || Count <= 0) return 0;
  if (FReadOnly) return 0;
  int64_t end = FPosition + Count;
  // Growth zero-fills any gap left by a seek past the end: with 10 bytes and position 15, writing
  // 5 gives 20 bytes, of which 10 to 14 are zero.
  if (end > int64_t(FStream->size())) FStream->resize(size_t(end));
  std::memcpy(FStream->data() + FPosition, Buffer, size_t(Count));
  FPosition = end;
  return Count;
}

}  // namespace kv::archive
