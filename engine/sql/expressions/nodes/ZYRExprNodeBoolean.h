// TZYRExprNodeBoolean: NOT, AND, OR, IN lists, BETWEEN, LIKE and IS [NOT]
// NULL. The result is a Boolean or null: a null reaches AND, OR and NOT only
// from IN, BETWEEN and LIKE, since comparisons are never null. IN lists and
// BETWEEN compare text without regard to case; LIKE only when asked.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeBoolean : public TZYRExprNode {
 public:
  explicit TZYRExprNodeBoolean(uint8_t Operator) : TZYRExprNode(Operator) {}

  TZYRVariant& Evaluate() override;

 private:
  // The operator's truth value; false in Known leaves the result null.
  bool EvaluateLike(bool& Known);
  bool EvaluateIn(bool& Known);
  bool EvaluateBetween(bool& Known);
};

}  // namespace kv::engine::sql

namespace kv::engine::sql {

// x IS [NOT] TRUE and x IS [NOT] FALSE: always true or false, a null x
// being neither true nor false. Those that negate carry the NOT code.
class TZYRExprNodeTruthTest : public TZYRExprNode {
 public:
  TZYRExprNodeTruthTest(TZYRExprNodePtr Operand, bool Wanted, bool Negated);
  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override { return aftBoolean; }

 private:
  bool FWanted;   // the truth value tested for
  bool FNegated;  // IS NOT
};

}  // namespace kv::engine::sql
