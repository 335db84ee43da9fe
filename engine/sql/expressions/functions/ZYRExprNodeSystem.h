// TZYRExprNodeSystem: LASTAUTOINC(table, field), the last value the named
// autoincrement field handed out. The table is opened, and the field found,
// when the expression is parsed.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeSystem : public TZYRExprNode {
 public:
  // 30337 when the table has no such field.
  TZYRExprNodeSystem(std::unique_ptr<TZYRExprAutoIncTable> Table, const std::string& TableName,
                     const std::string& FieldName);

  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override { return FDataType; }
  int32_t GetDataSize() override { return 0; }

 private:
  std::unique_ptr<TZYRExprAutoIncTable> FTable;  // open, read-only
  std::string FTableName, FFieldName;
  int32_t FFieldNo = -1;
  uint8_t FDataType = 0;  // the field's engine type
};

}  // namespace kv::engine::sql
