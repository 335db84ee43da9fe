// TZYRExprNodeArithmetic: the sum of a run of terms (code 20; "a - b" is the
// sum of a and the negation of b), negation (21), product (22) and quotient
// (23). A null operand makes the result null. Sums of text concatenate;
// integer division truncates; division by zero raises 30128 and overflow
// 30125.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeArithmetic : public TZYRExprNode {
 public:
  explicit TZYRExprNodeArithmetic(uint8_t Operator) : TZYRExprNode(Operator) {}

  TZYRVariant& Evaluate() override;

 private:
  void EvaluateSum();
  void EvaluateNegation();
  void EvaluateProductOrQuotient();
};

}  // namespace kv::engine::sql
