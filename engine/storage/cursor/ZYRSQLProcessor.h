// TZYRSQLProcessor: runs SQL text for a query component; the SQL layer's
// local processor implements Execute. It owns its parameter list, which it
// gets from the SQL layer's services.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/sqlapi/ZYRSQLParams.h"

namespace kv::engine {

class TZYRQuery;  // the query component of the data-access layer
class TZYRSQLServices;

class TZYRSQLProcessor {
 public:
  // Query is not owned and may be nil.
  TZYRSQLProcessor(TZYRSQLServices& Services, TZYRQuery* Query);
  TZYRSQLProcessor(const TZYRSQLProcessor&) = delete;
  TZYRSQLProcessor& operator=(const TZYRSQLProcessor&) = delete;
  virtual ~TZYRSQLProcessor();

  // The result cursor, or none. Base: affected rows 0, none.
  virtual std::unique_ptr<TZYRCursor> Execute();

  // Execute, discarding the result cursor.
  void ExecSQL();
  // Nil is taken for an empty text.
  void SetSQL(const char* Text);
  const std::string& GetSQL() const { return FSQL; }

  TZYRQuery* GetQuery() const { return FQuery; }
  TZYRSQLParams& GetParams() const { return *FParams; }
  int64_t GetAffectedRows() const { return FAffectedRows; }
  void SetAffectedRows(int64_t V) { FAffectedRows = V; }
  uint8_t GetFlag1() const { return FFlag1; }
  void SetFlag1(uint8_t V) { FFlag1 = V; }
  uint8_t GetFlag2() const { return FFlag2; }
  void SetFlag2(uint8_t V) { FFlag2 = V; }
  int32_t GetState() const { return FState; }
  void SetState(int32_t V) { FState = V; }
  int32_t GetValue() const { return FValue; }
  void SetValue(int32_t V) { FValue = V; }

 private:
  TZYRQuery* FQuery;                       // not owned
  uint8_t FFlag1 = 0;                      // flags and state of the implementing processor
  uint8_t FFlag2 = 0;
  int32_t FState = 0;
  int64_t FAffectedRows = 0;
  std::string FSQL;
  std::unique_ptr<TZYRSQLParams> FParams;  // from the SQL layer's services
  int32_t FValue = 0;                      // the implementing processor's, 0 at creation
};

}  // namespace kv::engine
