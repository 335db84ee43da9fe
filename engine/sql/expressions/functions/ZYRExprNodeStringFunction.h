// TZYRExprNodeStringFunction: concatenation, UPPER, LOWER, TRIM, LTRIM,
// RTRIM, LENGTH, POS and SUBSTRING. Text is UTF-8 or UTF-16 and every
// count and position is in characters (code points), CLOB text included;
// UPPER and LOWER use the engine's own Unicode table, never the locale.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeStringFunction : public TZYRExprNode {
 public:
  explicit TZYRExprNodeStringFunction(uint8_t Operator) : TZYRExprNode(Operator) {}

  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override;
  int32_t GetDataSize() override;

 private:
  void EvaluateConcat();
  void EvaluateMapping();
  void EvaluateLength();
  void EvaluatePos();
  void EvaluateSubstring();
};

}  // namespace kv::engine::sql
