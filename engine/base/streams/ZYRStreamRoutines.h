// Exact transfers on any stream: a short read or write, or a position that
// does not take, becomes an EZYRException with the caller's native code.
// Also the engine's temporary folder and temporary file names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Stream.h"

namespace kv::engine {

void WriteStreamBuffer(const void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code);
void ReadStreamBuffer(void* Buffer, int64_t Count, os::TStream& Stream, int32_t Code);
// Raises Code with the read message when fewer than Count bytes are left
// behind the position (or Count is negative): a size read from a stream is
// checked so before anything is allocated for it.
void CheckStreamBytesLeft(os::TStream& Stream, int64_t Count, int32_t Code);
void SetStreamPosition(os::TStream& Stream, int32_t Code, int64_t Position);

// The system's temporary folder, read once (TMPDIR, else /tmp), with a
// trailing '/'.
const std::string& EngineTempPath();

// Creates an empty file with a new unpredictable name beginning with "ZYR" in
// EngineTempPath, readable only by its owner, and returns its name. Callers
// that need no name use TZYRFileStream::CreateTemporary instead, whose file
// never appears in the folder.
std::string MakeTemporaryFileName();

}  // namespace kv::engine
