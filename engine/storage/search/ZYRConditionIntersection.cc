#include "engine/storage/search/ZYRConditionIntersection.h"

namespace kv::engine {

TZYRIntersectionResult IntersectConditionKinds(uint8_t KindK, int32_t CountK, uint8_t KindN, int32_t CountN,
                                               int Compare) {
  using enum TZYRIntersection;
  const int c = Compare < 0 ? -1 : Compare > 0 ? 1 : 0;
  // With equal counts each of these holds; "shorter" and "longer" then name K.
  const bool kLonger = CountK >= CountN, kShorter = CountK <= CountN;
  const bool nLonger = CountN >= CountK, nShorter = CountN <= CountK;
  const TZYRIntersection shorter = kShorter ? TakeK : TakeN;
  const TZYRIntersection longer = kLonger ? TakeK : TakeN;
  auto is = [](TZYRIntersection O) { return TZYRIntersectionResult{O, false}; };
  if (KindK < 1 || KindK > 5 || KindN < 1 || KindN > 5) return is(KeepBoth);
  // An equality with the shorter key leaves the longer key's later columns
  // free, so a bound on the longer key that agrees over the shorter one may
  // still hold: such pairs keep both rather than reading as empty.
  switch (KindK * 10 + KindN) {
    // K: equal
    case 11: return is(c == 0 ? longer : Empty);
    case 12: return is(c < 0 ? TakeK : (c > 0 || kLonger) ? Empty : KeepBoth);
    case 13: return is(c > 0 ? TakeK : (c < 0 || kLonger) ? Empty : KeepBoth);
    case 14: return is(c > 0 ? Empty : (c < 0 || kLonger) ? TakeK : KeepBoth);
    case 15: return is(c < 0 ? Empty : (c > 0 || kLonger) ? TakeK : KeepBoth);
    // K: less
    case 21: return is(c > 0 ? TakeN : (c < 0 || nLonger) ? Empty : KeepBoth);
    case 22: return is(c < 0 ? TakeK : c == 0 ? shorter : TakeN);
    case 23: return is(c <= 0 ? Empty : KeepBoth);
    case 24: return is(c <= 0 ? TakeK : TakeN);
    case 25: return is((c < 0 || (c == 0 && kShorter)) ? Empty : KeepBoth);
    // K: greater
    case 31: return is(c < 0 ? TakeN : (c > 0 || nLonger) ? Empty : KeepBoth);
    case 32: return is(c >= 0 ? Empty : KeepBoth);
    case 33: return is(c > 0 ? TakeK : c < 0 ? TakeN : shorter);
    case 34: return is((c > 0 || (c == 0 && kShorter)) ? Empty : KeepBoth);
    case 35: return is(c >= 0 ? TakeK : TakeN);
    // K: less or equal
    case 41: return is(c < 0 ? Empty : (c > 0 || nLonger) ? TakeN : KeepBoth);
    case 42: return is(c < 0 ? TakeK : c > 0 ? TakeN : KeepBoth);
    case 43: return is((c < 0 || (c == 0 && nShorter)) ? Empty : KeepBoth);
    case 44: return is(c < 0 ? TakeK : c == 0 ? longer : TakeN);
    case 45:
      if (c < 0) return is(Empty);
      if (c == 0 && CountK == CountN) return {longer, true};
      return is(KeepBoth);
    // K: greater or equal
    case 51: return is(c > 0 ? Empty : (c < 0 || nLonger) ? TakeN : KeepBoth);
    case 52: return is((c > 0 || (c == 0 && nShorter)) ? Empty : KeepBoth);
    case 53: return is(c <= 0 ? TakeN : TakeK);
    case 54:
      if (c > 0) return is(Empty);
      if (c == 0 && CountK == CountN) return {longer, true};
      return is(KeepBoth);
    case 55: return is(c > 0 ? TakeK : c < 0 ? TakeN : longer);
  }
  return is(KeepBoth);
}

}  // namespace kv::engine
