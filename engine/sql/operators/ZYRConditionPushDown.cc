/*
 * Sinks AND terms from a condition tree into relational operators, and turns column equalities
 * into join key pairs. Both jobs release the condition's root, take operands out of it, and set
 * back whatever remains, so a condition whose terms were all taken ends up without a root. The
 * sinking goes depth first through joins, which lets a term land on the lowest operator able to
 * bind it before the parent is offered it.
 */
#include "engine/sql/operators/ZYRConditionPushDown.h"

#include "engine/sql/expressions/nodes/ZYRExprNodeBoolean.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"
#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/operators/ZYRAOJoin.h"
#include "engine/sql/operators/ZYRAOTable.h"

namespace kv::engine::sql {

namespace {

// The children a WHERE term may move into.
std::vector<TZYRAO*> PushTargets(TZYRAO& Operator) {
  std::vector<TZYRAO*> targets;
  if (auto* join = dynamic_cast<TZYRAOJoin*>(&Operator)) {
    // Filtering the side an outer join fills with NULLs before the join would turn dropped matches
    // into NULL-extended rows, so that side is left out. Operators other than joins give an empty
    // list.
    const uint8_t kind = join->GetKind();
    if (kind != jkRight && kind != jkFull) targets.push_back(join->GetLeft());
    if (kind != jkLeft && kind != jkFull) targets.push_back(join->GetRight());
  }
  return targets;
}

std::unique_ptr<TZYRExpression> NewLike(TZYRExprNodePtr Tree, const TZYRExpression& Template) {
  std::unique_ptr<TZYRExpression> e = TZYRExpression::CreateForTree(std::move(Tree));
  e->Context() = Template.Context();
  e->SetEnvironment(Template.GetEnvironment());
  return e;
}

}  // namespace

void AddOperatorCondition(TZYRAO& Operator, TZYRExprNodePtr Term, const TZYRExpression& Template) {
  TZYRExpression* existing = Operator.GetCondition();
  if (existing == nullptr || existing->IsEmpty()) {
    Operator.SetCondition(NewLike(std::move(Term), Template));
    return;
  }
  TZYRExprNodePtr root = existing->ReleaseRoot();
  // An existing AND node is extended rather than nested: a, then b, then c becomes one AND of
  // three operands. MoveConditionsToOperator relies on this flat form, as it looks only at the
  // root's direct operands.
  if (!IsAndNode(root.get())) {
    auto node = std::make_unique<TZYRExprNodeBoolean>(eoAnd);
    node->AddOperand(std::move(root));
    root = std::move(node);
  }
  root->AddOperand(std::move(Term));
  existing->SetRoot(std::move(root));
}

void MoveConditionsToOperator(TZYRExpression& Condition, TZYRAO& Operator, bool ThisOnly) {
  if (Condition.IsEmpty()) return;
  if (!ThisOnly)
    for (TZYRAO* child : PushTargets(Operator))
      if (child != nullptr) MoveConditionsToOperator(Condition, *child, false);
  // The children may have taken the last term, which would leave no root to inspect below.
  if (Condition.IsEmpty()) return;
  TZYRExprNodePtr root = Condition.ReleaseRoot();
  if (!IsAndNode(root.get())) {
    if (root->CanBindOperator(&Operator))
      AddOperatorCondition(Operator, std::move(root), Condition);
    else
      Condition.SetRoot(std::move(root));
    return;
  }
  std::vector<TZYRExprNodePtr>& terms = root->Operands();
  for (size_t i = 0; i < terms.size();) {
    if (!terms[i]->CanBindOperator(&Operator)) {
      ++i;
      continue;
    }
    TZYRExprNodePtr term = std::move(terms[i]);
    // The index stays put after an erase because the next term slides into it: taking y from x, y,
    // z at i = 1 leaves z at 1.
    terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(i));
    AddOperatorCondition(Operator, std::move(term), Condition);
  }
  if (terms.size() == 1)
    Condition.SetRoot(std::move(terms[0]));
  else if (!terms.empty())
    Condition.SetRoot(std::move(root));
}

int32_t ExtractJoinFields(TZYRExpression& Condition, TZYRAO& A, TZYRAO& B, TZYRFields& FieldsA,
                          TZYRFields& FieldsB) {
  if (Condition.IsEmpty()) return 0;
  int32_t pairs = 0;
  // Call this only on a term IsJoinCondition accepted, since the casts assume two column operands.
  // For b.id = a.id the first operand is not found in A, so the two swap and FieldsA still gets
  // a.id.
  auto take = [&](TZYRExprNode& Term) {
    const auto& first = static_cast<const TZYRExprNodeField&>(Term.Operand(0));
    const auto& second = static_cast<const TZYRExprNodeField&>(Term.Operand(1));
    TZYRExprFieldInfo info;
    const bool firstInA = A.FindFields(first.GetFieldName(), first.GetTableName(), info) == 1;
    const TZYRExprNodeField& a = firstInA ? first : second;
    const TZYRExprNodeField& b = firstInA ? second : first;
    FieldsA.Add(a.GetTableName(), a.GetFieldName());
    FieldsB.Add(b.GetTableName(), b.GetFieldName());
    ++pairs;
  };
  TZYRExprNodePtr root = Condition.ReleaseRoot();
  if (!IsAndNode(root.get())) {
    if (root->IsJoinCondition(&A, &B))
      take(*root);
    else
      Condition.SetRoot(std::move(root));
    return pairs;
  }
  std::vector<TZYRExprNodePtr>& terms = root->Operands();
  for (size_t i = 0; i < terms.size();) {
    if (!terms[i]->IsJoinCondition(&A, &B)) {
      ++i;
      continue;
    }
    take(*terms[i]);
    terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (terms.size() == 1)
    Condition.SetRoot(std::move(terms[0]));
  else if (!terms.empty())
    Condition.SetRoot(std::move(root));
  return pairs;
}

}  // namespace kv::engine::sql
