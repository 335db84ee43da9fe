// TZYRAOGroupBy: forms groups of its child's rows and computes the
// aggregates of the select list and of HAVING (its condition) once per
// group; without a GROUP BY list the whole input is one group.
//
// The child's rows are read once into memory and visited in the order of
// the group fields (ascending, case-sensitive, nulls first and equal, so
// NULLs form one group); the group fields and plain fields of a group read
// its last row. GROUP BY over no rows gives no rows; an aggregate query
// without GROUP BY gives its one row. A lone bare COUNT(*) without HAVING is
// answered from the child's record count without reading rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/operators/ZYRAORowCache.h"

namespace kv::engine::sql {

class TZYRAOGroupBy : public TZYRAO {
 public:
  // GroupFields: (qualifier, name) pairs, or nil / empty for one group.
  // 10343 for a group field not found exactly once.
  TZYRAOGroupBy(std::unique_ptr<TZYRAO> Child, const TZYRFields* GroupFields);
  ~TZYRAOGroupBy() override;

  // 10341 for a plain item that is no field, 10342 for one that is not grouped.
  void SetSelectList(std::vector<TZYRSelectListItem>& Items, int32_t HighIndex, bool Distinct) override;
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override { return FAtEnd; }
  int64_t InternalGetRecordCount() override;
  void GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool AllowHidden, bool ReadFlag) override;
  using TZYRAO::GetFieldValue;

  bool GetNoGroupBy() const { return FNoGroupBy; }
  bool GetFastCount() const { return FFastCount; }
  const TZYRIntegerArray& GetGroupFields() const { return FGroupFields; }

 protected:
  void ResultFinished() override;

 private:
  void ResetAggregates();
  void AccumulateAggregates();
  // Aggregates over the rows of the group starting at FGroupStart.
  void ReadGroup();

  bool FNoGroupBy = true;
  TZYRIntegerArray FGroupFields;        // this operator's field numbers
  std::vector<int32_t> FChildKeys;      // the child's field numbers of the group fields
  bool FAtEnd = true;
  bool FFastCount = false;              // the only item is a bare COUNT(*)
  bool FCounting = false;               // FastCount in effect for this run
  int64_t FChildCount = 0;
  TZYRAORowCache FCache;                // the child's rows
  std::vector<int32_t> FOrder;          // cache rows in group order
  size_t FGroupStart = 0, FGroupEnd = 0;  // the current group in FOrder
  int32_t FRow = -1;                    // the cache row fields read
};

}  // namespace kv::engine::sql
