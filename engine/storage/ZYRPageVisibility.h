// TZYRPageVisibility: a table's answer, asked by the page store for a cached
// page it found, whether that page's freshness must be checked against the
// store's state counter before it is used.
#pragma once

#include <cstdint>

namespace kv::engine {

class TZYRPageVisibility {
 public:
  virtual ~TZYRPageVisibility() = default;
  // StateCounterSeen: the store's state counter when the page was read.
  virtual bool MustRefresh(int32_t StateCounterSeen) = 0;
};

}  // namespace kv::engine
