/*
 * Supplies the default behaviour that expression nodes inherit: commands such as binding and
 * preparing walk the operands in order, while questions about the tree combine the operands'
 * answers. A node without operands ends the walk, so a leaf that needs a cursor, field source or
 * record buffer has to override the call and keep what it is given. Result type and size are
 * worked out from the operands on each call and are not stored here.
 */
#include "engine/sql/expressions/nodes/ZYRExprNode.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariantConvert.h"

namespace kv::engine::sql {

std::string OperatorToString(int Code) {
  switch (Code) {
    case eoEqual: return "=";
    case eoNotEqual: return "<>";
    case eoGreater: return ">";
    case eoLess: return "<";
    case eoGreaterEqual: return ">=";
    case eoLessEqual: return "<=";
    case eoNot: return "NOT";
    case eoAnd: return "AND";
    case eoOr: return "OR";
    case eoLike: return "LIKE";
    case eoNotLike: return "NOT LIKE";
    case eoIsNull: return "IS NULL";
    case eoIsNotNull: return "IS NOT NULL";
    case eoSum: return "+";
    case eoNegate: return "-";
    case eoMultiply: return "*";
    case eoDivide: return "/";
    case eoConcat: return "||";
    case eoUpper: return "UPPER";
    case eoLower: return "LOWER";
    case eoTrim: return "TRIM";
    case eoLTrim: return "LTRIM";
    case eoRTrim: return "RTRIM";
    case eoAggSum: return "SUM";
    case eoAggAvg: return "AVG";
    case eoAggMin: return "MIN";
    case eoAggMax: return "MAX";
    case eoAggCount: return "COUNT";
    case eoAggCountStar: return "COUNT(*)";
    // Codes with no case, such as eoIn and eoBetween, end here, so messages naming them read
    // "unknown".
    default: return "unknown";
  }
}

void RaiseUnknownOperator(int32_t Code, uint8_t Operator) {
  throw EZYRException::CreateFmt(Code, "Unknown operator: '%s'", OperatorToString(Operator));
}

void TZYRExprNode::Prepare() {
  for (auto& o : FOperands) o->Prepare();
}

bool TZYRExprNode::IsAggregated() const {
  for (const auto& o : FOperands)
    if (o->IsAggregated()) return true;
  return false;
}

bool TZYRExprNode::HasCountStar() const {
  for (const auto& o : FOperands)
    if (o->HasCountStar()) return true;
  return false;
}

void TZYRExprNode::ResetAggregates() {
  for (auto& o : FOperands) o->ResetAggregates();
}

void TZYRExprNode::Accumulate() {
  for (auto& o : FOperands) o->Accumulate();
}

void TZYRExprNode::BindOperator(TZYRExprFieldSource* Operator) {
  for (auto& o : FOperands) o->BindOperator(Operator);
}

void TZYRExprNode::BindCursor(TZYRCursor* Cursor) {
  for (auto& o : FOperands) o->BindCursor(Cursor);
}

void TZYRExprNode::SetRecordBuffer(uint8_t* Buffer) {
  for (auto& o : FOperands) o->SetRecordBuffer(Buffer);
}

uint8_t TZYRExprNode::GetDataType() {
  uint8_t type = aftUnknown;
  // Folds the types from left to right, starting from the first operand's own type. An unknown
  // type ends the loop, and a node without operands never leaves aftUnknown; both raise 30283.
  for (size_t i = 0; i < FOperands.size(); ++i) {
    const uint8_t t = FOperands[i]->GetDataType();
    type = i == 0 ? t : static_cast<uint8_t>(CommonAdvancedType(type, t));
    if (type == aftUnknown) break;
  }
  if (type == aftUnknown) throw EZYRException(30283, "Cannot determine expression type");
  return type;
}

int32_t TZYRExprNode::GetDataSize() {
  // Only sums, which join text, and casts report a size; other operators answer 0 before their
  // type is asked for.
  if (FOperator != eoSum && FOperator != eoCast) return 0;
  if (!IsStringOrCLOBType(AdvancedTypeToBaseType(GetDataType()))) return 0;
  int64_t size = 0;
  for (auto& o : FOperands) {
    const int32_t s = o->GetDataSize();
    // An operand without a known size counts as 255, so text of size 10 joined to one reporting 0
    // gives 265.
    size += s <= 0 ? 255 : s;
  }
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

bool TZYRExprNode::CanBindOperator(TZYRExprFieldSource* Operator) const {
  for (const auto& o : FOperands)
    if (!o->CanBindOperator(Operator)) return false;
  return true;
}

bool TZYRExprNode::IsJoinCondition(TZYRExprFieldSource*, TZYRExprFieldSource*) const { return false; }

void TZYRExprNode::ResolveSelectListAliases(const std::vector<TZYRExprAlias>& Items) {
  for (auto& o : FOperands) o->ResolveSelectListAliases(Items);
}

}  // namespace kv::engine::sql
