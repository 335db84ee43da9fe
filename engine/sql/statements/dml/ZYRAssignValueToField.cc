#include "engine/sql/statements/dml/ZYRAssignValueToField.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/dataset/ZYRField.h"

namespace kv::engine::sql {

void AssignValueToField(const TZYRVariant* Value, TZYRField& Field) {
  if (Value == nullptr) throw EZYRException(30359, "Value is Null");
  if (Value->IsNull()) return Field.Clear();
  const uint8_t type = Field.GetDataType();
  if ((type == ftMemo || type == ftFmtMemo) && Value->GetAsString().empty()) return Field.Clear();
  Field.SetValue(*Value);
}

}  // namespace kv::engine::sql
