// TZYRExprNodeConst: a literal or a parameter's value; Value holds it.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeConst : public TZYRExprNode {
 public:
  TZYRExprNodeConst() = default;
  // A copy of Source.
  explicit TZYRExprNodeConst(const TZYRVariant& Source) { FValue.Assign(Source, true); }

  TZYRVariant& Evaluate() override { return FValue; }
  // The engine type of the value's storage type.
  uint8_t GetDataType() override;
  // Characters of narrow text, bytes of wide text; 0 otherwise.
  int32_t GetDataSize() override;
  bool CanBindOperator(TZYRExprFieldSource*) const override { return true; }
};

}  // namespace kv::engine::sql
