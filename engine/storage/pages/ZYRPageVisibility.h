// TZYRPageVisibility: a table's answer, asked by the page store for a cached
// page it found, whether that page's freshness must be checked against the
// store's state counter before it is used; and, while the table holds a lock
// that keeps every writer of its pages out, the counter it confirmed after
// that lock was granted, which pages read meanwhile may carry instead of one
// read from the file.
#pragma once

#include <cstdint>

namespace kv::engine {

class TZYRPageVisibility {
 public:
  virtual ~TZYRPageVisibility() = default;
  // StateCounterSeen: the store's state counter when the page was read.
  virtual bool MustRefresh(int32_t StateCounterSeen) = 0;
  // True with Counter set while the table's pages cannot change: Counter was
  // read from the file (a dead writer's journal rolled back first) after the
  // lock that guarantees it was granted. Pages read from storage now are at
  // least as new as Counter, so the store stamps them with it and reads a
  // page whose MustRefresh holds again without another header read.
  virtual bool TrustedStateCounter(int32_t& Counter) {
    (void)Counter;
    return false;
  }
};

}  // namespace kv::engine
