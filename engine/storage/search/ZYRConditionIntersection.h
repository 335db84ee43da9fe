// How two key conditions on one index combine: whether a record can meet
// both, and when it can, whether one condition (possibly turned into an
// equality) says all that the pair says. Pure logic over the condition
// kinds, their key field counts and the comparison of their keys, so every
// combination can be checked against a model of records.
//
// A condition (kind, key, count) holds for a record when the record's key,
// compared with the condition's key over the first `count` columns, is
// equal (1), less (2), greater (3), less or equal (4) or greater or equal (5).
// The answer never loses a record: "keep both" is always sound, "empty"
// only when no record can meet both, and a merged condition holds for
// exactly the records that meet both.
#pragma once

#include <cstdint>

namespace kv::engine {

enum class TZYRIntersection : uint8_t {
  KeepBoth,  // neither says all: both stay
  Empty,     // no record meets both
  TakeK,     // the retained condition stands for the pair
  TakeN      // the new condition stands for the pair (replaces the retained one)
};

struct TZYRIntersectionResult {
  TZYRIntersection Outcome = TZYRIntersection::KeepBoth;
  bool MakeEqual = false;  // the condition taken becomes an equality
};

// K: the retained condition, N: the new one; Compare: the sign of K's key
// against N's key over the smaller of the two counts. Kinds outside 1..5
// keep both.
TZYRIntersectionResult IntersectConditionKinds(uint8_t KindK, int32_t CountK, uint8_t KindN, int32_t CountN,
                                               int Compare);

}  // namespace kv::engine
