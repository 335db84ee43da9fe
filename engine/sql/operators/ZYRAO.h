// TZYRAO: the base of the relational operators that evaluate a SELECT. An
// operator owns its children (at most two), shows its output as a list of
// fields that parents and expressions read by number, and when executed
// writes its whole output into a result table it owns, applying its
// condition, DISTINCT, ORDER BY (through the result table's one index) and
// TOP. Once its result is built an operator reads only that table: its
// children are freed.
//
// Rows are read through First / Next / Eof / GetRecordCount, which answer
// from the operator's own row source (the Internal* operations) until the
// result is built and from the result table afterwards.
//
// TOP counts the rows of the finished result: rows that passed the
// condition and DISTINCT, in the order the result shows them. With an
// ORDER BY (or DISTINCT, whose index orders the result too) every row is
// written first and the window of TOP is copied out of the ordered table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRIntegerArray.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/expressions/nodes/ZYRExprBindings.h"
#include "engine/sql/operators/ZYRFieldLink.h"
#include "engine/sql/operators/ZYRSelectListItem.h"

namespace kv::engine::sql {

class TZYREngine;
class TZYRTable;

class TZYRAO : public TZYRExprFieldSource {
 public:
  // The children are taken over (references, so that a descendant may read
  // a child before handing it on).
  TZYRAO(TZYREngine& Engine, std::unique_ptr<TZYRAO>&& Left, std::unique_ptr<TZYRAO>&& Right, std::string TableName,
         std::string TableAlias);
  TZYRAO(const TZYRAO&) = delete;
  TZYRAO& operator=(const TZYRAO&) = delete;
  ~TZYRAO() override;

  // Virtual operations, in slot order.
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalEof() { return false; }
  virtual int64_t InternalGetRecordCount();
  // Slots 4-7: the result table once built, else the own row source.
  void First();
  void Next();
  bool Eof();
  int64_t GetRecordCount();
  virtual void BuildResult();
  virtual void Execute(bool CursorWanted);
  // Items 0..HighIndex; computed items' expressions are taken over.
  virtual void SetSelectList(std::vector<TZYRSelectListItem>& Items, int32_t HighIndex, bool Distinct);
  // The number of matching fields; their numbers are appended to Indexes
  // (when given) and, when MarkUsed and not LookupOnly, made visible.
  virtual int32_t FindFields(const std::string& FieldName, const std::string& TableName, bool LookupOnly,
                             TZYRIntegerArray* Indexes, bool MarkUsed);
  virtual void GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool AllowHidden, bool ReadFlag);
  virtual void BeginBatch();
  virtual void EndBatch();

  // Field nodes of bound expressions: a lookup without marking, reading hidden fields too.
  int32_t FindFields(const std::string& FieldName, const std::string& TableName, TZYRExprFieldInfo& Info) override;
  void GetFieldValue(int32_t FieldNo, TZYRVariant& Value) override;

  // The operator takes the condition over (nil clears it).
  void SetCondition(std::unique_ptr<TZYRExpression> Condition);
  void SetIntoTable(bool InMemory, const std::string& TableName, const std::string& DatabaseName);
  // A negative start row starts at row 1.
  void SetTopRowCount(int64_t StartRow, int64_t RowCount);
  // ';'-separated names; descending and case-insensitive fields are those
  // of FieldList named again in the other two lists.
  void SetOrderBy(const std::string& FieldList, const std::string& DescFieldList, bool UseIndex,
                  const std::string& NoCaseFieldList);
  void SetDistinctFields(const std::string& List);
  void SetDistinctOverAllFields();
  // 10306 for a bad number.
  std::string GetFieldName(int32_t FieldNo, bool ViaDataSet);
  // 1-based among the selected fields; 11395 otherwise.
  std::string GetOrderByFieldName(int32_t N);
  uint8_t GetFieldDataType(int32_t FieldNo);
  int32_t GetFieldSize(int32_t FieldNo);
  int32_t GetFieldPrecision(int32_t FieldNo);
  // Names unique within the operator (case-insensitively): clashes grow by "_1", then by digits.
  void MakeUniqueFieldNames();

  // State read by the statements, parents and tests.
  TZYREngine& GetEngine() const { return FEngine; }
  int32_t GetFieldCount() const { return static_cast<int32_t>(FFields.size()); }
  const TZYRFieldLink& GetField(int32_t FieldNo) const { return FFields[static_cast<size_t>(FieldNo)]; }
  const TZYRIntegerArray& GetSelectedFields() const { return FSelectedFields; }
  TZYRTable* GetResultTable() const { return FResultTable.get(); }
  bool GetResultBuilt() const { return FResultBuilt; }
  bool GetIsTableLeaf() const { return FIsTableLeaf; }
  bool GetCursorWanted() const { return FCursorWanted; }
  bool GetLiveRequested() const { return FLiveRequested; }
  const std::string& GetTableName() const { return FTableName; }
  const std::string& GetTableAlias() const { return FTableAlias; }
  TZYRExpression* GetCondition() const { return FCondition.get(); }
  int64_t GetTopRowCount() const { return FTopRowCount; }
  int64_t GetTopStartRow() const { return FTopStartRow; }
  bool GetHasDistinct() const { return FHasDistinct; }
  bool GetHasAggregates() const { return FHasAggregates; }
  bool GetHasExpressionFields() const { return FHasExpressionFields; }
  TZYRAO* GetLeft() const { return FLeft.get(); }
  TZYRAO* GetRight() const { return FRight.get(); }
  void SetDistinctOverAllFieldsRequested(bool V) { FDistinctOverAllFieldsRequested = V; }
  // Makes the field visible here and, through its source, in the children,
  // so that their results hold the column this operator reads.
  void MarkFieldUsed(int32_t FieldNo);

 protected:
  // The order lists of ORDER BY and DISTINCT: equal lengths.
  struct TOrderLists {
    std::vector<std::string> FieldNames;  // upper-cased
    std::vector<std::string> Directions;  // "ASC" / "DESC"
    std::vector<std::string> Cases;       // "CASE" / "NO_CASE"
  };

  // Materialisation of the base (ZYRAOResult.cc).
  void CreateResultTable(std::vector<std::string>& Names, std::vector<std::string>& DisplayNames);
  void FillResultTable();
  void FinishResultTable(const std::vector<std::string>& Names, const std::vector<std::string>& DisplayNames);
  // The result table's columns from the visible fields (see CreateResultTable).
  void BuildResultFieldDefs(TZYRTable& Table, std::vector<std::string>& Names, std::vector<std::string>& DisplayNames);
  // Later repeats of a display name get "_1", "_2", ...
  static void MakeUniqueDisplayNames(std::vector<std::string>& DisplayNames);
  // A temporary table in "TEMP" under a random name no table has.
  void SetUpTemporaryTable(TZYRTable& Table);
  // The one index over the order lists.
  void AddResultIndex(TZYRTable& Table);
  // 'Code' "Invalid index count = %d" unless the table has exactly one index,
  // which becomes the current one.
  static void SelectSingleIndex(TZYRTable& Table, int32_t Code);
  // Writes the visible fields' values of the current row as a new row of Table.
  void InsertRow(TZYRTable& Table);
  // The current row's values of Fields as bytes, each in its field's type:
  // rows with equal values have equal bytes. DISTINCT over BLOBs, which no
  // index holds, compares rows so.
  std::string RowBytes(const std::vector<int32_t>& Fields);
  bool AnyLargeObject(const std::vector<int32_t>& Fields) const;
  // Keeps only rows StartRow .. StartRow + RowCount - 1 of the result, in
  // the order it shows them.
  void TrimToTop();
  // The projection of the selected fields (Reopen), then frees computed fields' expressions.
  void ApplyProjection(TZYRTable& Table, const std::vector<std::string>& Names,
                       const std::vector<std::string>& DisplayNames);
  // Every field reads the result table (column = its position among the visible fields).
  void RelinkFieldsToResult();
  // Runs the sub-queries of the condition and of computed fields once, before a scan.
  void RunSubQueries();
  // Before the children execute: every field that this operator's own
  // expressions (condition, computed fields) read is marked in the children.
  virtual void MarkReferencedFields();
  void MarkExpressionFields(TZYRExpression* Expression);
  // Hook for joins at the end of SetSelectList.
  virtual void RestoreJoinDisplayNames() {}
  // Hook for joins when the result is finished (their lookup filter goes).
  virtual void ResultFinished() {}
  // The field of this operator whose name is Name among visible fields, -1 when none.
  int32_t FindVisibleField(const std::string& Name) const;
  TOrderLists& OrderLists();
  // Appends a field and answers its number.
  int32_t AddField(TZYRFieldLink Field);
  void CheckFieldNo(int32_t FieldNo, int32_t Code) const;
  static std::string Upper(const std::string& S);
  static bool SameName(const std::string& A, const std::string& B);

  TZYREngine& FEngine;
  bool FCursorWanted = false;        // the top operator of a query that hands out a cursor
  bool FIsTableLeaf = false;
  bool FStarKeepsHidden = false;     // grouping: "*" does not make fields visible
  std::unique_ptr<TZYRExpression> FCondition;  // this operator's part of WHERE, ON or HAVING
  int64_t FTopRowCount = -1;         // -1: no TOP
  int64_t FTopStartRow = -1;         // 1-based; -1: no TOP
  bool FLiveRequested = false;       // leaf: the query asked for an editable result
  bool FIntoInMemory = false;
  std::string FIntoTableName;        // SELECT ... INTO; empty: a temporary result
  std::string FIntoDatabaseName;
  std::string FTableName;
  std::string FTableAlias;
  bool FResultBuilt = false;
  std::unique_ptr<TZYRTable> FResultTable;
  TZYRIntegerArray FSelectedFields;  // field numbers in select-list order
  std::vector<TZYRFieldLink> FFields;
  bool FLeftIsNull = false;          // outer joins: that side reads as null
  bool FRightIsNull = false;
  bool FHasDistinct = false;
  std::string FDistinctFieldList;    // ';'-separated
  std::unique_ptr<TOrderLists> FOrder;  // created on demand, freed after Execute
  bool FDistinctOverAllFieldsRequested = false;
  bool FHasExpressionFields = false;
  bool FHasAggregates = false;
  bool FUseResultIndex = false;      // select the result's index when it is finished
  bool FEmptyGroup = false;          // grouping over empty input: only aggregates answer
  std::unique_ptr<TZYRAO> FLeft;
  std::unique_ptr<TZYRAO> FRight;
};

}  // namespace kv::engine::sql
