// TZYRSelectListItem and TZYRFields: one item of a select list (a star, a
// column name or a computed expression, with its alias), and the plain list
// of qualified column names the statements hand to the operators (join keys,
// GROUP BY, CORRESPONDING BY).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/ZYRExpression.h"

namespace kv::engine::sql {

struct TZYRSelectListItem {
  std::string TableName;  // the qualifier before the dot; empty when none
  bool IsStar = false;    // "*" or "t.*"
  std::string FieldName;
  bool IsExpression = false;
  std::unique_ptr<TZYRExpression> Expression;  // computed item; the receiving operator takes it
  std::string Alias;                           // after AS; empty when none
};

class TZYRFields {
 public:
  TZYRFields() = default;
  // Appends a copy of the item's names; an expression stays with the caller
  // (the lists carry column names only).
  void Add(const TZYRSelectListItem& Item);
  void Add(const std::string& TableName, const std::string& FieldName);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TZYRSelectListItem& operator[](int32_t I) const { return FItems[static_cast<size_t>(I)]; }

 private:
  std::vector<TZYRSelectListItem> FItems;
};

}  // namespace kv::engine::sql
