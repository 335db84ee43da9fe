/*
 * Wraps stream calls so that a short transfer or a missed seek becomes an exception carrying the
 * caller's code, and creates temporary files in the system's temporary folder. After a read or
 * write helper returns, the whole count has been moved.
 */
#include "engine/base/ZYRStreamRoutines.h"

#include <cerrno>
#include <cstring>

#include "engine/base/ZYRException.h"
#include "platform/os/TemporaryFile.h"

namespace kv::engine {

void WriteStreamBuffer(const void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code) {
  // Taken before the write, which moves the position, so the message shows where the block began.
  int64_t position = Stream.Position();
  int64_t written = Stream.Write(Buffer, Count);
  if (written != Count)
    throw EZYRException::CreateFmt(
        Code, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
        position, Stream.Size(), Count, written);
}

void ReadStreamBuffer(void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code) {
  int64_t position = Stream.Position();
  int64_t read = Stream.Read(Buffer, Count);
  if (read != Count)
    throw EZYRException::CreateFmt(
        Code, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
        position, Stream.Size(), Count, read);
}

void SetStreamPosition(os::TStream& Stream, int32_t Code, int64_t Position) {
  int64_t before = Stream.Position();
  if (Stream.Seek(Position, os::soBeginning) != Position)
    throw EZYRException::CreateFmt(Code, "Cannot set stream position to %d. Position = %d, Size = %d", Position,
                                   before, Stream.Size());
}

// Looked up once, at the first call, and then kept; the path ends in a slash so that a file name
// can be appended.
const std::string& EngineTempPath() {
  static const std::string path = os::TemporaryFolder() + "/";
  return path;
}

std::string MakeTemporaryFileName() {
  // Strips the trailing slash again, because folder and prefix are passed separately.
  std::string name = os::CreateTemporaryFile(EngineTempPath().substr(0, EngineTempPath().size() - 1), "ZYR");
  if (name.empty())
    throw EZYRException::CreateFmt(10104, "Cannot create file. FileName = %s",
                                   EngineTempPath() + "ZYR* (" + std::strerror(errno) + ")");
  return name;
}

}  // namespace kv::engine
