// EPictureError: a picture that cannot be read, written or processed (unknown
// or damaged data, a size beyond the limits, a refused parameter). The message
// says what is wrong in words a user can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace kv::ui {

class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kv::ui
