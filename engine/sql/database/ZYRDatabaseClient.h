// TZYRDatabaseClient: what the database component and the engine need of a
// data set that works through a database: to be disconnected when the
// database closes, to follow a database that is renamed, and to take the
// name of an automatically named session.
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
  // The session it belongs to (empty: the default session).
  virtual const std::string& GetSessionName() const = 0;
  virtual void SetSessionName(const std::string& Name) = 0;
};

}  // namespace kv::engine::sql
