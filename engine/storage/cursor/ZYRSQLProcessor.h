// TZYRSQLProcessor: runs SQL text for a query component; the SQL layer's
// local processor implements Execute. It owns its parameter list, which it
// gets from the SQL layer's services, and keeps what the query hands in
// (the live-result request, the in-memory flag) and what the run hands
// back (the read-only result flag, the rows affected).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/sqlapi/ZYRSQLParams.h"

namespace kv::engine {

class TZYRSQLServices;

class TZYRSQLProcessor {
 public:
  explicit TZYRSQLProcessor(TZYRSQLServices& Services);
  TZYRSQLProcessor(const TZYRSQLProcessor&) = delete;
  TZYRSQLProcessor& operator=(const TZYRSQLProcessor&) = delete;
  virtual ~TZYRSQLProcessor();

  // Runs the script. The result cursor, or nil, stays the processor's until
  // the next run or its end. Base: affected rows 0, nil.
  virtual TZYRCursor* Execute();

  // Execute, dropping the result cursor.
  void ExecSQL() { Execute(); }
  // Nil is taken for an empty text.
  void SetSQL(const char* Text);
  const std::string& GetSQL() const { return FSQL; }

  TZYRSQLParams& GetParams() const { return *FParams; }
  int64_t GetAffectedRows() const { return FAffectedRows; }
  void SetAffectedRows(int64_t V) { FAffectedRows = V; }
  // Out: the last cursor-returning statement's result cannot be edited.
  bool GetReadOnlyResult() const { return FReadOnlyResult; }
  void SetReadOnlyResult(bool V) { FReadOnlyResult = V; }
  // In: the query asks for an editable result.
  bool GetRequestLive() const { return FRequestLive; }
  void SetRequestLive(bool V) { FRequestLive = V; }
  bool GetInMemory() const { return FInMemory; }
  void SetInMemory(bool V) { FInMemory = V; }

 private:
  bool FReadOnlyResult = false;
  bool FRequestLive = false;
  bool FInMemory = false;
  int64_t FAffectedRows = 0;               // summed over the script's statements
  std::string FSQL;
  std::unique_ptr<TZYRSQLParams> FParams;  // from the SQL layer's services
};

}  // namespace kv::engine
