// Comparison of names inside an archive: without regard to case, the same on
// every host (the collation of common/Collation.h), so the directory's
// name-sorted index never depends on the user's locale. A name never compares
// equal to a longer one that continues it ("New" < "New Folder").
#pragma once

namespace kv::archive {

// Negative when Name1 sorts first, 0 when equal, positive when Name2 sorts
// first. Names are NUL-terminated UTF-8; an absent (null) name equals an
// empty one and sorts before every other.
int KBXCompareNames(const char* Name1, const char* Name2);

}  // namespace kv::archive
