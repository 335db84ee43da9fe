/*
 * Turns null names into empty views, so that null and empty compare alike, and leaves the order to
 * CollateUtf8.
 */
#include "archive/KBXNameCollation.h"

#include <string_view>

#include "common/Collation.h"

namespace kv::archive {

int KBXCompareNames(const char* Name1, const char* Name2) {
  std::string_view a = Name1 != nullptr ? std::string_view(Name1) : std::string_view();
  std::string_view b = Name2 != nullptr ? std::string_view(Name2) : std::string_view();
  return kv::CollateUtf8(a, b, true);
}

}  // namespace kv::archive
