// TZYRExpression: what storage asks of an SQL expression: evaluate a
// constraint, filter or foreign-key condition over a record buffer, and hand
// the comparisons an index can serve over as scan conditions and take them
// back. The SQL layer implements it; storage creates one through
// TZYRSQLServices::CreateExpression and owns it.
#pragma once

#include <cstdint>

#include "engine/storage/sqlapi/ZYRSQLForward.h"

namespace kv::engine {

class TZYRExpression {
 public:
  virtual ~TZYRExpression() = default;

  // Rebuilds the tree as the equalities that find the parent rows of the
  // child cursor's current row: parent field named like primary-index column
  // i = the child's value of foreign-key column i, for each non-null value,
  // under one AND in column order. All values null: no tree.
  virtual void InitForCursor(TZYRCursor* Parent, TZYRCursor* Child,
                             const TZYRConstraintDefForeignKeyAction& ForeignKey, const TZYRIndexDef& PrimaryIndex) = 0;
  // The same bound to the child cursor, from the parent's current row, for a
  // referential action: child foreign-key column i = the parent's value of
  // primary-index column i, under one AND in column order. With match type
  // PARTIAL every column takes part and a NULL child column matches any
  // value (the table data passes over rows whose columns are all NULL).
  virtual void InitForCursorMode(TZYRCursor* Child, TZYRCursor* Parent,
                                 const TZYRConstraintDefForeignKeyAction& Action,
                                 const TZYRIndexDef& PrimaryIndex) = 0;
  // Field nodes read from Buffer from now on; nothing without a tree.
  virtual void BindRecordBuffer(uint8_t* Buffer) = 0;
  // Null counts as false; without a tree raises 30110 "Value is Null".
  virtual bool GetValueAsBoolean() = 0;
  // No condition tree (also once every comparison went to an index).
  virtual bool IsEmpty() const = 0;
  // A top-level string equality with a constant longer than the field.
  virtual bool HasImpossibleCondition() const = 0;
  // Moves each top-level comparison of a field with a constant that the
  // first column of one of IndexDefs can serve into Conditions (kind in key
  // order, column count 1, a new record buffer holding the constant) and
  // records it in RestoreList; the moved comparisons leave the expression
  // but stay owned by it until AddComparison gives them back.
  virtual void ExtractScanConditions(const TZYRIndexDefs& IndexDefs, TZYRScanSearchConditionArray& Conditions,
                                     TZYRScanRestoreList& RestoreList) = 0;
  // Puts a comparison back into the top-level conjunction (or makes it the
  // whole expression when empty). Raises nothing.
  virtual void AddComparison(TZYRExpressionNode* Comparison) = 0;
};

}  // namespace kv::engine
