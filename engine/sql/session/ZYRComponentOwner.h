// TZYRComponentOwner: what a form or data module is to the access layer's
// components: the owner of sessions, database components and data sets. A
// session with an automatic name gives that name to the database components
// and data sets of its owner, also to those inserted later.
#pragma once

#include <vector>

namespace kv::engine::sql {

class TZYRDatabase;
class TZYRDatabaseClient;
class TZYRSession;

class TZYRComponentOwner {
 public:
  TZYRComponentOwner() = default;
  // Its sessions and database components stay, without an owner.
  ~TZYRComponentOwner();
  TZYRComponentOwner(const TZYRComponentOwner&) = delete;
  TZYRComponentOwner& operator=(const TZYRComponentOwner&) = delete;

  // A data set joins (and takes the automatic session's name) or leaves.
  void InsertDataSet(TZYRDatabaseClient& DataSet);
  void RemoveDataSet(TZYRDatabaseClient& DataSet) noexcept;
  // Called by the components themselves.
  void InsertDatabase(TZYRDatabase& Database);
  void RemoveDatabase(TZYRDatabase& Database) noexcept;
  void InsertSession(TZYRSession& Session);
  void RemoveSession(TZYRSession& Session) noexcept;

  // The session of this owner with AutoSessionName set; nil when none.
  TZYRSession* FindAutoSession() const;
  const std::vector<TZYRSession*>& GetSessions() const { return FSessions; }
  const std::vector<TZYRDatabase*>& GetDatabases() const { return FDatabases; }
  const std::vector<TZYRDatabaseClient*>& GetDataSets() const { return FDataSets; }

 private:
  std::vector<TZYRSession*> FSessions;         // not owned
  std::vector<TZYRDatabase*> FDatabases;       // not owned
  std::vector<TZYRDatabaseClient*> FDataSets;  // not owned
};

}  // namespace kv::engine::sql
