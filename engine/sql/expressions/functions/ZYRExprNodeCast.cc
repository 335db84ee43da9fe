/*
 * Assigns the operand's result to FValue and converts FValue in place to the base type of the
 * target; the constructor rejects an unsuitable target before it takes the operand.
 */
#include "engine/sql/expressions/functions/ZYRExprNodeCast.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

TZYRExprNodeCast::TZYRExprNodeCast(TZYRExprNodePtr Operand, uint8_t TargetType)
    : TZYRExprNode(eoCast), FTargetType(TargetType) {
  if (!IsSimpleAdvancedType(TargetType))
    throw EZYRException::CreateFmt(30077, "Cannot convert an expression to specified type: '%s'",
                                   AdvancedTypeName(TargetType));
  AddOperand(std::move(Operand));
}

TZYRVariant& TZYRExprNodeCast::Evaluate() {
  const uint8_t target = AdvancedTypeToBaseType(FTargetType);
  FValue.Assign(FOperands[0]->Evaluate(), true);
  GuardOverflow("CAST", [&] { FValue.SetDataType(target); });
  return FValue;
}

int32_t TZYRExprNodeCast::GetDataSize() {
  if (!IsStringType(AdvancedTypeToBaseType(FTargetType))) return 0;
  const int32_t s = FOperands[0]->GetDataSize();
  // Zero and negative sizes both count as no size, so a text cast of an operand reporting 0
  // reports 255.
  return s <= 0 ? 255 : s;
}

}  // namespace kv::engine::sql
