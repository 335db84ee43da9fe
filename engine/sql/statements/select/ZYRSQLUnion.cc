/*
 * Parses queries combined by set operators into a tree of nodes and turns that tree into
 * operators. ParseExpression, ParseTerm and ParsePrimary each handle one level of binding
 * strength, and ParseOperation reads what follows an operator word. The SELECTs read from this
 * command's lexer, so the current token is loaded again after each one. CreateOperator then walks
 * the nodes from the leaves up and combines the operators of each pair in a TZYRAOUnion.
 */
#include "engine/sql/statements/select/ZYRSQLUnion.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/operators/ZYRAOUnion.h"

namespace kv::engine::sql {

TZYRSQLUnion::~TZYRSQLUnion() = default;

std::unique_ptr<TZYRQueryExprNode> TZYRSQLUnion::ParsePrimary() {
  if (FToken.Kind == tktLeftParenthesis) {
    // FNesting also counts set operations and is not lowered on leaving, so the limit holds for
    // the parentheses and operators of the statement together.
    CheckNesting(++FNesting);
    ExpectNextToken({}, 0, {});
    std::unique_ptr<TZYRQueryExprNode> inner = ParseExpression();
    if (FToken.Kind == tktRightParenthesis && !ReadNextToken()) FToken = TToken();
    return inner;
  }
  if (!IsKeyword(FToken, kwSELECT)) RaiseTokenExpected(30194, "SELECT");
  auto leaf = std::make_unique<TZYRQueryExprNode>();
  leaf->Select = std::make_unique<TZYRSQLSelect>(GetLexer(), GetOwner());
  leaf->Select->Parse();
  if (!ReadCurrentToken()) FToken = TToken();
  return leaf;
}

std::unique_ptr<TZYRQueryExprNode> TZYRSQLUnion::ParseOperation(std::unique_ptr<TZYRQueryExprNode> Left,
                                                                 uint8_t Operation, bool Term) {
  CheckNesting(++FNesting);
  auto node = std::make_unique<TZYRQueryExprNode>();
  node->Operation = Operation;
  node->Left = std::move(Left);
  ExpectNextToken({}, 0, {});
  if (IsKeyword(FToken, kwALL)) {
    node->All = true;
    ExpectNextToken({}, 0, {});
  }
  if (IsKeyword(FToken, kwCORRESPONDING)) {
    node->Corresponding = true;
    ExpectNextToken({}, 0, {});
    if (IsKeyword(FToken, kwBY)) {
      ExpectNextToken({}, 0, {});
      if (FToken.Kind != tktLeftParenthesis) RaiseTokenExpected(30193, "(");
      ExpectNextToken({}, 0, {});
      node->CorrespondingBy = std::make_unique<std::vector<std::string>>();
      ParseNameList(*node->CorrespondingBy);
      if (FToken.Kind == tktRightParenthesis) ExpectNextToken({}, 0, {});
    }
  }
  // The right side of INTERSECT is a single primary, that of the others a whole term, so INTERSECT
  // binds tighter: A UNION B INTERSECT C is A UNION (B INTERSECT C), while A EXCEPT B UNION C is
  // (A EXCEPT B) UNION C.
  node->Right = Term ? ParsePrimary() : ParseTerm();
  return node;
}

std::unique_ptr<TZYRQueryExprNode> TZYRSQLUnion::ParseTerm() {
  std::unique_ptr<TZYRQueryExprNode> node = ParsePrimary();
  while (IsKeyword(FToken, kwINTERSECT)) node = ParseOperation(std::move(node), qeIntersect, true);
  return node;
}

std::unique_ptr<TZYRQueryExprNode> TZYRSQLUnion::ParseExpression() {
  std::unique_ptr<TZYRQueryExprNode> node = ParseTerm();
  for (;;) {
    if (IsKeyword(FToken, kwUNION))
      node = ParseOperation(std::move(node), qeUnion, false);
    else if (IsKeyword(FToken, kwEXCEPT) || IsKeyword(FToken, kwMINUS))
      node = ParseOperation(std::move(node), qeExcept, false);
    else
      return node;
  }
}

void TZYRSQLUnion::Parse() {
  if (!ReadCurrentToken()) throw EZYRException(30155, "Blank SQL command");
  FRootNode = ParseExpression();
  // A word the grammar does not take is an error, never ignored.
  CheckNoCurrentToken(30190);
  // Execute of the base class reads the INTO target from this command, so it is copied up from the
  // SELECT that read it.
  if (TZYRSQLSelect* select = GetSelect()) {
    FIntoTableName = select->GetIntoTableName();
    FIntoDatabaseName = select->GetIntoDatabaseName();
    SetMemory(select->GetMemory());
  }
}

std::unique_ptr<TZYRAO> TZYRSQLUnion::CreateOperator(TZYRSQLOwnerQuery& Owner, TZYRQueryExprNode& Node) {
  if (Node.Operation == qeSelect) {
    // Only a SELECT that is the whole statement can be live; one inside a set operation is built
    // as not live, since its rows are combined with others.
    Node.Select->SetRequestLive(FRequestLive && &Node == FRootNode.get());
    return Node.Select->CreateOperator(Owner);
  }
  std::unique_ptr<TZYRAO> left = CreateOperator(Owner, *Node.Left);
  std::unique_ptr<TZYRAO> right = CreateOperator(Owner, *Node.Right);
  TZYRFields by;
  if (Node.CorrespondingBy)
    for (const std::string& name : *Node.CorrespondingBy) by.Add("", name);
  const uint8_t kind = Node.Operation == qeUnion ? soUnion : Node.Operation == qeIntersect ? soIntersect : soExcept;
  return std::make_unique<TZYRAOUnion>(std::move(left), std::move(right), Node.CorrespondingBy ? &by : nullptr,
                                       !Node.All, Node.Corresponding, kind);
}

std::unique_ptr<TZYRAO> TZYRSQLUnion::CreateOperator(TZYRSQLOwnerQuery& Owner) {
  return CreateOperator(Owner, *FRootNode);
}

void TZYRSQLUnion::ReservedOperation4() {
  if (FRootNode->Select) FRootNode->Select->ReservedOperation4();
  // Both children are null when the root is a lone SELECT.
  for (TZYRQueryExprNode* child : {FRootNode->Left.get(), FRootNode->Right.get()})
    if (child != nullptr && child->Select) child->Select->ReservedOperation4();
}

void TZYRSQLUnion::ReservedOperation5() {
  if (FRootNode->Select) FRootNode->Select->ReservedOperation5();
  for (TZYRQueryExprNode* child : {FRootNode->Left.get(), FRootNode->Right.get()})
    if (child != nullptr && child->Select) child->Select->ReservedOperation5();
}

}  // namespace kv::engine::sql
