/*
 * Evaluates logical operators to true, false or null, with the null case carried apart from the
 * truth value. Evaluate dispatches on the operator; the helpers for IN, BETWEEN and LIKE clear its
 * known flag when an operand they depend on is null. The negated forms share the helper of the
 * plain form, and the result is inverted once at the end. The truth test node turns null into a
 * definite answer instead.
 */
#include "engine/sql/expressions/nodes/ZYRExprNodeBoolean.h"

#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/base/values/ZYRDataTypesLike.h"
#include "engine/base/values/ZYRVariantConvert.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

namespace {

bool IsNarrowText(int t) { return t == bftChar || t == bftString || t == bftMemo; }

// Narrow text of a value without copying when it already is narrow text.
std::string_view NarrowView(const TZYRVariant& V, std::string& Copy) {
  if (IsNarrowText(V.DataType())) {
    const char* s = reinterpret_cast<const char*>(V.Buffer());
    // The text ends at the first zero byte or at the data size, whichever comes first, so a full
    // buffer needs no terminator. The view points into V or Copy, and that one must outlive it.
    return std::string_view(s, strnlen(s, static_cast<size_t>(V.DataSize())));
  }
  Copy = V.GetAsString();
  return Copy;
}

}  // namespace

TZYRVariant& TZYRExprNodeBoolean::Evaluate() {
  bool known = true;
  bool result = false;
  switch (FOperator) {
    case eoNot: {
      const TZYRVariant& v = FOperands[0]->Evaluate();
      known = !v.IsNull();
      if (known) result = !ReadBoolean(v);
      break;
    }
    case eoAnd:
      result = true;
      for (auto& o : FOperands) {
        const TZYRVariant& v = o->Evaluate();
        if (v.IsNull()) {
          // Null AND true leaves known false, so the result is null. The loop keeps going because
          // a later false still decides the whole.
          known = false;
        } else if (!ReadBoolean(v)) {
          known = true;  // false wins over null
          result = false;
          break;
        }
      }
      break;
    case eoOr:
      for (auto& o : FOperands) {
        const TZYRVariant& v = o->Evaluate();
        if (v.IsNull()) {
          known = false;
        } else if (ReadBoolean(v)) {
          // A true operand decides the result even after a null: null OR true is true, while null
          // OR false stays null.
          known = true;
          result = true;
          break;
        }
      }
      break;
    case eoIn: case eoNotIn:
      result = EvaluateIn(known);
      break;
    case eoBetween: case eoNotBetween:
      result = EvaluateBetween(known);
      break;
    case eoLike: case eoNotLike:
      result = EvaluateLike(known);
      break;
    case eoIsNull:
      result = FOperands[0]->Evaluate().IsNull();
      break;
    case eoIsNotNull:
      result = !FOperands[0]->Evaluate().IsNull();
      break;
    default:
      RaiseUnknownOperator(30116, FOperator);
  }
  if (!known) {
    if (FValue.DataType() != bftLogical) FValue.Clear(bftLogical);
    FValue.SetNull();
  } else {
    // Inverted only when known, so NOT LIKE with a null pattern stays null and does not become
    // true.
    if (FOperator == eoNotIn || FOperator == eoNotBetween || FOperator == eoNotLike) result = !result;
    StoreBoolean(FValue, result);
  }
  return FValue;
}

bool TZYRExprNodeBoolean::EvaluateIn(bool& Known) {
  const TZYRVariant& tested = FOperands[0]->Evaluate();
  if (tested.IsNull()) {
    Known = false;
    return false;
  }
  // Stops at the first match, so later items are not evaluated. A null item gives a null code, not
  // cmpEqual, and is passed over.
  for (size_t i = 1; i < FOperands.size(); ++i)
    if (CompareValues(tested, FOperands[i]->Evaluate(), true, true, false) == cmpEqual) return true;
  return false;
}

bool TZYRExprNodeBoolean::EvaluateBetween(bool& Known) {
  // Each operand is its own node, so the three values stand side by side.
  const TZYRVariant& value = FOperands[0]->Evaluate();
  const TZYRVariant& low = FOperands[1]->Evaluate();
  const TZYRVariant& high = FOperands[2]->Evaluate();
  if (value.IsNull() || low.IsNull() || high.IsNull()) {
    Known = false;
    return false;
  }
  const int a = CompareValues(value, low, true, true, false);
  const int b = CompareValues(value, high, true, true, false);
  // Both bounds are included. For 5 between 1 and 10, a is greater and b is less, which is true;
  // with the bounds swapped, a is less and the result is false.
  return (a == cmpEqual || a == cmpGreater) && (b == cmpEqual || b == cmpLess);
}

bool TZYRExprNodeBoolean::EvaluateLike(bool& Known) {
  const TZYRVariant& value = FOperands[0]->Evaluate();
  const TZYRVariant& pattern = FOperands[1]->Evaluate();
  if (value.IsNull() || pattern.IsNull()) {
    Known = false;
    return false;
  }
  const int common = CommonBaseType(value.DataType(), pattern.DataType());
  if (!IsStringOrCLOBType(common))
    throw EZYRException::CreateFmt(30120, "Not string argument in function '%s'", "LIKE");
  if (IsWideType(common))
    return MatchLikePatternW(value.GetAsWideString(), pattern.GetAsWideString(), FCaseInsensitive);
  std::string a, b;
  return MatchLikePattern(NarrowView(value, a), NarrowView(pattern, b), FCaseInsensitive);
}

}  // namespace kv::engine::sql

namespace kv::engine::sql {

// The NOT code goes to IS FALSE (Wanted and Negated both false) and IS NOT TRUE (both true).
TZYRExprNodeTruthTest::TZYRExprNodeTruthTest(TZYRExprNodePtr Operand, bool Wanted, bool Negated)
    : TZYRExprNode(Wanted == Negated ? eoNot : eoNone), FWanted(Wanted), FNegated(Negated) {
  AddOperand(std::move(Operand));
}

TZYRVariant& TZYRExprNodeTruthTest::Evaluate() {
  const TZYRVariant& v = FOperands[0]->Evaluate();
  const bool is = !v.IsNull() && ReadBoolean(v) == FWanted;
  // For a null operand the test itself is false, so IS TRUE gives false and IS NOT TRUE gives
  // true.
  StoreBoolean(FValue, is != FNegated);
  return FValue;
}

}  // namespace kv::engine::sql
