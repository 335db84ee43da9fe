/*
 * Resolves the field once, in the constructor, then asks the table for that field's last value at
 * each evaluation and returns it in the field's own base type.
 */
#include "engine/sql/expressions/functions/ZYRExprNodeSystem.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

TZYRExprNodeSystem::TZYRExprNodeSystem(std::unique_ptr<TZYRExprAutoIncTable> Table, const std::string& TableName,
                                       const std::string& FieldName)
    : TZYRExprNode(eoLastAutoInc), FTable(std::move(Table)), FTableName(TableName), FFieldName(FieldName) {
  // Also fills FDataType, on which Evaluate and GetDataType depend.
  FFieldNo = FTable->FindField(FieldName, FDataType);
  if (FFieldNo < 0) throw EZYRException::CreateFmt(30337, "Field '%s' not found", FieldName);
}

TZYRVariant& TZYRExprNodeSystem::Evaluate() {
  if (FOperator != eoLastAutoInc) RaiseUnknownOperator(30338, FOperator);
  const int64_t last = FTable->GetLastAutoIncValue(FFieldNo);
  FValue.Clear(AdvancedTypeToBaseType(FDataType));
  // The value arrives as 64 bits and a narrower field type may not hold it.
  GuardOverflow("LASTAUTOINC", [&] { FValue.SetAsLargeInt(last); });
  return FValue;
}

}  // namespace kv::engine::sql
