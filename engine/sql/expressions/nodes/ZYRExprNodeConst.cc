/*
 * Reports a constant's type and text size from the value it holds, so both follow any conversion
 * of that value.
 */
#include "engine/sql/expressions/nodes/ZYRExprNodeConst.h"

namespace kv::engine::sql {

uint8_t TZYRExprNodeConst::GetDataType() { return BaseTypeToAdvancedType(FValue.DataType()); }

int32_t TZYRExprNodeConst::GetDataSize() {
  if (FValue.IsNull() || !FValue.IsString()) return 0;
  const int32_t length = FValue.GetStringLength();
  return FValue.IsWide() ? length * 2 : length;
}

}  // namespace kv::engine::sql
