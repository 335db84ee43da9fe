// Scoped holds of a disk store's state and table-list lock bytes. A guard
// takes its byte with the retry rule when it is made and gives it back when
// it goes, on every path, so an error cannot leave a byte held. The state
// guard also keeps the store lock entered for its scope: the state byte is
// re-entrant inside one store, and only this keeps another thread of the
// process from passing it meanwhile.
#pragma once

#include <mutex>

#include "engine/storage/file/ZYRLockRetry.h"
#include "platform/os/CriticalSection.h"

namespace kv::engine {

class TZYRDiskPageManager;

class TZYRStateLockGuard {
 public:
  // Tries the byte by Params' retry rule; Held() tells whether it was granted.
  TZYRStateLockGuard(TZYRDiskPageManager& Store, const TZYRLockParams& Params);
  ~TZYRStateLockGuard();
  TZYRStateLockGuard(const TZYRStateLockGuard&) = delete;
  TZYRStateLockGuard& operator=(const TZYRStateLockGuard&) = delete;

  bool Held() const { return FHeld; }
  // Gives the byte back now; false when the system refused the unlock.
  bool Release();

 private:
  TZYRDiskPageManager& FStore;
  std::unique_lock<os::CriticalSection> FStoreLock;  // entered while the guard lives
  bool FHeld = false;
};

class TZYRTableListLockGuard {
 public:
  TZYRTableListLockGuard(TZYRDiskPageManager& Store, const TZYRLockParams& Params);
  ~TZYRTableListLockGuard();
  TZYRTableListLockGuard(const TZYRTableListLockGuard&) = delete;
  TZYRTableListLockGuard& operator=(const TZYRTableListLockGuard&) = delete;

  bool Held() const { return FHeld; }
  bool Release();

 private:
  TZYRDiskPageManager& FStore;
  bool FHeld = false;
};

}  // namespace kv::engine
