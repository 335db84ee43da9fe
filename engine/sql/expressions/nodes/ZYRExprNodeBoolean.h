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
