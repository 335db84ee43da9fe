// TZYRExpression: a condition or value of SQL text (WHERE and HAVING, a
// select-list, VALUES or SET item, a column default, a CHECK constraint, a
// data-set filter) as a tree of expression nodes, evaluated against the
// current row. Statements, relational operators, cursors and the storage
// engine (through its expression interface) all use it: parse once, bind
// to a cursor, a record buffer or a relational operator, evaluate per row.
//
// Conditions are two-valued at a comparison and three-valued above it; a
// null condition counts as false wherever a row is accepted or rejected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/nodes/ZYRExprNode.h"
#include "engine/storage/sqlapi/ZYRExpression.h"

namespace kv::engine::sql {

class TZYRExprNodeComparison;
class TZYRLexer;
class TZYRSQLParams;

// An AND node of the tree (its operands are the conjunction's terms).
bool IsAndNode(const TZYRExprNode* Node);

class TZYRExpression : public engine::TZYRExpression {
 public:
  TZYRExpression() = default;
  // Owns Tree as its root.
  static std::unique_ptr<TZYRExpression> CreateForTree(TZYRExprNodePtr Tree);
  ~TZYRExpression() override;

  // Frees the tree.
  void Clear();
  // A whole filter text: 30119 for a text without tokens, 30072 for tokens
  // left after the condition. Params (may be nil) gives the values of its
  // parameters (":name").
  void ParseText(TZYRCursor* Cursor, const std::string& Text, bool CaseInsensitive, bool PartialCompare,
                 const TZYRSQLParams* Params = nullptr);
  // The condition starting at the lexer's current token; the lexer is left
  // on the first token after it. 30118 without a current token.
  void ParseCondition(TZYRLexer& Lexer);
  // A value starting at the lexer's current token; no tree when no value
  // starts there. 30136 without a current token.
  void ParseValue(TZYRLexer& Lexer);

  // Evaluates the tree; nil without one. A null result reads as false unless KeepNull.
  TZYRVariant* GetValue(bool KeepNull);
  bool GetValueAsBoolean() override;
  bool IsEmpty() const override { return FRoot == nullptr; }
  bool IsField() const;
  bool IsConst() const;
  // 30198 unless the root is a field.
  void GetFieldName(std::string& TableName, std::string& FieldName) const;

  void BindCursor(TZYRCursor* Cursor);
  // Prepares the tree only the first time after a parse or binding, since
  // storage binds a buffer for every row it checks.
  void BindRecordBuffer(uint8_t* Buffer) override;
  void BindOperator(TZYRExprFieldSource* Operator);
  void ResolveSelectListAliases(const std::vector<TZYRExprAlias>& Items);
  bool IsAggregated() const;
  bool HasCountStar() const;
  // Runs every sub-query of the tree once, so that a scan evaluating the
  // expression per row never starts a query from inside the scan.
  void RunSubQueries();
  void ResetAggregates();
  void Accumulate();
  uint8_t GetDataType();
  int32_t GetDataSize();
  int32_t GetExtraSize();

  // Key conditions and index search terms (keyconditions/). Each builder
  // frees the old tree, binds every field it names to Cursor (30115 for an
  // unknown name) and leaves the expression empty when it made no term.
  // Locate's condition: field = value for each of the ";"-separated names
  // (trimmed, upper-cased) with value i; a null pointer is a NULL value,
  // which finds NULL fields. 30112 when the counts differ.
  void CreateKeyCondition(TZYRCursor* Cursor, const std::string& FieldNames, const std::vector<const TZYRVariant*>& Values,
                          bool CaseInsensitive, bool PartialKey);
  // New values for the terms of the key condition CreateKeyCondition made,
  // keeping its tree and bindings (repeated Locates); false when there is
  // no such condition or the count differs.
  bool SetKeyValues(const std::vector<const TZYRVariant*>& Values);
  void InitForCursor(TZYRCursor* Parent, TZYRCursor* Child, const TZYRConstraintDefForeignKeyAction& ForeignKey,
                     const TZYRIndexDef& PrimaryIndex) override;
  void InitForCursorMode(TZYRCursor* Child, TZYRCursor* Parent, const TZYRConstraintDefForeignKeyAction& Action,
                         const TZYRIndexDef& PrimaryIndex) override;
  bool HasImpossibleCondition() const override;
  void ExtractScanConditions(const TZYRIndexDefs& IndexDefs, TZYRScanSearchConditionArray& Conditions,
                             TZYRScanRestoreList& RestoreList) override;
  // Puts a comparison back as an AND term (or as the root when there is none).
  void AddComparison(TZYRExpressionNode* Comparison) override;

  TZYRExprNode* GetRoot() const { return FRoot.get(); }
  // Takes the tree out; the expression becomes empty.
  TZYRExprNodePtr ReleaseRoot() {
    FPrepared = false;
    FKeyTerms.clear();
    return std::move(FRoot);
  }
  void SetRoot(TZYRExprNodePtr Root) {
    FRoot = std::move(Root);
    FPrepared = false;
    FKeyTerms.clear();
  }
  TZYRCursor* GetCursor() const { return FCursor; }
  void SetCursor(TZYRCursor* V) { FCursor = V; }
  bool GetCaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool V) { FCaseInsensitive = V; }
  bool GetPartialCompare() const { return FPartialCompare; }
  void SetPartialCompare(bool V) { FPartialCompare = V; }
  bool GetKeepNulls() const { return FKeepNulls; }
  void SetKeepNulls(bool V) { FKeepNulls = V; }
  // What sub-queries and LASTAUTOINC are made with.
  TZYRExprContext& Context() { return FContext; }
  const TZYRExprContext& Context() const { return FContext; }
  TZYRExprEnvironment* GetEnvironment() const { return FEnvironment; }
  void SetEnvironment(TZYRExprEnvironment* V) { FEnvironment = V; }

 private:
  // Frees what a failed parse left and passes the failure on.
  template <class F>
  void Parse(F&& Body);

  TZYRExprNodePtr FRoot;                      // the tree; nil: empty
  TZYRCursor* FCursor = nullptr;              // field references bind to it; not owned
  bool FCaseInsensitive = false;              // given to comparisons and LIKE
  bool FPartialCompare = false;               // a trailing "*" makes a prefix comparison
  bool FKeepNulls = true;                     // comparisons keep null codes
  TZYRExprContext FContext;                   // database, session, memory flag, parameters
  TZYRExprEnvironment* FEnvironment = nullptr;  // sub-queries, LASTAUTOINC, DISTINCT; not owned
  bool FPrepared = false;                     // prepared for buffers since the tree or its binding changed
  std::vector<TZYRExprNode*> FFieldNodes;     // the tree's field nodes, while prepared
  // CreateKeyCondition's terms in order (field = constant); they outlive an
  // index search taking them out of the tree for a while.
  std::vector<TZYRExprNodeComparison*> FKeyTerms;
};

}  // namespace kv::engine::sql
