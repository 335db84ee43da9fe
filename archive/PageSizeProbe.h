// The page size of an archive whose file header is lost. Page 0 is the only
// place that states it, but every other page begins with a header naming its
// kind and the checksum of its stored bytes: under the right page size the
// intact pages line up and their checksums match, under any other they
// almost never do.
#pragma once

#include <cstdint>

#include "archive/KBXHugeFile.h"

namespace kv::archive {

// The page size under which the most pages of File carry a sound header and
// a matching checksum (Hint wins a tie); 0 when no page does.
int32_t ProbePageSize(TKBXHugeFile& File, int32_t Hint);

}  // namespace kv::archive
