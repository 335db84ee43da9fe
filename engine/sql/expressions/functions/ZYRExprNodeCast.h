// TZYRExprNodeCast: CAST(value AS type) for the fixed-size scalar and text
// types; a null stays null, typed as the target.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeCast : public TZYRExprNode {
 public:
  // 30077 when TargetType is not one of CHAR up to TIMESTAMP.
  TZYRExprNodeCast(TZYRExprNodePtr Operand, uint8_t TargetType);

  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override { return FTargetType; }
  // For a text target the operand's size, 255 when it has none.
  int32_t GetDataSize() override;

 private:
  uint8_t FTargetType;  // engine type
};

}  // namespace kv::engine::sql
