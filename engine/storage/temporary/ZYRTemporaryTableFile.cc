/*
 * Carries a spill file through a table stream as bare bytes with no length of their own, so the
 * caller must store the size first and pass it back when reading.
 */
#include "engine/storage/temporary/ZYRTemporaryTableFile.h"

#include "engine/base/streams/ZYRSpillFileStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

std::unique_ptr<TZYRStream> CreateTemporaryTableFile() { return std::make_unique<TZYRSpillFileStream>(); }

void WriteEmbeddedFile(TZYRStream& File, os::TStream& Stream, int32_t Code) {
  // The copy leaves both positions where they were.
  const int64_t at = Stream.Position();
  const int64_t size = File.Size();
  File.SaveToStream(Stream);
  // Begun at 100 with 40 bytes, the next write must land at 140.
  SetStreamPosition(Stream, Code, at + size);
}

std::unique_ptr<TZYRStream> ReadEmbeddedFile(os::TStream& Stream, int64_t Size, int32_t Code) {
  CheckStreamBytesLeft(Stream, Size, Code);
  std::unique_ptr<TZYRStream> file = CreateTemporaryTableFile();
  const int64_t at = Stream.Position();
  // Size 0 copies nothing and still returns an empty file, not null.
  if (Size > 0) file->LoadFromStreamRange(Stream, Size, at);
  SetStreamPosition(Stream, Code, at + Size);
  return file;
}

}  // namespace kv::engine
