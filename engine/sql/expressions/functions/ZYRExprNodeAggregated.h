// TZYRExprNodeAggregated: SUM, AVG, MIN, MAX, COUNT and COUNT(*). The
// grouping operator resets the node before each group, accumulates every row
// of the group and then evaluates it. Integer SUM and AVG add in 64 bits and
// raise 30125 on overflow; MIN and MAX order text without regard to case.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeAggregated : public TZYRExprNode {
 public:
  // Operand is nil for COUNT(*). Environment (borrowed, may be nil) keeps the
  // values of a DISTINCT aggregate; without one they are kept in memory.
  TZYRExprNodeAggregated(uint8_t Operator, TZYRExprNodePtr Operand, bool Distinct,
                         TZYRExprEnvironment* Environment = nullptr);

  TZYRVariant& Evaluate() override;
  bool IsAggregated() const override { return true; }
  bool HasCountStar() const override { return FOperator == eoAggCountStar; }
  void ResetAggregates() override;
  void Accumulate() override;
  uint8_t GetDataType() override;
  // MIN and MAX keep a value of the operand, text included, at its size.
  int32_t GetDataSize() override;

  bool GetDistinct() const { return FDistinct; }
  int32_t GetCount() const { return FCount; }

 private:
  // Adds V to Total: integers in 64 bits, other numbers in their type.
  void AddNumber(TZYRVariant& Total, const TZYRVariant& V);
  void CountOne();
  bool IsNew(const TZYRVariant& V);

  int32_t FCount = 0;
  bool FDistinct = false;
  TZYRVariant FSum;                              // AVG's running total
  std::unique_ptr<TZYRExprDistinctSet> FDistinctSet;  // values counted in this group
  TZYRExprEnvironment* FEnvironment;             // not owned
};

}  // namespace kv::engine::sql
