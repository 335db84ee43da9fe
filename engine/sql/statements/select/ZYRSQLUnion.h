// TZYRSQLUnion: every statement that starts with SELECT or "(" is a query
// expression; this build runs the expression of one SELECT (in any number
// of parentheses) and refuses UNION, EXCEPT, MINUS and INTERSECT until the
// set operators exist. Tokens left after the expression are an error.
#pragma once

#include <memory>

#include "engine/sql/statements/select/ZYRSQLSelect.h"

namespace kv::engine::sql {

class TZYRSQLUnion : public TZYRSQLCursorCommand {
 public:
  using TZYRSQLCursorCommand::TZYRSQLCursorCommand;
  ~TZYRSQLUnion() override;

  // 30194 when a primary is neither "(" nor SELECT; 30190 "Unexpected
  // token" for tokens after the expression.
  void Parse() override;
  std::unique_ptr<TZYRAO> CreateOperator(TZYRSQLOwnerQuery& Owner) override;
  void ReservedOperation4() override { FSelect->ReservedOperation4(); }
  void ReservedOperation5() override { FSelect->ReservedOperation5(); }

  TZYRSQLSelect* GetSelect() const { return FSelect.get(); }

 private:
  void ParsePrimary();

  std::unique_ptr<TZYRSQLSelect> FSelect;  // the one leaf
};

}  // namespace kv::engine::sql
