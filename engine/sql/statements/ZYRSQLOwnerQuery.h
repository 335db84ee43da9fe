// TZYRSQLOwnerQuery: what a statement reads of the query whose processor
// runs it: where its tables live (engine, session, database, in memory),
// the parameter values, the database component held while the script runs
// and the data set that record events name. The query component implements
// it; statement tests use a stand-in.
#pragma once

#include <string>

namespace kv::engine::sql {

class TZYRDatabase;
class TZYRDatabaseClient;
class TZYREngine;
class TZYRExprEnvironment;
class TZYRSQLParams;

class TZYRSQLOwnerQuery {
 public:
  virtual ~TZYRSQLOwnerQuery() = default;

  virtual TZYREngine& GetEngine() const = 0;
  virtual const std::string& GetDatabaseName() const = 0;
  // Empty: the default session.
  virtual const std::string& GetSessionName() const = 0;
  virtual bool GetInMemory() const = 0;
  virtual bool GetRequestLive() const = 0;
  // The values the script's parameter tokens read; nil when there are none.
  virtual const TZYRSQLParams* GetSQLParams() const = 0;
  // The connected database component the query holds while its script
  // runs; nil when it holds none.
  virtual TZYRDatabase* GetDatabase() const = 0;
  // The data set the database component's record events report.
  virtual TZYRDatabaseClient& GetEventSender() = 0;
  // Sub-queries and LASTAUTOINC of the statements' expressions; may be nil.
  virtual TZYRExprEnvironment* GetExprEnvironment() = 0;
};

}  // namespace kv::engine::sql
