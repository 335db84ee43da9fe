// TZYRAOJoin: combines the rows of two child operators: a cross product, or
// rows whose key columns are equal (inner), or with the rows of one side
// (left, right) or of both (full) that found no partner filled with nulls
// on the other side.
//
// The looked-up ("inner") side is read once into memory and sorted by its
// key columns; each row of the driving ("outer") side finds its partners by
// binary search, so a join costs (n + m) log m whatever indexes exist. A
// NULL key never matches. The ON terms that involve both sides are the
// match condition, tested for each candidate partner: an outer row whose
// candidates all fail is still null-extended, never dropped. The join's own
// condition (from WHERE) is tested on the joined row afterwards, by the
// base result building.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/operators/ZYRAORowCache.h"

namespace kv::engine::sql {

enum TZYRJoinKind : uint8_t { jkCross = 0, jkInner = 1, jkLeft = 2, jkRight = 3, jkFull = 4 };

class TZYRAOJoin : public TZYRAO {
 public:
  // The key lists hold one (qualifier, name) pair per key, or are nil.
  // 10330 lists of different lengths, 10331/10332 a key not found once,
  // 10333 a NATURAL join without a common column, 10334 both keys of a pair
  // from one side.
  TZYRAOJoin(std::unique_ptr<TZYRAO> Left, std::unique_ptr<TZYRAO> Right, const TZYRFields* LeftKeyFields,
             const TZYRFields* RightKeyFields, bool Natural, uint8_t Kind);
  ~TZYRAOJoin() override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalGetRecordCount() override;
  void GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool AllowHidden, bool ReadFlag) override;
  using TZYRAO::GetFieldValue;

  // The ON terms tested for each candidate pair (taken over; nil clears).
  void SetMatchCondition(std::unique_ptr<TZYRExpression> Condition);
  TZYRExpression* GetMatchCondition() const { return FMatchCondition.get(); }
  uint8_t GetKind() const { return FKind; }
  bool GetIsOuter() const { return FIsOuter; }
  const TZYRIntegerArray& GetLeftKeys() const { return FLeftKeys; }
  const TZYRIntegerArray& GetRightKeys() const { return FRightKeys; }
  bool GetLeftIsOuter() const { return FLeftIsOuter; }

 protected:
  void RestoreJoinDisplayNames() override;
  void ResultFinished() override;
  void MarkReferencedFields() override;

 private:
  void AddKeyPair(int32_t A, int32_t B, const std::string& NameA, const std::string& NameB);
  void ResolveKeys(const TZYRFields& Keys, TZYRIntegerArray& Into, int32_t Code);
  // Which side drives, the inner side read and sorted.
  void PrepareKeyed();
  // The candidates of the current outer row; false when it has none.
  bool FindCandidates();
  // From the current candidate on, the first that passes the match condition.
  bool NextMatch();
  void StartUnmatchedPass();
  void SetInnerNull(bool Null);
  void SetOuterNull(bool Null);
  // Moves on to a row to show (the outer row's next partner, the next outer
  // row, or in a full join the next unmatched inner row).
  void Advance(bool FromNextCandidate);

  bool FIsCross = false;
  bool FIsOuter = false;
  bool FIsInner = false;
  uint8_t FKind = 0;
  TZYRIntegerArray FLeftKeys, FRightKeys;            // the join's field numbers, pairwise
  std::vector<std::string> FLeftKeyNames, FRightKeyNames;
  std::unique_ptr<TZYRExpression> FMatchCondition;   // ON terms over both sides
  bool FLeftIsOuter = true;                          // the left child drives
  TZYRAO* FOuter = nullptr;                          // the driving child
  TZYRAO* FInner = nullptr;                          // the looked-up child
  std::vector<int32_t> FOuterKeyFields;              // the join's fields of the outer keys
  std::vector<int32_t> FInnerKeyFields;              // the inner child's field numbers of the keys
  TZYRAORowCache FCache;                             // the inner child's rows
  std::vector<int32_t> FSorted;                      // cache rows by key; null keys left out
  std::vector<std::unique_ptr<TZYRVariant>> FProbe;  // the outer row's key values
  size_t FCandidate = 0, FCandidateEnd = 0;          // in FSorted (or all rows when keyless)
  int32_t FInnerRow = -1;                            // the cache row shown
  bool FInnerIsNull = false, FOuterIsNull = false;
  std::vector<bool> FMatched;                        // full joins: inner rows that found a partner
  bool FUnmatchedPass = false;
  size_t FUnmatchedRow = 0;
  bool FAtEnd = true;
};

}  // namespace kv::engine::sql
