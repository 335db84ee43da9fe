/*
 * Runs the sub-queries of an expression and turns their rows into the node's value. The scalar and
 * EXISTS forms open, read, close and then free the query, so a later Evaluate() returns the kept
 * FValue. IN keeps its query open and looks up the tested value in it.
 */
#include "engine/sql/expressions/nodes/ZYRExprNodeSubQuery.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

template <class F>
void TZYRExprNodeSubQuery::RunQuery(F&& Body) {
  try {
    Body();
  } catch (...) {
    // The query and FOpened are reset together, so that the two agree after a failure.
    FQuery.reset();
    FOpened = false;
    throw;
  }
}

TZYRVariant& TZYRExprNodeSubQuery::Evaluate() {
  if (FQuery == nullptr) return FValue;  // ran before: the kept value
  RunQuery([&] {
    FQuery->Open();
    if (!FQuery->First(FValue)) throw EZYRException(10848, "Subquery returns no rows");
    TZYRVariant extra;
    // One more row is asked for, to prove that the first was the single one.
    if (FQuery->Next(extra)) throw EZYRException(10849, "Subquery returns multiple rows");
    FQuery->Close();
  });
  FQuery.reset();
  return FValue;
}

uint8_t TZYRExprNodeSubQuery::GetDataType() {
  // Once the query is gone, the type comes from the kept value.
  const uint8_t t = FQuery != nullptr ? FQuery->GetFirstColumnType()
                                      : static_cast<uint8_t>(BaseTypeToAdvancedType(FValue.DataType()));
  if (t == aftUnknown) throw EZYRException(30283, "Cannot determine expression type");
  return t;
}

TZYRExprNodeSubQueryIN::TZYRExprNodeSubQueryIN(std::unique_ptr<TZYRExprSubQuery> Query, TZYRExprNodePtr Tested)
    : TZYRExprNodeSubQuery(std::move(Query)) {
  if (Tested) AddOperand(std::move(Tested));
}

TZYRVariant& TZYRExprNodeSubQueryIN::Evaluate() {
  if (FOperands.empty())
    throw EZYRException(10850, "Error parsing subquery with IN - no argumnet passed");
  // RunQuery frees the query after a failure, and IN has no kept answer to fall back on.
  if (FQuery == nullptr) throw EZYRException(11300, "Nil pointer occured");
  const TZYRVariant& tested = FOperands[0]->Evaluate();
  bool found = false;
  RunQuery([&] {
    if (!FOpened) {
      FQuery->Open();
      FOpened = true;
    }
    found = FQuery->Locate(tested);
  });
  // With NOT IN a found value gives false: true != true.
  StoreBoolean(FValue, found != FNegated);
  return FValue;
}

void TZYRExprNodeSubQueryIN::Run() {
  if (FQuery == nullptr || FOpened) return;
  RunQuery([&] {
    FQuery->Open();
    FOpened = true;
  });
}

TZYRVariant& TZYRExprNodeSubQueryExists::Evaluate() {
  if (FQuery == nullptr) return FValue;
  RunQuery([&] {
    FQuery->Open();
    TZYRVariant first;
    const bool any = FQuery->First(first);
    FQuery->Close();
    StoreBoolean(FValue, any != FNegated);
  });
  FQuery.reset();
  return FValue;
}

}  // namespace kv::engine::sql
