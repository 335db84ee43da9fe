// Exact transfers on any stream: a short read or write, or a position that
// does not take, becomes an EZYRException with the caller's native code.
// Stored formats move their fields one by one through the typed routines
// below (little-endian whatever the machine), so a short or damaged stream
// names the field that failed. Also the engine's temporary folder and
// temporary file names.
#pragma once

#include <bit>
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
// A field of U's width from its little-endian bytes, and back.
template <class U>
inline void WriteStreamLE(os::TStream& Stream, U Bits, int32_t Code) {
  uint8_t b[sizeof(U)];
  if constexpr (sizeof(U) == 2) StoreLE16(b, Bits);
  if constexpr (sizeof(U) == 4) StoreLE32(b, Bits);
  if constexpr (sizeof(U) == 8) StoreLE64(b, Bits);
  WriteStreamBuffer(b, sizeof(U), Stream, Code);
}
template <class U>
inline U ReadStreamLE(os::TStream& Stream, int32_t Code) {
  uint8_t b[sizeof(U)];
  ReadStreamBuffer(b, sizeof(U), Stream, Code);
  if constexpr (sizeof(U) == 2) return LoadLE16(b);
  if constexpr (sizeof(U) == 4) return LoadLE32(b);
  if constexpr (sizeof(U) == 8) return LoadLE64(b);
}
inline void WriteStreamU16(os::TStream& Stream, uint16_t Value, int32_t Code) {
  WriteStreamLE<uint16_t>(Stream, Value, Code);
}
inline uint16_t ReadStreamU16(os::TStream& Stream, int32_t Code) { return ReadStreamLE<uint16_t>(Stream, Code); }
// Signed values travel as their two's-complement bits.
inline void WriteStreamI32(os::TStream& Stream, int32_t Value, int32_t Code) {
  WriteStreamLE<uint32_t>(Stream, static_cast<uint32_t>(Value), Code);
}
inline int32_t ReadStreamI32(os::TStream& Stream, int32_t Code) {
  return static_cast<int32_t>(ReadStreamLE<uint32_t>(Stream, Code));
}
inline void WriteStreamI64(os::TStream& Stream, int64_t Value, int32_t Code) {
  WriteStreamLE<uint64_t>(Stream, static_cast<uint64_t>(Value), Code);
}
inline int64_t ReadStreamI64(os::TStream& Stream, int32_t Code) {
  return static_cast<int64_t>(ReadStreamLE<uint64_t>(Stream, Code));
}
inline void WriteStreamDouble(os::TStream& Stream, double Value, int32_t Code) {
  WriteStreamLE<uint64_t>(Stream, std::bit_cast<uint64_t>(Value), Code);
}
inline double ReadStreamDouble(os::TStream& Stream, int32_t Code) {
  return std::bit_cast<double>(ReadStreamLE<uint64_t>(Stream, Code));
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
