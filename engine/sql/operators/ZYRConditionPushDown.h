// Condition push-down for SELECT: the AND terms of WHERE and ON move to the
// lowest operator that can evaluate them, and equalities between two
// operators' columns become join keys.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/operators/ZYRSelectListItem.h"

namespace kv::engine::sql {

class TZYRAO;

// Moves the terms of Condition that Operator can evaluate into it (ANDed
// to a condition it has). Unless ThisOnly, the children get their terms
// first where that keeps the join's meaning: terms go below a join only on
// a preserved side (a LEFT join's left, a RIGHT join's right, neither of a
// FULL join), never below grouping or a set operation.
void MoveConditionsToOperator(TZYRExpression& Condition, TZYRAO& Operator, bool ThisOnly);

// Takes the equalities between a column of A and a column of B out of
// Condition into the two lists (the A side's column first); the number of
// pairs. 10404/10405 for an ambiguous column.
int32_t ExtractJoinFields(TZYRExpression& Condition, TZYRAO& A, TZYRAO& B, TZYRFields& FieldsA, TZYRFields& FieldsB);

// Adds Term to Operator's condition (AND), made with Template's context.
void AddOperatorCondition(TZYRAO& Operator, TZYRExprNodePtr Term, const TZYRExpression& Template);

}  // namespace kv::engine::sql
