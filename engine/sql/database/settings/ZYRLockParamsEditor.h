// TZYRLockParamsEditor: how often and how long the engine retries a lock of
// a shared database file before it gives up.
#pragma once

#include <cstdint>

#include "engine/sql/database/settings/ZYRPersistent.h"
#include "engine/storage/file/ZYRLockRetry.h"

namespace kv::engine::sql {

class TZYRLockParamsEditor : public TZYRPersistent {
 public:
  void Assign(const TZYRPersistent& Source) override;
  const char* GetClassName() const override { return "TZYRLockParamsEditor"; }

  int32_t GetDelay() const { return FDelay; }
  // Milliseconds between attempts; a negative value is ignored.
  void SetDelay(int32_t V) {
    if (V >= 0) FDelay = V;
  }
  int32_t GetRetryCount() const { return FRetryCount; }
  // Attempts of a lock; a value below 1 is ignored.
  void SetRetryCount(int32_t V) {
    if (V > 0) FRetryCount = V;
  }
  // The pair as the engine session takes it.
  TZYRLockParams ToLockParams() const { return {FRetryCount, FDelay}; }

 private:
  int32_t FDelay = 500;      // milliseconds
  int32_t FRetryCount = 10;  // attempts
};

}  // namespace kv::engine::sql
