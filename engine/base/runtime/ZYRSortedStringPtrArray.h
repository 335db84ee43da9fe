// TZYRSortedStringPtrArray: a plain list of string pointers that its user
// keeps in order; it has no operations of its own.
#pragma once

#include <vector>

namespace kv::engine {

using TZYRSortedStringPtrArray = std::vector<const void*>;

}  // namespace kv::engine
