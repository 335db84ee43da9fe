// Exact transfers on any stream: a short read or write, or a position that
// does not take, becomes an EZYRException with the caller's native code.
// Stored formats move their fields one by one through the typed routines
// below (little-endian whatever the machine), so a short or damaged stream
// names the field that failed. Also the engine's temporary folder and
// temporary file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Endian.h"
#include "platform/os/Stream.h"

namespace kv::engine {

void WriteStreamBuffer(const void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code);
void ReadStreamBuffer(void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code);
// Raises Code with the read message when fewer than Count bytes are left
// behind the position (or Count is negative): a size read from a stream is
// checked so before anything is allocated for it.
void CheckStreamBytesLeft(os::TStream& Stream, int64_t Count, int32_t Code);
void SetStreamPosition(os::TStream& Stream, int32_t Code, int64_t Position);

// One little-endian field each; Code is the field's native code.
inline void WriteStreamU8(os::TStream& Stream, uint8_t Value, int32_t Code) {
  WriteStreamBuffer(&Value, 1, Stream, Code);
}
inline uint8_t ReadStreamU8(os::TStream& Stream, int32_t Code) {
  uint8_t v;
  ReadStreamBuffer(&v, 1, Stream, Code);
  return v;
}
// A boolean is one byte, 1 for true; any non-zero byte reads as true.
inline void WriteStreamBool(os::TStream& Stream, bool Value, int32_t Code) {
  WriteStreamU8(Stream, Value ? 1 : 0, Code);
}
inline bool ReadStreamBool(os::TStream& Stream, int32_t Code) { return ReadStreamU8(Stream, Code) != 0; }
inline void WriteStreamU16(os::TStream& Stream, uint16_t Value, int32_t Code) {
  uint8_t b[2];
  StoreLE16(b, Value);
  WriteStreamBuffer(b, 2, Stream, Code);
}
inline uint16_t ReadStreamU16(os::TStream& Stream, int32_t Code) {
  uint8_t b[2];
  ReadStreamBuffer(b, 2, Stream, Code);
  return LoadLE16(b);
}
inline void WriteStreamI32(os::TStream& Stream, int32_t Value, int32_t Code) {
  uint8_t b[4];
  StoreLE32(b, static_cast<uint32_t>(Value));
  WriteStreamBuffer(b, 4, Stream, Code);
}
inline int32_t ReadStreamI32(os::TStream& Stream, int32_t Code) {
  uint8_t b[4];
  ReadStreamBuffer(b, 4, Stream, Code);
  return LoadLE32s(b);
}
inline void WriteStreamI64(os::TStream& Stream, int64_t Value, int32_t Code) {
  uint8_t b[8];
  StoreLE64(b, static_cast<uint64_t>(Value));
  WriteStreamBuffer(b, 8, Stream, Code);
}
inline int64_t ReadStreamI64(os::TStream& Stream, int32_t Code) {
  uint8_t b[8];
  ReadStreamBuffer(b, 8, Stream, Code);
  return LoadLE64s(b);
}
inline void WriteStreamDouble(os::TStream& Stream, double Value, int32_t Code) {
  uint8_t b[8];
  StoreLEDouble(b, Value);
  WriteStreamBuffer(b, 8, Stream, Code);
}
inline double ReadStreamDouble(os::TStream& Stream, int32_t Code) {
  uint8_t b[8];
  ReadStreamBuffer(b, 8, Stream, Code);
  return LoadLEDouble(b);
}

// Length-prefixed single-byte text: a uint8 (Text8) or int32 (Text32) length
// under LengthCode, then the characters under CharsCode. Writing text longer
// than the prefix holds raises the platform range error and writes nothing.
// Reading checks the length against the bytes left (and Text32 against
// MaxLength) under CharsCode before it allocates.
void WriteStreamText8(os::TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t CharsCode);
std::string ReadStreamText8(os::TStream& Stream, int32_t LengthCode, int32_t CharsCode);
void WriteStreamText32(os::TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t CharsCode);
std::string ReadStreamText32(os::TStream& Stream, int32_t LengthCode, int32_t CharsCode,
                             int32_t MaxLength = INT32_MAX);

// The system's temporary folder, read once (TMPDIR, else /tmp), with a
// trailing '/'.
const std::string& EngineTempPath();

// Creates an empty file with a new unpredictable name beginning with "ZYR" in
// EngineTempPath, readable only by its owner, and returns its name. Callers
// that need no name use TZYRFileStream::CreateTemporary instead, whose file
// never appears in the folder.
std::string MakeTemporaryFileName();

}  // namespace kv::engine
