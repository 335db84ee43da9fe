// Scan search conditions: a search described to an index scan as bounds on
// indexes (a condition kind and a record buffer holding the bound's values)
// or as whole filter expressions evaluated per row; and the list that gives
// comparisons moved out of expressions back to them after the search.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/sqlapi/ZYRSQLForward.h"

namespace kv::engine {

class TZYRExpression;

// Condition kinds, in key order of the index: on a descending first column
// the caller maps an SQL operator to the opposite kind.
enum TZYRConditionKind : uint8_t {
  ckNone = 0,          // no bound: the start (forward) or end (backward) of the tree
  ckEqual = 1,
  ckLess = 2,
  ckGreater = 3,
  ckLessEqual = 4,
  ckGreaterEqual = 5
};

class TZYRScanSearchCondition {
 public:
  // Copies every field; buffer and expression by reference.
  void Assign(const TZYRScanSearchCondition& Source) { *this = Source; }

  uint8_t Kind = ckNone;                  // ckNone when the condition carries an expression
  uint8_t* RecordBuffer = nullptr;        // memory record holding the bound's values; not owned
  int32_t ColumnCount = 0;                // leading key columns the bound fixes
  int32_t IndexID = -1;                   // object id of the index bounded; -1 none
  TZYRExpression* Expression = nullptr;   // filter evaluated per row; not owned
};

// One comparison moved out of an expression: the record buffer allocated for
// its value (engine memory), the comparison, and the expression it came from.
struct TZYRScanRestoreItem {
  uint8_t* RecordBuffer = nullptr;
  TZYRExpressionNode* Comparison = nullptr;
  TZYRExpression* Expression = nullptr;
};

// The caller owns the list; RestoreConditions consumes its items. Items
// still listed when it goes free their record buffers.
class TZYRScanRestoreList {
 public:
  TZYRScanRestoreList() = default;
  TZYRScanRestoreList(const TZYRScanRestoreList&) = delete;
  TZYRScanRestoreList& operator=(const TZYRScanRestoreList&) = delete;
  ~TZYRScanRestoreList();

  void Add(const TZYRScanRestoreItem& Item) { FItems.push_back(Item); }
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  const TZYRScanRestoreItem& GetItem(int32_t N) const { return FItems.at(N); }

 private:
  friend class TZYRScanSearchConditionArray;
  std::vector<TZYRScanRestoreItem> FItems;  // in the order the comparisons were moved
};

class TZYRScanSearchConditionArray {
 public:
  // Appends a copy; a condition with neither expression nor index raises
  // 10388 "Invalid scan condition - indexID = %d, count = %d".
  void Add(const TZYRScanSearchCondition& Condition);
  void AddExpression(TZYRExpression* Expression);
  // 10413 outside the array.
  void Delete(int32_t Index);
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TZYRScanSearchCondition& GetItem(int32_t N) const { return *FItems.at(N); }

  // Lets each expression condition move its index-served comparisons into
  // this array (through the SQL layer).
  void ExtractConditions(const TZYRIndexDefs& IndexDefs, TZYRScanRestoreList& RestoreList);
  // Gives every recorded comparison back to its expression and frees the
  // items with their record buffers; 20060-20062 "Pointer is nil" for an
  // item without expression, comparison or record buffer.
  static void RestoreConditions(TZYRScanRestoreList& RestoreList);

 private:
  std::vector<std::unique_ptr<TZYRScanSearchCondition>> FItems;  // owned, in order
};

}  // namespace kv::engine
