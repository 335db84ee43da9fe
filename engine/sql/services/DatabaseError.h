// EDatabaseError: misuse of the access layer's components (a wrong state, a
// missing name), told apart from the engine's own EZYRException, which
// carries a native code. Messages are the components' plain texts, such as
// "Database name missing".
#pragma once

#include <stdexcept>
#include <string>

namespace kv::engine::sql {

class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void DatabaseError(const std::string& Message) { throw EDatabaseError(Message); }

}  // namespace kv::engine::sql
