// A re-entrant lock owned by one object, entered and left explicitly, as the
// engine's shared objects use theirs (Lock / Unlock around a critical region).
#pragma once

#include <mutex>

namespace kv::os {

class CriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }

  // BasicLockable, so std::lock_guard / std::unique_lock work on it.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex FMutex;  // re-entrant: the owner may enter again
};

}  // namespace kv::os
