// TZYRExprNodeBLOBFunction: TOBLOB('...' [, HEX | MIME64]); the literal is
// decoded when parsed and Value holds the bytes (null when there are none).
#pragma once

#include <string_view>

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeBLOBFunction : public TZYRExprNode {
 public:
  enum : int { bfMIME64 = 0, bfHEX = 1 };
  // 11344 when the literal does not decode in Format.
  TZYRExprNodeBLOBFunction(std::string_view Literal, int Format);

  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override { return aftBLOB; }
  int32_t GetDataSize() override { return 0; }
};

}  // namespace kv::engine::sql
