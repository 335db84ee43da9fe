// TZYRExprNodeDateFunction: SYSDATE, NOW and CURRENT_TIMESTAMP (the local
// date and time), CURRENT_DATE, CURRENT_TIME (the clock is read at every
// evaluation), and TODATE and TOSTRING, which read and write dates by a
// format compiled when the expression was parsed.
#pragma once

#include <memory>
#include <string_view>

#include "engine/base/values/DateFormater.h"
#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeDateFunction : public TZYRExprNode {
 public:
  explicit TZYRExprNodeDateFunction(uint8_t Operator) : TZYRExprNode(Operator) {}
  // TODATE and TOSTRING: the date format.
  TZYRExprNodeDateFunction(uint8_t Operator, std::string_view Format)
      : TZYRExprNode(Operator), FFormatter(std::make_unique<TDateFormater>(Format)) {}

  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override;
  int32_t GetDataSize() override;

 private:
  std::unique_ptr<TDateFormater> FFormatter;  // only for TODATE and TOSTRING
};

// The local date and time now.
TDateTime LocalNow();

}  // namespace kv::engine::sql
