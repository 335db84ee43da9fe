/*
 * Turns typed reads and writes of one column into calls on the data set that owns it. Ordinary
 * values travel in a temporary variant through GetValue and SetValue, so the data set decides
 * which buffer is used. BLOB text bypasses the variant and goes through ReadBLOB and WriteBLOB.
 * The field holds no value itself, only a reference to its data set, which must outlive it.
 */
#include "engine/sql/dataset/ZYRField.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::engine::sql {

TZYRField::TZYRField(TZYRDataSet& DataSet, std::string Name, int32_t FieldNo, int32_t TableFieldNo,
                     uint8_t AdvancedType, int32_t Size)
    : FDataSet(DataSet), FName(std::move(Name)), FFieldNo(FieldNo), FTableFieldNo(TableFieldNo),
      FDataType(AdvancedType), FSize(Size) {}

bool TZYRField::IsBLOB() const { return IsBLOBAdvancedType(FDataType); }
bool TZYRField::IsAutoInc() const { return IsAutoIncAdvancedType(FDataType); }

void TZYRField::GetValue(TZYRVariant& Value) const { FDataSet.GetFieldValue(*this, Value); }
void TZYRField::SetValue(const TZYRVariant& Value) { FDataSet.SetFieldValue(*this, Value); }

bool TZYRField::IsNull() const {
  TZYRVariant v;
  GetValue(v);
  return v.IsNull();
}

std::string TZYRField::GetAsString() {
  if (IsBLOB()) return GetAsBytes();
  TZYRVariant v;
  GetValue(v);
  return v.IsNull() ? std::string() : v.GetAsString();
}

void TZYRField::SetAsString(const std::string& V) {
  if (IsBLOB()) return SetAsBytes(V);
  TZYRVariant v;
  v.SetAsString(V);
  SetValue(v);
}

// Null reads as 0, so a caller that must tell the two apart asks IsNull.
int64_t TZYRField::GetAsLargeInt() const {
  TZYRVariant v;
  GetValue(v);
  return v.IsNull() ? 0 : v.GetAsLargeInt();
}

void TZYRField::SetAsLargeInt(int64_t V) {
  TZYRVariant v;
  v.SetAsLargeInt(V);
  SetValue(v);
}

double TZYRField::GetAsFloat() const {
  TZYRVariant v;
  GetValue(v);
  if (v.IsNull()) return 0;
  // Date and time values come back as a day count, the same number GetAsDateTime gives, by reading
  // the field a second time.
  if (IsDateTimeType(v.DataType())) return GetAsDateTime();
  return v.GetAsDouble();
}

void TZYRField::SetAsFloat(double V) {
  TZYRVariant v;
  if (FDataType == aftSingle) {
    // By way of its text, as a person would type it.
    char text[32];
    // Fifteen digits drop the noise of double arithmetic: 0.1 + 0.2 is printed as 0.3, and the
    // float nearest 0.3 is stored.
    std::snprintf(text, sizeof text, "%.15g", V);
    v.SetAsSingle(std::strtof(text, nullptr));
  } else {
    v.SetAsDouble(V);
  }
  SetValue(v);
}

TDateTime TZYRField::GetAsDateTime() const {
  TZYRVariant v;
  GetValue(v);
  // Null gives 0, which is also midnight on 30/12/1899.
  if (v.IsNull()) return 0;
  switch (v.DataType()) {
    case bftDate: return v.GetAsDate();
    case bftTime: return v.GetAsTime();
    case bftDateTime: return v.GetAsDateTime();
    default: return v.GetAsDouble();
  }
}

void TZYRField::SetAsDateTime(TDateTime V) {
  TZYRVariant v;
  // Writing chooses by the column's declared type, whereas reading chooses by the type the variant
  // arrived with.
  switch (FDataType) {
    case aftDate: v.SetAsDate(V); break;
    case aftTime: v.SetAsTime(V); break;
    default: v.SetAsDateTime(V); break;
  }
  SetValue(v);
}

std::string TZYRField::GetAsBytes() { return FDataSet.ReadBLOB(*this); }
void TZYRField::SetAsBytes(const std::string& V) { FDataSet.WriteBLOB(*this, V); }

}  // namespace kv::engine::sql
