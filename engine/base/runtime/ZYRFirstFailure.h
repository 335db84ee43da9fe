// TZYRFirstFailure: runs the steps of a close, release or rollback one after
// another whatever each of them does, keeping the first failure to raise
// once all of them ran, so that one failing step never leaves the others
// undone.
#pragma once

#include <exception>

namespace kv::engine {

class TZYRFirstFailure {
 public:
  template <class F>
  void Step(F&& Body) {
    try {
      Body();
    } catch (...) {
      if (!FFirst) FFirst = std::current_exception();
    }
  }
  bool Failed() const { return static_cast<bool>(FFirst); }
  void Raise() {
    if (FFirst) std::rethrow_exception(FFirst);
  }

 private:
  std::exception_ptr FFirst;  // the first failure, nil while none
};

}  // namespace kv::engine
