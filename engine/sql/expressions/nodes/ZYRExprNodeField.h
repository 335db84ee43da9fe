// TZYRExprNodeField: a reference to a column, read from a record buffer
// through a cursor, or from a relational operator's output field. Reading a
// field of a fixed-size type refers to the bytes in the record buffer and
// allocates nothing.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeField : public TZYRExprNode {
 public:
  TZYRExprNodeField(std::string TableName, std::string FieldName)
      : FTableName(std::move(TableName)), FFieldName(std::move(FieldName)) {}

  TZYRVariant& Evaluate() override;
  // The field by name among the cursor's fields, then among its projected
  // ones; 30202 without a cursor, 30115 when absent. Binds the cursor's
  // current record buffer.
  void BindCursor(TZYRCursor* Cursor) override;
  // The one output field of Operator that matches; 30197 for none or several.
  void BindOperator(TZYRExprFieldSource* Operator) override;
  void SetRecordBuffer(uint8_t* Buffer) override;
  uint8_t GetDataType() override;
  int32_t GetDataSize() override { return FDataSize; }
  bool CanBindOperator(TZYRExprFieldSource* Operator) const override;
  void ResolveSelectListAliases(const std::vector<TZYRExprAlias>& Items) override;

  const std::string& GetTableName() const { return FTableName; }
  const std::string& GetFieldName() const { return FFieldName; }
  int32_t GetFieldNo() const { return FFieldNo; }
  uint8_t GetBaseType() const { return FBaseType; }
  TZYRCursor* GetCursor() const { return FCursor; }

 private:
  // A BLOB field of a buffer other than the cursor's current one.
  void ReadThroughCursor();

  TZYRCursor* FCursor = nullptr;              // not owned
  TZYRExprFieldSource* FSource = nullptr;     // the relational operator; not owned
  uint8_t* FRecordBuffer = nullptr;           // not owned
  std::string FTableName;                     // qualifier; may be empty
  std::string FFieldName;
  int32_t FFieldNo = -1;                      // table field number or operator field number
  uint8_t FDataType = 0;                      // engine type
  uint8_t FBaseType = 0;                      // storage type
  int32_t FDataSize = 0;
  int32_t FMemoryOffset = 0;                  // of the field in a cursor's record buffer
  int32_t FMemoryDataSize = 0;
};

}  // namespace kv::engine::sql
