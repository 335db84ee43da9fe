// TZYRSQLSelect: one SELECT, parsed into its clauses and turned into a tree
// of relational operators: table leaves joined as the FROM clause says, the
// WHERE terms pushed down to the lowest operator that evaluates them,
// grouping with HAVING, TOP, the select list and ORDER BY.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/ZYRSelectListItem.h"
#include "engine/sql/statements/select/ZYRSQLCursorCommand.h"

namespace kv::engine::sql {

// One ORDER BY item.
struct TZYRSortSpecification {
  std::string TableName;
  std::string FieldName;
  int32_t ColumnNumber = -1;  // written as a number; -1 for a name
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A node of the FROM tree: a table, or a join of two references.
class TZYRTableReference {
 public:
  uint8_t Kind = 0;  // 0 table, 1 join
  std::string SessionName, DatabaseName, TableName, Alias, Password;
  bool InMemory = false;
  bool Natural = false;
  uint8_t JoinType = 1;  // 0 CROSS, 1 INNER, 2 LEFT, 3 RIGHT, 4 FULL
  std::unique_ptr<TZYRTableReference> Left, Right;
  std::vector<std::string> UsingNames;
  std::unique_ptr<TZYRExpression> OnCondition;
};

class TZYRSQLSelect : public TZYRSQLCursorCommand {
 public:
  using TZYRSQLCursorCommand::TZYRSQLCursorCommand;
  ~TZYRSQLSelect() override;

  void Parse() override;
  std::unique_ptr<TZYRAO> CreateOperator(TZYRSQLOwnerQuery& Owner) override;
  using TZYRSQLCursorCommand::CreateOperator;

  const std::vector<TZYRSelectListItem>& GetSelectList() const { return FSelectList; }
  bool GetSelectAll() const { return FSelectAll; }
  bool GetDistinct() const { return FDistinct; }
  int32_t GetTopCount() const { return FTopCount; }
  int32_t GetTopStart() const { return FTopStart; }
  const std::vector<std::unique_ptr<TZYRTableReference>>& GetFrom() const { return FFrom; }
  const std::vector<TZYRSortSpecification>& GetSortSpecifications() const { return FOrder; }
  TZYRExpression* GetWhere() const { return FWhere.get(); }

 private:
  void ParseSelectItem();
  void ParseInto();
  std::unique_ptr<TZYRTableReference> ParseTableReference();
  std::unique_ptr<TZYRTableReference> ParseTablePrimary();
  void ParseOrderBy();
  std::unique_ptr<TZYRExpression> ParseCondition();
  // The operator of one FROM reference (a table or a join).
  std::unique_ptr<TZYRAO> CreateOperator(TZYRSQLOwnerQuery& Owner, TZYRTableReference& Reference);
  // The qualifier of a USING column on one side: the table of the side's one
  // column of that name, else the side's first table.
  static std::string UsingQualifier(TZYRAO& Side, const std::string& Name, const TZYRTableReference& Reference);
  void SetOrderByIndex(TZYRAO& Root);
  void ResolveAliases(TZYRExpression* Condition) const;

  std::vector<TZYRSelectListItem> FSelectList;
  bool FSelectAll = false;
  bool FDistinct = false;
  int32_t FTopCount = -1;  // -1: no TOP
  int32_t FTopStart = -1;
  std::vector<std::unique_ptr<TZYRTableReference>> FFrom;
  std::unique_ptr<TZYRExpression> FWhere;
  std::vector<TZYRFieldName> FGroupBy;
  std::unique_ptr<TZYRExpression> FHaving;
  std::vector<TZYRSortSpecification> FOrder;
  std::string FOrderIndexName;  // ORDER BY INDEX name
  bool FParsed = false;         // a SELECT's items pass to the first tree built
  int32_t FStartIndex = 0;      // the lexer's index of SELECT
  int32_t FReferences = 0;      // tables and parentheses of FROM read so far
};

}  // namespace kv::engine::sql
