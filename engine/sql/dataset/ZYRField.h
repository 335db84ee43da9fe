// TZYRField: one column of an open data set, tagged by its engine type
// (one class for every type). Values go through TZYRVariant and are
// converted to the column's type on the way in; a BLOB column is read and
// written as bytes through the cursor's BLOB stream.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/values/ZYRVariant.h"

namespace kv::engine::sql {

class TZYRDataSet;

class TZYRField {
 public:
  TZYRField(TZYRDataSet& DataSet, std::string Name, int32_t FieldNo, int32_t TableFieldNo, uint8_t AdvancedType,
            int32_t Size);

  TZYRDataSet& GetDataSet() const { return FDataSet; }
  const std::string& GetFieldName() const { return FName; }
  // 0-based position among the data set's fields.
  int32_t GetFieldNo() const { return FFieldNo; }
  // Position among the table's fields (BLOB streams count those).
  int32_t GetTableFieldNo() const { return FTableFieldNo; }
  uint8_t GetDataType() const { return FDataType; }
  int32_t GetSize() const { return FSize; }
  bool IsBLOB() const;
  bool IsAutoInc() const;
  // A calculated field has no table field; its value lives with the record.
  bool IsCalculated() const { return FCalcSlot >= 0; }
  int32_t GetCalcSlot() const { return FCalcSlot; }
  void SetCalcSlot(int32_t V) { FCalcSlot = V; }
  // Part of the key a provider identifies the field's record by.
  bool GetInKey() const { return FInKey; }
  void SetInKey(bool V) { FInKey = V; }

  // The value in the buffer the data set's state works on.
  void GetValue(TZYRVariant& Value) const;
  // Nil or a null variant clears the field; 10007 outside edit, insert and set key.
  void SetValue(const TZYRVariant& Value);
  bool IsNull() const;
  void Clear() { SetValue(TZYRVariant()); }

  std::string GetAsString();
  void SetAsString(const std::string& V);
  int64_t GetAsLargeInt() const;
  void SetAsLargeInt(int64_t V);
  int32_t GetAsInteger() const { return int32_t(GetAsLargeInt()); }
  void SetAsInteger(int32_t V) { SetAsLargeInt(V); }
  // Floats: a SINGLE column takes the float its shortest round-trip text
  // of 15 digits gives (0.1 stores as the float nearest 0.1).
  double GetAsFloat() const;
  void SetAsFloat(double V);
  // Dates and times (days since 30/12/1899) by the column's type: a DATE
  // keeps the day, a TIME the time of day, DATETIME and TIMESTAMP both.
  TDateTime GetAsDateTime() const;
  void SetAsDateTime(TDateTime V);
  // A BLOB (or any) column's bytes; writing a BLOB goes through its stream.
  std::string GetAsBytes();
  void SetAsBytes(const std::string& V);

 private:
  TZYRDataSet& FDataSet;
  std::string FName;
  int32_t FFieldNo;
  int32_t FTableFieldNo;
  uint8_t FDataType;  // the engine's advanced type
  int32_t FSize;
  int32_t FCalcSlot = -1;  // index among the calculated values; -1: a data field
  bool FInKey = false;     // a key field for a provider's updates
};

// The native form of a date and time: milliseconds since 01/01/0001.
inline double DateTimeToNativeMSecs(TDateTime X) { return (X + 693594.0) * 86400000.0; }
inline TDateTime NativeMSecsToDateTime(double MSecs) { return MSecs / 86400000.0 - 693594.0; }

}  // namespace kv::engine::sql
