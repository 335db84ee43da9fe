// The disk database tests' session: one file, short lock waits and small
// pages.
#pragma once

#include <string>

#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace kv::engine::testing {

constexpr TZYRLockParams kDiskDatabaseLocks{2, 5};

// A session on one file with the lock parameters and options of these tests.
class TDiskDatabaseSession : public TSessionDouble {
 public:
  TDiskDatabaseSession(const std::string& FileName, bool Exclusive = false) {
    SetDatabaseFileName(FileName);
    SetExclusive(Exclusive);
    SetLockParams(kDiskDatabaseLocks);
    GetDatabaseOptions() = {3, 512, 8, 7};
  }
};

}  // namespace kv::engine::testing
