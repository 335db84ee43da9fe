// TZYRParam and TZYRParams: the parameters of a query as the application
// sets them (a name, a field type, a value and whether the application set
// it), and the parser that finds them in SQL text: a colon followed by a
// name, outside quotes, brackets and comments. A query turns them into the
// engine's TZYRSQLParams before its script runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariant.h"

namespace kv::engine::sql {

class TZYRField;

// The end of the quoted text, bracketed name or comment that starts at
// S[i]; i when none starts there.
size_t SkipSQLLiteral(const std::string& S, size_t i);

class TZYRParam {
 public:
  explicit TZYRParam(std::string Name = {}) : FName(std::move(Name)) {}

  const std::string& GetName() const { return FName; }
  void SetName(std::string V) { FName = std::move(V); }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType V) { FDataType = V; }
  // Set by the application (a setter or SetValue); a parameter that is not
  // takes its value from the query's master data set at each run.
  bool GetBound() const { return FBound; }
  void SetBound(bool V) { FBound = V; }

  bool IsNull() const { return FValue.VType == TZYROleVariant::varEmpty || FValue.VType == TZYROleVariant::varNull; }
  const TZYROleVariant& GetValue() const { return FValue; }
  // The value with its field type; the parameter becomes bound.
  void SetValue(const TZYROleVariant& Value, TFieldType DataType);
  // Null, keeping the type.
  void Clear();
  void SetAsString(std::string_view V);
  void SetAsInteger(int32_t V);
  void SetAsLargeInt(int64_t V);
  void SetAsFloat(double V);
  void SetAsBoolean(bool V);
  void SetAsDateTime(double V);
  // The bytes of a BLOB parameter.
  void SetAsBlob(std::string_view Bytes);
  // The value as text (BLOB bytes as they are); "" when null.
  std::string GetAsString() const;

  // Name, type, value and bound flag of Source.
  void Assign(const TZYRParam& Source) { *this = Source; }
  // The type and value of a data set field of the current record (bound is left alone).
  void AssignField(TZYRField& Field);

 private:
  std::string FName;
  TFieldType FDataType = ftUnknown;
  TZYROleVariant FValue;  // varEmpty until set
  bool FBound = false;
};

class TZYRParams {
 public:
  TZYRParams() = default;
  TZYRParams(const TZYRParams& Other) { Assign(Other); }
  TZYRParams& operator=(const TZYRParams& Other) {
    if (this != &Other) Assign(Other);
    return *this;
  }

  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  // Raises "List index out of bounds (%d)" outside 0 .. GetCount() - 1.
  TZYRParam& GetItem(int32_t Index) const;
  // The first parameter named Name without regard to case; nil when none.
  TZYRParam* FindParam(std::string_view Name) const;
  // Raises "Parameter '%s' not found".
  TZYRParam& ParamByName(std::string_view Name) const;
  TZYRParam& CreateParam(std::string Name, TFieldType DataType = ftUnknown);
  void Clear() { FItems.clear(); }
  // Copies of Source's parameters in place of these.
  void Assign(const TZYRParams& Source);
  // Each parameter of Source whose name is here gives its type, value and bound flag.
  void AssignValues(const TZYRParams& Source);

  // SQL with each parameter (":name" outside quotes, brackets and comments)
  // replaced by "?"; with Create, a parameter of each new name is appended.
  std::string ParseSQL(const std::string& SQL, bool Create);

 private:
  std::vector<std::unique_ptr<TZYRParam>> FItems;
};

}  // namespace kv::engine::sql
