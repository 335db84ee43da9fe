/*
 * Keeps the values seen so far as owned copies in an ordered set, whose insert tells whether a
 * value is new.
 */
#include "engine/sql/expressions/functions/ZYRExprDistinctSet.h"

#include "engine/base/values/ZYRCompare.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"

namespace kv::engine::sql {

bool TZYRExprMemoryDistinctSet::TLess::operator()(const std::unique_ptr<TZYRVariant>& A,
                                                 const std::unique_ptr<TZYRVariant>& B) const {
  // Compares contents, not pointers; two values of which neither is less count as duplicates.
  return CompareValues(*A, *B, false, false, false) == cmpLess;
}

bool TZYRExprMemoryDistinctSet::AddIfNew(const TZYRVariant& Value) {
  auto copy = std::make_unique<TZYRVariant>();
  // Copied because the caller's variant may change with the next row.
  copy->Assign(Value, true);
  return FValues.insert(std::move(copy)).second;
}

}  // namespace kv::engine::sql
