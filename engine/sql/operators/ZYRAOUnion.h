// TZYRAOUnion: UNION, INTERSECT and EXCEPT of two complete queries. The
// children are executed when the operator is made; their result columns
// pair by position (both queries must then have the same number of columns,
// of types that have a common type) or, with CORRESPONDING, by name.
//
// UNION reads the left result, then the right one; duplicates go through
// the DISTINCT of the base result building unless ALL was written.
// INTERSECT and EXCEPT drive with the left result and look each row up in
// the right one, which is read into memory and sorted by the pair columns
// once. NULLs are equal here, as in DISTINCT: a row with a NULL intersects
// a row with a NULL in the same place. Bytes and BLOB columns have no key
// order: they are compared by their bytes, and a duplicate row is then
// found by the whole row's bytes rather than through the result's index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/operators/ZYRAORowCache.h"

namespace kv::engine::sql {

enum TZYRSetOperation : uint8_t { soUnion = 0, soIntersect = 1, soExcept = 2 };

class TZYRAOUnion : public TZYRAO {
 public:
  // CorrespondingFields: the CORRESPONDING BY names, or nil. 10337 an empty
  // BY list, 10338 column counts that differ without CORRESPONDING, 10339
  // no pair at all, 30283 a pair without a common type.
  TZYRAOUnion(std::unique_ptr<TZYRAO> Left, std::unique_ptr<TZYRAO> Right, const TZYRFields* CorrespondingFields,
              bool Distinct, bool Corresponding, uint8_t Kind);
  ~TZYRAOUnion() override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalGetRecordCount() override;

  uint8_t GetKind() const { return FKind; }
  const TZYRIntegerArray& GetLeftColumns() const { return FLeftColumns; }
  const TZYRIntegerArray& GetRightColumns() const { return FRightColumns; }

 protected:
  void ResultFinished() override;

 private:
  // A child's result columns: their names and the operator fields behind them.
  struct TColumn {
    std::string Name;
    int32_t FieldNo;  // the child's field
  };
  static std::vector<TColumn> ColumnsOf(TZYRAO& Child);
  // False when the two columns have no common type.
  bool AddColumnPair(const std::vector<TColumn>& Left, const std::vector<TColumn>& Right, size_t L, size_t R);
  void SwitchToRight();
  // UNION: the next row, from the left result and then the right one.
  void StepUnion();
  // True the first time the current row's values are seen (FDedupeRows).
  bool FirstSighting();
  // Whether the looked-up row has the current row's bytes and BLOB values.
  bool SameBytes(int32_t LookupRow);
  // Moves the left result on to the first row INTERSECT or EXCEPT keeps.
  void SkipToAccepted();
  bool LocateInLookupSide();

  uint8_t FKind = 0;
  TZYRIntegerArray FLeftColumns, FRightColumns;  // result columns of the children, pairwise
  bool FReadingLeft = true;
  TZYRAORowCache FLookup;                       // INTERSECT, EXCEPT: the right result
  std::vector<int32_t> FKeyPairs;               // the pairs compared (not bytes or BLOBs)
  std::vector<int32_t> FLookupKeys;             // the right result's columns of those pairs
  std::vector<int32_t> FLookupSorted;           // its rows in key order
  std::vector<std::unique_ptr<TZYRVariant>> FProbe;  // the left row's pair values
  std::vector<int32_t> FBytePairs;              // the pairs of bytes or BLOBs
  std::vector<int32_t> FByteLookupColumns;      // the right result's columns of those pairs
  bool FDedupeRows = false;                     // duplicates removed by whole rows
  std::unordered_set<std::string> FSeen;        // the rows kept so far (FDedupeRows)
};

}  // namespace kv::engine::sql
