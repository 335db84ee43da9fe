// The file a temporary table spills to (its records past the memory limit,
// or its BLOBs): a stream over a temporary file that has no name in any
// folder, so nothing of it is left behind when the table goes or the
// process dies, and whose bytes reach the disk only enciphered, with a key of
// its own that lives only in memory.
#pragma once

#include <memory>

#include "engine/base/streams/ZYRStream.h"

namespace kv::engine {

// A new, empty file; raises 10104 when the temporary folder refuses it.
std::unique_ptr<TZYRStream> CreateTemporaryTableFile();

}  // namespace kv::engine
