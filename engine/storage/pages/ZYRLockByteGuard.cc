/*
 * Takes a lock byte through RetryWithDelay at construction and gives it back once, by an explicit
 * Release or by the destructor.
 */
#include "engine/storage/pages/ZYRLockByteGuard.h"

#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace kv::engine {

TZYRStateLockGuard::TZYRStateLockGuard(TZYRDiskPageManager& Store, const TZYRLockParams& Params)
    : FStore(Store), FStoreLock(Store.GetLock()) {
  FHeld = RetryWithDelay(Params, [this] { return FStore.LockState(); });
}

// FStoreLock is destroyed after this body runs, so the byte is given back while the store lock is
// still entered.
TZYRStateLockGuard::~TZYRStateLockGuard() {
  try {
    Release();
  } catch (...) {
    // A destructor cannot report; closing the file drops the byte at the latest.
  }
}

bool TZYRStateLockGuard::Release() {
  if (!FHeld) return true;
  // Cleared before the unlock, so a refused or throwing call is not repeated by the destructor.
  FHeld = false;
  return FStore.UnlockState();
}

TZYRTableListLockGuard::TZYRTableListLockGuard(TZYRDiskPageManager& Store, const TZYRLockParams& Params)
    : FStore(Store) {
  FHeld = RetryWithDelay(Params, [this] { return FStore.LockTables(); });
}

TZYRTableListLockGuard::~TZYRTableListLockGuard() {
  try {
    Release();
  } catch (...) {
  }
}

bool TZYRTableListLockGuard::Release() {
  if (!FHeld) return true;
  FHeld = false;
  return FStore.UnlockTables();
}

}  // namespace kv::engine
