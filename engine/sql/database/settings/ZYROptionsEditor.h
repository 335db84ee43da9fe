// TZYROptionsEditor: the options a new database file is made with and that
// a connection reads back from the file: the session limit, page size,
// extent size and random search retries. The setters clamp to what the file
// format can hold; values read back from a file are set as they are.
#pragma once

#include <array>
#include <cstdint>

#include "engine/sql/database/settings/ZYRPersistent.h"

namespace kv::engine::sql {

class TZYROptionsEditor : public TZYRPersistent {
 public:
  static constexpr int32_t MaxSessionCountLimit = 1000000;
  static constexpr int32_t MinPageSize = 128;
  static constexpr int32_t MaxPageSize = 65535;  // a 16-bit value in the file
  static constexpr int32_t MinExtentPageCount = 4;
  static constexpr int32_t MaxExtentPageCount = 100;
  static constexpr int32_t MaxRandomSearchRetryCount = 100;

  void Assign(const TZYRPersistent& Source) override;
  const char* GetClassName() const override { return "TZYROptionsEditor"; }

  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t V);
  int32_t GetPageSize() const { return FPageSize; }
  void SetPageSize(int32_t V);
  int32_t GetExtentPageCount() const { return FExtentPageCount; }
  void SetExtentPageCount(int32_t V);
  int32_t GetRandomSearchRetryCount() const { return FRandomSearchRetryCount; }
  void SetRandomSearchRetryCount(int32_t V);

  // The four values in the engine session's order: MaxSessionCount,
  // PageSize, ExtentPageCount, RandomSearchRetryCount.
  std::array<int32_t, 4> ToSessionOptions() const;
  // Reads them back unclamped (the file's values stand as they are).
  void FromSessionOptions(const std::array<int32_t, 4>& Options);

 private:
  int32_t FMaxSessionCount = 367;
  int32_t FPageSize = 4096;
  int32_t FExtentPageCount = 8;
  int32_t FRandomSearchRetryCount = 10;
};

}  // namespace kv::engine::sql
