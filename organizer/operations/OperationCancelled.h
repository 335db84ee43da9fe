// EOperationCancelled: thrown out of a progress callback that has no way to
// ask for a stop (the archive's stream callbacks) when the user cancelled the
// running operation. The archive drops what it had half written when any
// exception passes through it.
#pragma once

#include <stdexcept>

namespace kv::organizer {

class EOperationCancelled : public std::runtime_error {
 public:
  EOperationCancelled() : std::runtime_error("Operation cancelled") {}
};

}  // namespace kv::organizer
