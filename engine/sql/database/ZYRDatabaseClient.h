// TZYRDatabaseClient: what the database component and the engine need of a
// data set that works through a database: to be disconnected when the
// database closes, and to follow a database that is renamed.
#pragma once

#include <string>

namespace kv::engine::sql {

class TZYRDatabaseClient {
 public:
  virtual ~TZYRDatabaseClient() = default;
  // Closes the data set and frees its engine cursor.
  virtual void Disconnect() = 0;
  virtual const std::string& GetDatabaseName() const = 0;
  virtual void SetDatabaseName(const std::string& Name) = 0;
};

}  // namespace kv::engine::sql
