// TZYRSQLParams: an SQL processor's list of parameters, which storage
// creates for each processor and otherwise leaves to the SQL layer.
#pragma once

#include <cstdint>

namespace kv::engine {

class TZYRSQLParams {
 public:
  virtual ~TZYRSQLParams() = default;
  virtual int32_t GetCount() const = 0;
};

}  // namespace kv::engine
