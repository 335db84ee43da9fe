#include "engine/sql/statements/dml/ZYRAssignValueToField.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/dataset/ZYRField.h"

#include <algorithm>
#include <string>

namespace kv::engine::sql {

void AssignValueToField(const TZYRVariant* Value, TZYRField& Field) {
  if (Value == nullptr) throw EZYRException(30359, "Value is Null");
  if (Value->IsNull()) return Field.Clear();
  const uint8_t type = Field.GetDataType();
  if (type == aftBytes && Value->DataType() == bftBLOB) {
    // A BLOB literal (TOBLOB, as scripts write raw bytes) fills a bytes column as it is.
    TZYRVariant bytes;
    bytes.SetBuffer(Value->Buffer(), Value->DataSize(), true, bftBytes);
    return Field.SetValue(bytes);
  }
  if (!Field.IsBLOB() || type == aftWideMemo) return Field.SetValue(*Value);
  // BLOB types take the value's bytes (text for the memos). A BLOB value
  // goes as it is: read as text it would end at its first zero byte.
  const std::string bytes =
      Value->DataType() == bftBLOB
          ? std::string(reinterpret_cast<const char*>(Value->Buffer()), size_t(std::max(Value->DataSize(), 0)))
          : Value->GetAsString();
  if ((type == aftMemo || type == aftFormattedMemo) && bytes.empty()) return Field.Clear();
  Field.SetAsString(bytes);
}

}  // namespace kv::engine::sql
