// What expression nodes need of the parts built around them: the relational
// operator whose output fields a field node reads, the select-list aliases,
// and, through one environment object that the statement layer hands the
// expression, the queries of sub-queries, the table that LASTAUTOINC reads
// and the set of values that a DISTINCT aggregate has already counted.
// The relational operators, the query component and the table component
// implement these; tests use stand-ins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv::engine {
class TZYRVariant;
}  // namespace kv::engine

namespace kv::engine::sql {

class TZYRSQLParams;

// One output field of a relational operator, as a field node binds to it.
struct TZYRExprFieldInfo {
  int32_t FieldNo = -1;  // the operator's field number
  uint8_t DataType = 0;  // engine (advanced) type
  int32_t DataSize = 0;
};

// A relational operator as field nodes see it.
class TZYRExprFieldSource {
 public:
  virtual ~TZYRExprFieldSource() = default;
  // The number of output fields matching FieldName and, when not empty,
  // TableName (the table's name or alias); Info describes the first match.
  virtual int32_t FindFields(const std::string& FieldName, const std::string& TableName, TZYRExprFieldInfo& Info) = 0;
  // The current value of output field FieldNo.
  virtual void GetFieldValue(int32_t FieldNo, TZYRVariant& Value) = 0;
};

// One select-list item, for resolving aliases used in a condition.
struct TZYRExprAlias {
  std::string Alias;
  std::string TableName;
  std::string FieldName;
  bool IsExpression = false;
};

// What sub-queries and LASTAUTOINC are created with.
struct TZYRExprContext {
  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
  const TZYRSQLParams* Params = nullptr;  // borrowed; values are copied by name
};

// A prepared sub-query. It does not see the outer row.
class TZYRExprSubQuery {
 public:
  virtual ~TZYRExprSubQuery() = default;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Moves to the first row (false when there is none) or the next one, and
  // reads the row's first column into Value.
  virtual bool First(TZYRVariant& Value) = 0;
  virtual bool Next(TZYRVariant& Value) = 0;
  // Whether some row's first column equals Value (a null finds a null).
  virtual bool Locate(const TZYRVariant& Value) = 0;
  // The engine type of the first column, known once prepared.
  virtual uint8_t GetFirstColumnType() = 0;
};

// A read-only open table for LASTAUTOINC.
class TZYRExprAutoIncTable {
 public:
  virtual ~TZYRExprAutoIncTable() = default;
  // The field's number and engine type, -1 when the table has no such field.
  virtual int32_t FindField(const std::string& FieldName, uint8_t& DataType) = 0;
  virtual int64_t GetLastAutoIncValue(int32_t FieldNo) = 0;
};

// The values a DISTINCT aggregate has counted in one group.
class TZYRExprDistinctSet {
 public:
  virtual ~TZYRExprDistinctSet() = default;
  // True (and the value is kept) when no equal value was added before.
  virtual bool AddIfNew(const TZYRVariant& Value) = 0;
};

// Made by the statement layer; the expression borrows it.
class TZYRExprEnvironment {
 public:
  virtual ~TZYRExprEnvironment() = default;
  // Prepared, with the parameters of Context.Params copied in by name; a
  // wrong query raises here, so a bad sub-query fails the parse.
  virtual std::unique_ptr<TZYRExprSubQuery> CreateSubQuery(const std::string& SQL, const TZYRExprContext& Context) = 0;
  // Opened at once; a missing table raises.
  virtual std::unique_ptr<TZYRExprAutoIncTable> OpenAutoIncTable(const std::string& TableName,
                                                                 const TZYRExprContext& Context) = 0;
  // A fresh set for values of the given engine type and size; nil lets the
  // aggregate keep the values in memory itself.
  virtual std::unique_ptr<TZYRExprDistinctSet> CreateDistinctSet(uint8_t DataType, int32_t DataSize) = 0;
};

}  // namespace kv::engine::sql
