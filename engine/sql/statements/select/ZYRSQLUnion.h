// TZYRSQLUnion: every statement that starts with SELECT or "(" is a query
// expression: SELECTs combined by UNION, EXCEPT (or MINUS) and INTERSECT,
// with parentheses. INTERSECT binds tighter than the others; operators of
// one level associate to the left. Tokens left after the expression are an
// error. A lone SELECT behaves exactly as that SELECT, INTO included; INTO
// inside a compound query has no effect.
#pragma once

#include <memory>

#include "engine/sql/statements/select/ZYRQueryExprNode.h"

namespace kv::engine::sql {

class TZYRSQLUnion : public TZYRSQLCursorCommand {
 public:
  using TZYRSQLCursorCommand::TZYRSQLCursorCommand;
  ~TZYRSQLUnion() override;

  // 30194 when a primary is neither "(" nor SELECT; 30193 CORRESPONDING BY
  // without "("; 30190 "Unexpected token" for tokens after the expression.
  void Parse() override;
  std::unique_ptr<TZYRAO> CreateOperator(TZYRSQLOwnerQuery& Owner) override;
  void ReservedOperation4() override;
  void ReservedOperation5() override;

  const TZYRQueryExprNode* GetRootNode() const { return FRootNode.get(); }
  // The SELECT of a root that is a leaf, else nil.
  TZYRSQLSelect* GetSelect() const { return FRootNode ? FRootNode->Select.get() : nullptr; }

 private:
  std::unique_ptr<TZYRQueryExprNode> ParseExpression();
  std::unique_ptr<TZYRQueryExprNode> ParseTerm();
  std::unique_ptr<TZYRQueryExprNode> ParsePrimary();
  // The node of Left Operation Right, with the options after the operator word.
  std::unique_ptr<TZYRQueryExprNode> ParseOperation(std::unique_ptr<TZYRQueryExprNode> Left, uint8_t Operation,
                                                    bool Term);
  std::unique_ptr<TZYRAO> CreateOperator(TZYRSQLOwnerQuery& Owner, TZYRQueryExprNode& Node);

  std::unique_ptr<TZYRQueryExprNode> FRootNode;
  int32_t FNesting = 0;  // parentheses and set operations read so far
};

}  // namespace kv::engine::sql
