// TZYRExprNode: the base of every node of an expression tree. A node owns its
// operands and keeps its last result in its own value (Value), which callers
// read without owning; evaluating a row therefore creates no result objects.
// The virtual operations pass down to the operands unless a class overrides
// them. Nodes derive from storage's comparison-node handle so that the
// comparisons storage takes out of a tree can be handed back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/expressions/nodes/ZYRExprBindings.h"
#include "engine/storage/sqlapi/ZYRSQLForward.h"

namespace kv::engine::sql {

// One-byte operator codes of the nodes; 0 for constants, fields and sub-queries.
enum TZYRExprOperator : uint8_t {
  eoNone = 0,
  eoEqual = 1, eoNotEqual = 2, eoGreater = 3, eoLess = 4, eoGreaterEqual = 5, eoLessEqual = 6,
  eoNot = 7, eoAnd = 8, eoOr = 9, eoIn = 10, eoNotIn = 11, eoBetween = 12, eoNotBetween = 13,
  eoLike = 14, eoNotLike = 15, eoIsNull = 16, eoIsNotNull = 17,
  eoSum = 20, eoNegate = 21, eoMultiply = 22, eoDivide = 23,
  eoConcat = 24, eoUpper = 25, eoLower = 26, eoTrim = 27, eoLTrim = 28, eoRTrim = 29,
  eoLength = 30, eoPos = 31, eoSubstring = 32,
  eoAggSum = 33, eoAggAvg = 34, eoAggMin = 35, eoAggMax = 36, eoAggCount = 37, eoAggCountStar = 38,
  eoSysDate = 39, eoCurrentDate = 40, eoCurrentTime = 41, eoToDate = 42, eoToString = 43,
  eoCast = 44, eoLastAutoInc = 45, eoToBLOB = 46
};

// The operator's text in messages; "unknown" for codes without one.
std::string OperatorToString(int Code);

class TZYRExprNode;
using TZYRExprNodePtr = std::unique_ptr<TZYRExprNode>;

class TZYRExprNode : public TZYRExpressionNode {
 public:
  explicit TZYRExprNode(uint8_t Operator = eoNone) : FOperator(Operator) {}
  TZYRExprNode(const TZYRExprNode&) = delete;
  TZYRExprNode& operator=(const TZYRExprNode&) = delete;
  ~TZYRExprNode() override = default;

  // Virtual operations, in slot order.
  virtual void Prepare();
  // Evaluates the operands as needed and answers Value.
  virtual TZYRVariant& Evaluate() = 0;
  virtual bool IsAggregated() const;
  virtual bool HasCountStar() const;
  virtual void ResetAggregates();
  virtual void Accumulate();
  virtual void BindOperator(TZYRExprFieldSource* Operator);
  virtual void BindCursor(TZYRCursor* Cursor);
  virtual void SetRecordBuffer(uint8_t* Buffer);
  // Engine (advanced) type of the result; 30283 when the operands have no common type.
  virtual uint8_t GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetExtraSize() { return 0; }
  virtual bool CanBindOperator(TZYRExprFieldSource* Operator) const;
  virtual bool IsJoinCondition(TZYRExprFieldSource* A, TZYRExprFieldSource* B) const;
  virtual void ResolveSelectListAliases(const std::vector<TZYRExprAlias>& Items);

  uint8_t Operator() const { return FOperator; }
  TZYRVariant& Value() { return FValue; }
  std::vector<TZYRExprNodePtr>& Operands() { return FOperands; }
  const std::vector<TZYRExprNodePtr>& Operands() const { return FOperands; }
  TZYRExprNode& Operand(size_t I) const { return *FOperands[I]; }
  void AddOperand(TZYRExprNodePtr Node) { FOperands.push_back(std::move(Node)); }
  bool GetCaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool V) { FCaseInsensitive = V; }
  bool GetPrefixOnly() const { return FPrefixOnly; }
  void SetPrefixOnly(bool V) { FPrefixOnly = V; }

 protected:
  std::vector<TZYRExprNodePtr> FOperands;  // owned, in order
  uint8_t FOperator;                       // TZYRExprOperator code
  TZYRVariant FValue;                      // the last result
  bool FCaseInsensitive = false;           // comparisons and LIKE
  bool FPrefixOnly = false;                // comparisons: a trailing "*" was dropped
};

// Raises EZYRException Code "Unknown operator: '%s'" with the node's operator text.
[[noreturn]] void RaiseUnknownOperator(int32_t Code, uint8_t Operator);

}  // namespace kv::engine::sql
