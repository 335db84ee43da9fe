// TZYRQueryExprNode: one node of a query expression: a single SELECT (a
// leaf), or a set operation over two nodes with its ALL and CORRESPONDING
// options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/select/ZYRSQLSelect.h"

namespace kv::engine::sql {

enum TZYRQueryExprOperation : uint8_t { qeSelect = 0, qeUnion = 1, qeExcept = 2, qeIntersect = 3 };

struct TZYRQueryExprNode {
  uint8_t Operation = qeSelect;
  std::unique_ptr<TZYRQueryExprNode> Left, Right;  // inner nodes only
  bool All = false;                                 // duplicate rows stay
  bool Corresponding = false;
  std::unique_ptr<std::vector<std::string>> CorrespondingBy;  // CORRESPONDING BY names, or nil
  std::unique_ptr<TZYRSQLSelect> Select;                      // leaves only
};

}  // namespace kv::engine::sql
