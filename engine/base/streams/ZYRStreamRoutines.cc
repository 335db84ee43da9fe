/*
 * Transfers and length checks share one helper, which runs an action and raises the caller's code
 * unless it reports exactly the requested count. The text routines build on this: a length prefix
 * is written or read first, then the characters, each under its own code. When reading, a length
 * is compared with the bytes left before a string of that size is allocated. The temporary folder
 * path is computed once and shared by everything that needs it.
 */
#include "engine/base/streams/ZYRStreamRoutines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "platform/os/TemporaryFile.h"

namespace kv::engine {

namespace {

constexpr const char* WriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* ReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";

// Runs one transfer and raises Code with Message when it moved fewer than Count bytes.
template <class Transfer>
void Exactly(os::TStream& Stream, int64_t Count, int32_t Code, const char* Message, Transfer transfer) {
  // Taken before the transfer moves it, so the message tells where the transfer began.
  int64_t position = Stream.Position();
  int64_t moved = transfer();
  if (moved != Count) throw EZYRException::CreateFmt(Code, Message, position, Stream.Size(), Count, moved);
}

}  // namespace

void WriteStreamBuffer(const void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code) {
  Exactly(Stream, Count, Code, WriteMessage, [&] { return Stream.Write(Buffer, Count); });
}

void ReadStreamBuffer(void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code) {
  Exactly(Stream, Count, Code, ReadMessage, [&] { return Stream.Read(Buffer, Count); });
}

// Moves nothing; the lambda only reports a count. With 2 bytes left, a Count of 5 yields 2 and
// raises, and a Count of -1 also yields 2, which cannot equal it.
void CheckStreamBytesLeft(os::TStream& Stream, int64_t Count, int32_t Code) {
  Exactly(Stream, Count, Code, ReadMessage, [&] {
    int64_t left = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    return Count >= 0 && Count <= left ? Count : left;
  });
}

void SetStreamPosition(os::TStream& Stream, int32_t Code, int64_t Position) {
  int64_t before = Stream.Position();
  // Comparing the result with the request catches both a stream that answers -1 and one that
  // answers with its unchanged position.
  if (Stream.Seek(Position, os::soBeginning) != Position)
    throw EZYRException::CreateFmt(Code, "Cannot set stream position to %d. Position = %d, Size = %d", Position,
                                   before, Stream.Size());
}

namespace {

std::string ReadChars(os::TStream& Stream, int64_t Length, int32_t Code) {
  // Must come before the allocation: a damaged length could otherwise demand a huge string, or
  // turn into an enormous size_t when negative.
  CheckStreamBytesLeft(Stream, Length, Code);
  std::string text(static_cast<size_t>(Length), '\0');
  if (Length > 0) ReadStreamBuffer(text.data(), Length, Stream, Code);
  return text;
}

}  // namespace

void WriteStreamText8(os::TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t CharsCode) {
  // Checked before the prefix goes out, so 255 characters pass and 256 raise with the stream
  // untouched.
  if (Text.size() > UINT8_MAX) throw ERangeError();
  WriteStreamU8(Stream, static_cast<uint8_t>(Text.size()), LengthCode);
  if (!Text.empty()) WriteStreamBuffer(Text.data(), static_cast<int64_t>(Text.size()), Stream, CharsCode);
}

std::string ReadStreamText8(os::TStream& Stream, int32_t LengthCode, int32_t CharsCode) {
  // A one-byte length lies between 0 and 255, so it needs no sign or maximum check of its own.
  return ReadChars(Stream, ReadStreamU8(Stream, LengthCode), CharsCode);
}

void WriteStreamText32(os::TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t CharsCode) {
  if (Text.size() > INT32_MAX) throw ERangeError();
  WriteStreamI32(Stream, static_cast<int32_t>(Text.size()), LengthCode);
  if (!Text.empty()) WriteStreamBuffer(Text.data(), static_cast<int64_t>(Text.size()), Stream, CharsCode);
}

std::string ReadStreamText32(os::TStream& Stream, int32_t LengthCode, int32_t CharsCode, int32_t MaxLength) {
  // Kept from before the prefix is read, so the error points at the length field itself.
  const int64_t position = Stream.Position();
  const int32_t length = ReadStreamI32(Stream, LengthCode);
  // A bad length raises CharsCode; LengthCode is only for a prefix that could not be read.
  if (length < 0 || length > MaxLength)
    throw EZYRException::CreateFmt(CharsCode, "Invalid text length %d in stream at position %d, at most %d",
                                   length, position, MaxLength);
  return ReadChars(Stream, length, CharsCode);
}

const std::string& EngineTempPath() {
  // Initialised on the first call, so a later change of the environment has no effect.
  static const std::string path = os::TemporaryFolder() + "/";
  return path;
}

std::string MakeTemporaryFileName() {
  // The folder is passed without its trailing slash, "/tmp/" as "/tmp".
  std::string name = os::CreateTemporaryFile(EngineTempPath().substr(0, EngineTempPath().size() - 1), "ZYR");
  if (name.empty())
    throw EZYRException::CreateFmt(10104, "Cannot create file. FileName = %s",
                                   EngineTempPath() + "ZYR* (" + std::strerror(errno) + ")");
  return name;
}

}  // namespace kv::engine
