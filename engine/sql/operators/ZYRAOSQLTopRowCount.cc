/*
 * Wraps a single child operator, mirrors its fields one for one and passes positioning, end test
 * and record count straight through to it.
 */
#include "engine/sql/operators/ZYRAOSQLTopRowCount.h"

namespace kv::engine::sql {

TZYRAOSQLTopRowCount::TZYRAOSQLTopRowCount(std::unique_ptr<TZYRAO> Child)
    : TZYRAO(Child->GetEngine(), std::move(Child), nullptr, "", "") {
  // Child was moved into FLeft by the base constructor, so the fields are read from there.
  for (int32_t i = 0; i < FLeft->GetFieldCount(); ++i) {
    const TZYRFieldLink& c = FLeft->GetField(i);
    TZYRFieldLink f;
    f.Name = c.Name;
    f.TableName = c.TableName;
    f.TableAlias = c.TableAlias;
    f.DataType = c.DataType;
    f.Size = c.Size;
    f.Precision = c.Precision;
    f.IsExpression = c.IsExpression;
    f.IsAggregate = c.IsAggregate;
    f.BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
    f.BLOBCompressionMode = c.BLOBCompressionMode;
    f.BLOBBlockSize = c.BLOBBlockSize;
    f.SourceOperator = FLeft.get();
    f.SourceFieldNo = i;
    AddField(std::move(f));
  }
}

}  // namespace kv::engine::sql
