// TZYRFieldLink: one output field of a relational operator and where its
// value comes from: a column of a data set, a field of a child operator (or
// of the operator itself), or a computed expression the field owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/expressions/ZYRExpression.h"

namespace kv::engine::sql {

class TZYRAO;
class TZYRDataSet;

struct TZYRFieldLink {
  std::string Name;         // unique within the operator once constructed
  std::string DisplayName;  // the name the result shows
  std::string BaseName;     // the name before it was made unique (joins)
  std::string TableName;    // of the source table; empty for computed fields
  std::string TableAlias;
  uint8_t DataType = 0;  // engine (advanced) type
  int32_t Precision = 0;
  int32_t Size = 0;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
  TZYRAO* SourceOperator = nullptr;      // a child, this operator (computed or a second selection), or none
  TZYRDataSet* SourceDataSet = nullptr;  // the data set the value is read from, or none
  bool Hidden = true;                    // until something uses it
  int32_t SourceFieldNo = -1;            // in the source data set or operator
  bool IsExpression = false;
  bool IsAggregate = false;
  std::unique_ptr<TZYRExpression> Expression;  // of a computed field; owned

  // A copy of everything but the expression, which stays with its field.
  TZYRFieldLink CopyLink() const {
    TZYRFieldLink c;
    c.Name = Name, c.DisplayName = DisplayName, c.BaseName = BaseName, c.TableName = TableName;
    c.TableAlias = TableAlias, c.DataType = DataType, c.Precision = Precision, c.Size = Size;
    c.BLOBCompressionAlgorithm = BLOBCompressionAlgorithm, c.BLOBCompressionMode = BLOBCompressionMode;
    c.BLOBBlockSize = BLOBBlockSize, c.SourceOperator = SourceOperator, c.SourceDataSet = SourceDataSet;
    c.Hidden = Hidden, c.SourceFieldNo = SourceFieldNo, c.IsExpression = IsExpression;
    c.IsAggregate = IsAggregate;
    return c;
  }
};

}  // namespace kv::engine::sql
