// Sub-query nodes: a scalar sub-query (exactly one row; its first column),
// IN (sub-query) and EXISTS (sub-query). The query is made and prepared by
// the expression's environment when parsed and does not see the outer row:
// scalar and EXISTS run once and keep their answer, IN keeps its query open.
#pragma once

#include "engine/sql/expressions/nodes/ZYRExprNode.h"

namespace kv::engine::sql {

class TZYRExprNodeSubQuery : public TZYRExprNode {
 public:
  explicit TZYRExprNodeSubQuery(std::unique_ptr<TZYRExprSubQuery> Query) : FQuery(std::move(Query)) {}

  // Scalar: 10848 without rows, 10849 with several.
  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override;
  // Runs the query now (before the scan whose rows will test it): scalar and
  // EXISTS keep their answer, IN opens its query.
  virtual void Run() { Evaluate(); }

  bool GetNegated() const { return FNegated; }
  void SetNegated(bool V) { FNegated = V; }

 protected:
  // Frees the query after a failure and passes the failure on.
  template <class F>
  void RunQuery(F&& Body);

  std::unique_ptr<TZYRExprSubQuery> FQuery;  // nil once a one-shot query has run
  bool FNegated = false;
  bool FOpened = false;
};

class TZYRExprNodeSubQueryIN : public TZYRExprNodeSubQuery {
 public:
  // Tested (may be nil) becomes the node's only operand.
  TZYRExprNodeSubQueryIN(std::unique_ptr<TZYRExprSubQuery> Query, TZYRExprNodePtr Tested);
  // Never null; 10850 without a tested value.
  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override { return aftBoolean; }
  void Run() override;
};

class TZYRExprNodeSubQueryExists : public TZYRExprNodeSubQuery {
 public:
  using TZYRExprNodeSubQuery::TZYRExprNodeSubQuery;
  TZYRVariant& Evaluate() override;
  uint8_t GetDataType() override { return aftBoolean; }
};

}  // namespace kv::engine::sql
