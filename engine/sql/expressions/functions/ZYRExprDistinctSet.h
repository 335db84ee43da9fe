// TZYRExprMemoryDistinctSet: the values a DISTINCT aggregate has counted,
// kept in memory, for expressions whose environment keeps none of its own.
#pragma once

#include <memory>
#include <set>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/expressions/nodes/ZYRExprBindings.h"

namespace kv::engine::sql {

class TZYRExprMemoryDistinctSet : public TZYRExprDistinctSet {
 public:
  bool AddIfNew(const TZYRVariant& Value) override;

 private:
  struct TLess {
    bool operator()(const std::unique_ptr<TZYRVariant>& A, const std::unique_ptr<TZYRVariant>& B) const;
  };
  std::set<std::unique_ptr<TZYRVariant>, TLess> FValues;  // copies, in key order
};

}  // namespace kv::engine::sql
