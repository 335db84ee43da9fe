// TZYRExprNodeComparison: "=", "<>", ">", "<", ">=", "<=" of two operands.
// The result is a Boolean and never null: with KeepNullCodes (parsed
// conditions) a null operand makes every operator but "<>" false; without
// it (key conditions) a null equals a null and sorts before any value.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeComparison : public TZYRExprNode {
 public:
  TZYRExprNodeComparison(uint8_t Operator, TZYRExprNodePtr Left, TZYRExprNodePtr Right);

  // A wide constant compared with a narrow text field becomes narrow text.
  void Prepare() override;
  TZYRVariant& Evaluate() override;
  bool IsJoinCondition(TZYRExprFieldSource* A, TZYRExprFieldSource* B) const override;

  bool GetKeepNullCodes() const { return FKeepNullCodes; }
  void SetKeepNullCodes(bool V) { FKeepNullCodes = V; }

 private:
  bool FKeepNullCodes = true;
};

// The comparison code (0 equal, 1 less, 2 greater, 3-5 nulls) of two values.
int CompareValues(const TZYRVariant& A, const TZYRVariant& B, bool KeepNullCodes, bool CaseInsensitive,
                  bool PrefixOnly);

}  // namespace kv::engine::sql
