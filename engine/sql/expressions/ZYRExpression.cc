/*
 * Carries an expression from SQL text to a value per row. A parse method builds the tree in FRoot,
 * a Bind method points its fields at a cursor, record buffer or operator and prepares it, and
 * GetValue or GetValueAsBoolean evaluates it. FPrepared guards FFieldNodes, a list of plain
 * pointers into the tree, so a change of tree or binding must reset it. Aggregates need
 * ResetAggregates before a group and Accumulate per row before they are evaluated. An expression
 * without a tree is a normal state that the methods here test for.
 */
#include "engine/sql/expressions/ZYRExpression.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeBoolean.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeConst.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeSubQuery.h"
#include "engine/sql/expressions/parser/ZYRExpressionParser.h"
#include "engine/sql/lexer/ZYRLexer.h"

namespace kv::engine::sql {

bool IsAndNode(const TZYRExprNode* Node) {
  return Node != nullptr && Node->Operator() == eoAnd && dynamic_cast<const TZYRExprNodeBoolean*>(Node) != nullptr;
}

namespace {

// Nested ANDs under an AND root become one list of terms, each nested
// node's terms appended at the end.
void FlattenAnd(TZYRExprNode& Root) {
  auto& operands = Root.Operands();
  // The index stays put after an erase, because the next operand has moved into its place.
  // Appended terms are visited later in the same loop, so deeper ANDs dissolve too: (a AND b) AND
  // c becomes the list c, a, b.
  for (size_t i = 0; i < operands.size();) {
    if (!IsAndNode(operands[i].get())) {
      ++i;
      continue;
    }
    // The local pointer keeps the nested node alive while its slot is erased and its operands are
    // moved to the growing list.
    TZYRExprNodePtr nested = std::move(operands[i]);
    operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& o : nested->Operands()) operands.push_back(std::move(o));
  }
}

void CollectFields(TZYRExprNode& Node, std::vector<TZYRExprNode*>& Fields) {
  if (dynamic_cast<TZYRExprNodeField*>(&Node) != nullptr) Fields.push_back(&Node);
  for (auto& o : Node.Operands()) CollectFields(*o, Fields);
}


}  // namespace

std::unique_ptr<TZYRExpression> TZYRExpression::CreateForTree(TZYRExprNodePtr Tree) {
  auto e = std::make_unique<TZYRExpression>();
  e->SetRoot(std::move(Tree));
  return e;
}

TZYRExpression::~TZYRExpression() { Clear(); }

void TZYRExpression::Clear() {
  FRoot.reset();
  // FFieldNodes still holds pointers to the freed nodes; with FPrepared false, BindRecordBuffer
  // rebuilds the list before using it. Cursor, comparison flags, context and environment survive a
  // Clear.
  FPrepared = false;
  FKeyTerms.clear();
}

template <class F>
void TZYRExpression::Parse(F&& Body) {
  try {
    Body();
  } catch (...) {
    Clear();
    throw;
  }
}

void TZYRExpression::ParseText(TZYRCursor* Cursor, const std::string& Text, bool CaseInsensitive,
                               bool PartialCompare, const TZYRSQLParams* Params) {
  Clear();
  // These must be set before ParseCondition runs, since it copies them into the parser's options.
  FCursor = Cursor;
  FCaseInsensitive = CaseInsensitive;
  FPartialCompare = PartialCompare;
  Parse([&] {
    TZYRLexer lexer(Text, Params);
    if (!lexer.HasNextCommand()) throw EZYRException(30119, "Blank SQL command");
    ParseCondition(lexer);
    // A filter is one condition: whatever follows it is a mistake, not ignored.
    TToken t;
    // The first test catches tokens left in the same command, the second a further command in the
    // text. The tree already exists at this point, and throwing inside Parse frees it again.
    if (lexer.GetCurrentToken(t) || (lexer.HasNextCommand() && lexer.GetCurrentToken(t)))
      throw EZYRException::CreateFmt(30072, "Unexpected token '%s' found at line %d, column %d", t.Text, t.Line,
                                     t.Column);
  });
}

void TZYRExpression::ParseCondition(TZYRLexer& Lexer) {
  Clear();
  Parse([&] {
    TToken t;
    if (!Lexer.GetCurrentToken(t)) {
      const TToken* last = Lexer.GetTokens().empty() ? nullptr : &Lexer.GetTokens().back();
      throw EZYRException::CreateFmt(30118, "Unexpected end of SQL command found at line %d, column %d",
                                     last ? last->Line : 1u, last ? last->Column : 1u);
    }
    TZYRExprParseOptions options{FCursor, FCaseInsensitive, FPartialCompare, FKeepNulls, &FContext, FEnvironment};
    FRoot = TZYRExpressionParser(Lexer, options).ParseCondition();
    if (IsAndNode(FRoot.get())) FlattenAnd(*FRoot);
    // Preparing comes after flattening, so it works on the final tree. Without a cursor it is left
    // to a later Bind call.
    if (FCursor != nullptr && FRoot) FRoot->Prepare();
  });
}

void TZYRExpression::ParseValue(TZYRLexer& Lexer) {
  Clear();
  Parse([&] {
    TToken t;
    if (!Lexer.GetCurrentToken(t)) {
      const TToken* last = Lexer.GetTokens().empty() ? nullptr : &Lexer.GetTokens().back();
      throw EZYRException::CreateFmt(30136, "Unexpected end of SQL command found at line %d, column %d",
                                     last ? last->Line : 1u, last ? last->Column : 1u);
    }
    TZYRExprParseOptions options{FCursor, FCaseInsensitive, FPartialCompare, FKeepNulls, &FContext, FEnvironment};
    // Unlike ParseCondition, this neither flattens nor prepares the tree, even when a cursor is
    // set; a Bind call has to prepare it.
    FRoot = TZYRExpressionParser(Lexer, options).ParseValue();
  });
}

TZYRVariant* TZYRExpression::GetValue(bool KeepNull) {
  if (!FRoot) return nullptr;
  TZYRVariant& v = FRoot->Evaluate();
  // The false is written into the root node's own variant, and the pointer returned refers to that
  // variant. It must not be used after the tree is freed, and a later evaluation may change what
  // it shows.
  if (v.IsNull() && !KeepNull) {
    v.Clear(bftLogical);
    v.SetAsBoolean(false);
  }
  return &v;
}

bool TZYRExpression::GetValueAsBoolean() {
  if (!FRoot) throw EZYRException(30110, "Value is Null");
  const TZYRVariant& v = FRoot->Evaluate();
  // Null gives false here without altering the node's value, unlike GetValue.
  return !v.IsNull() && ReadBoolean(v);
}

bool TZYRExpression::IsField() const { return dynamic_cast<const TZYRExprNodeField*>(FRoot.get()) != nullptr; }

bool TZYRExpression::IsConst() const { return dynamic_cast<const TZYRExprNodeConst*>(FRoot.get()) != nullptr; }

void TZYRExpression::GetFieldName(std::string& TableName, std::string& FieldName) const {
  const auto* field = dynamic_cast<const TZYRExprNodeField*>(FRoot.get());
  if (field == nullptr) throw EZYRException(30198, "Node is not field");
  TableName = field->GetTableName();
  FieldName = field->GetFieldName();
}

void TZYRExpression::BindCursor(TZYRCursor* Cursor) {
  if (!FRoot) return;
  FRoot->BindCursor(Cursor);
  FRoot->Prepare();
  // FPrepared speaks of record buffers only, so it goes back to false although the tree was just
  // prepared. The next BindRecordBuffer then makes a full pass and collects the fields anew.
  FPrepared = false;
}

void TZYRExpression::BindRecordBuffer(uint8_t* Buffer) {
  if (!FRoot) return;
  if (FPrepared) {
    // Only field nodes keep a buffer: set theirs without walking the tree.
    for (TZYRExprNode* field : FFieldNodes) field->SetRecordBuffer(Buffer);
    return;
  }
  // The first buffer after a change goes through the whole tree. FPrepared is set last, so if a
  // step here throws, the next call repeats the full pass instead of using a half-built list.
  FRoot->SetRecordBuffer(Buffer);
  FRoot->Prepare();
  FFieldNodes.clear();
  CollectFields(*FRoot, FFieldNodes);
  FPrepared = true;
}

void TZYRExpression::BindOperator(TZYRExprFieldSource* Operator) {
  if (!FRoot) return;
  FRoot->BindOperator(Operator);
  FRoot->Prepare();
  FPrepared = false;
}

void TZYRExpression::ResolveSelectListAliases(const std::vector<TZYRExprAlias>& Items) {
  if (FRoot) FRoot->ResolveSelectListAliases(Items);
}

bool TZYRExpression::IsAggregated() const { return FRoot && FRoot->IsAggregated(); }
bool TZYRExpression::HasCountStar() const { return FRoot && FRoot->HasCountStar(); }

namespace {
void RunSubQueriesOf(TZYRExprNode& Node) {
  // Operands come first, so a sub-query inside another node's operands has run before that node's
  // own.
  for (TZYRExprNodePtr& operand : Node.Operands())
    if (operand) RunSubQueriesOf(*operand);
  if (auto* query = dynamic_cast<TZYRExprNodeSubQuery*>(&Node)) query->Run();
}
}  // namespace

void TZYRExpression::RunSubQueries() {
  if (FRoot) RunSubQueriesOf(*FRoot);
}
void TZYRExpression::ResetAggregates() {
  if (FRoot) FRoot->ResetAggregates();
}
void TZYRExpression::Accumulate() {
  if (FRoot) FRoot->Accumulate();
}
uint8_t TZYRExpression::GetDataType() { return FRoot ? FRoot->GetDataType() : 0; }
int32_t TZYRExpression::GetDataSize() { return FRoot ? FRoot->GetDataSize() : 0; }
int32_t TZYRExpression::GetExtraSize() { return FRoot ? FRoot->GetExtraSize() : 0; }

void TZYRExpression::AddComparison(TZYRExpressionNode* Comparison) {
  // Ownership passes to the tree only when the cast succeeds; any other node is ignored and stays
  // with the caller.
  auto* node = dynamic_cast<TZYRExprNode*>(Comparison);
  if (node == nullptr) return;
  // The new term's fields are not in FFieldNodes. Without this reset, the short path of
  // BindRecordBuffer would never give them the next row's buffer.
  FPrepared = false;
  TZYRExprNodePtr owned(node);
  if (!FRoot) {
    FRoot = std::move(owned);
  } else if (IsAndNode(FRoot.get())) {
    FRoot->AddOperand(std::move(owned));
  } else {
    // A root that is no AND becomes the first term of a new one: root a plus b gives a AND b, and
    // a later c is appended to the same node.
    auto andNode = std::make_unique<TZYRExprNodeBoolean>(eoAnd);
    andNode->AddOperand(std::move(FRoot));
    andNode->AddOperand(std::move(owned));
    FRoot = std::move(andNode);
  }
}

}  // namespace kv::engine::sql
