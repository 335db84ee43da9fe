#include "engine/sql/statements/dml/ZYRAssignValueToField.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/dataset/ZYRField.h"

#include <string>

namespace kv::engine::sql {

void AssignValueToField(const TZYRVariant* Value, TZYRField& Field) {
  if (Value == nullptr) throw EZYRException(30359, "Value is Null");
  if (Value->IsNull()) return Field.Clear();
  const uint8_t type = Field.GetDataType();
  if (!Field.IsBLOB() || type == aftWideMemo) return Field.SetValue(*Value);
  // BLOB types take the value's bytes (text for the memos).
  const std::string bytes = Value->GetAsString();
  if ((type == aftMemo || type == aftFormattedMemo) && bytes.empty()) return Field.Clear();
  Field.SetAsString(bytes);
}

}  // namespace kv::engine::sql
