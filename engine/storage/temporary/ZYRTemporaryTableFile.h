// The file a temporary table spills to (its records past the memory limit,
// or its BLOBs): a stream over a temporary file that has no name in any
// folder, so nothing of it is left behind when the table goes or the
// process dies, and whose bytes reach the disk only enciphered, with a key of
// its own that lives only in memory.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/streams/ZYRStream.h"

namespace kv::engine {

// A new, empty file; raises 10104 when the temporary folder refuses it.
std::unique_ptr<TZYRStream> CreateTemporaryTableFile();

// A file inside a table stream: its bytes in clear at Stream's position,
// which then moves past them (Code when it cannot).
void WriteEmbeddedFile(TZYRStream& File, os::TStream& Stream, int32_t Code);
// A new file with the Size bytes at Stream's position, checked to be there
// (Code) before anything is made; Stream moves past them.
std::unique_ptr<TZYRStream> ReadEmbeddedFile(os::TStream& Stream, int64_t Size, int32_t Code);

}  // namespace kv::engine
