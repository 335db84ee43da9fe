#include "engine/base/streams/ZYRTemporaryStream.h"

#include <algorithm>

namespace kv::engine {

TZYRTemporaryStream::TZYRTemporaryStream() : FMemory(std::make_unique<TZYRMemoryStream>()) {}

int64_t TZYRTemporaryStream::Write(const void* Buffer, int64_t Count) {
  if (FFile) return FFile->Write(Buffer, Count);
  // Nothing is written before the start, in memory or on file.
  if (Count < 1 || FMemory->Position() < 0) return 0;
  // The end of this write decides, also when it lies past the end after a seek.
  const int64_t end = std::max(FMemory->Size(), FMemory->Position());
  if (Count <= MaxMemorySize - end) return FMemory->Write(Buffer, Count);
  MoveToFile();
  return FFile->Write(Buffer, Count);
}

void TZYRTemporaryStream::SetSize(int64_t NewSize) {
  // Grown past the limit, the stream moves too: the file keeps the new room
  // as a hole instead of memory.
  if (!FFile && NewSize > MaxMemorySize) MoveToFile();
  Current().SetSize(NewSize);
}

void TZYRTemporaryStream::MoveToFile() {
  auto file = std::make_unique<TZYRSpillFileStream>();
  file->LoadFromStream(*FMemory);
  file->SetPosition(FMemory->Position());
  FFile = std::move(file);
  FMemory.reset();
}

}  // namespace kv::engine
