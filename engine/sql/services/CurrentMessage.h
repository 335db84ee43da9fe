// The message of the exception being handled, for logs that collect
// failures instead of passing them on: the platform's exceptions give
// theirs, anything else "Unknown error". Call only inside a catch block.
#pragma once

#include <exception>
#include <string>

namespace kv::engine::sql {

inline std::string CurrentMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace kv::engine::sql
