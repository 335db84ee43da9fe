/*
 * Builds sizing, exact transfers, reopening and copying on the basic Seek, Read, Write, Open and
 * Close calls, and treats a short read or write as an error.
 */
#include "archive/KBXAbstractFile.h"

#include <algorithm>
#include <vector>

#include "archive/KBXException.h"

namespace kv::archive {

TKBXAbstractFile::TKBXAbstractFile(std::string FileName, bool ReadOnly, bool Exclusive)
    : FFileName(std::move(FileName)), FReadOnly(ReadOnly), FExclusive(Exclusive) {}

int64_t TKBXAbstractFile::GetSize() {
  // Remembers the current position, since finding the end moves it.
  int64_t pos = Seek(0, 1);
  int64_t end = Seek(0, 2);
  Seek(pos, 0);
  return end;
}

void TKBXAbstractFile::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count)
    throw EKBXException("TKBXAbstractFile.ReadBuffer - Stream read error");
}

void TKBXAbstractFile::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count)
    throw EKBXException("TKBXAbstractFile.WriteBuffer - Stream write error");
}

void TKBXAbstractFile::Reopen() {
  int64_t pos = GetPosition();
  Close();
  Open(false);
  SetPosition(pos);
}

int64_t TKBXAbstractFile::CopyFrom(TKBXAbstractFile& Source, int64_t Count) {
  // Zero means the whole source from its start; another count copies from the current position.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  // Works in pieces of at most 61440 bytes: 100000 bytes go as 61440 and 38560.
  std::vector<uint8_t> buffer(size_t(std::clamp<int64_t>(Count, 1, 61440)));
  for (int64_t left = Count; left > 0;) {
    int32_t n = int32_t(std::min<int64_t>(left, int64_t(buffer.size())));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

}  // namespace kv::archive
