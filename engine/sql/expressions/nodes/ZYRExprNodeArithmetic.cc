/*
 * Computes sums, negations, products and quotients into the node's own value. Integers and
 * floating-point numbers run through a local accumulator, TNumber, which Combine updates one
 * operand at a time; the result is stored once at the end. When an operand has no fast form, the
 * running result moves into FValue and the remaining operands are applied with the variant's own
 * arithmetic. A null operand stops the evaluation, so operands after it are not evaluated.
 */
#include "engine/sql/expressions/nodes/ZYRExprNodeArithmetic.h"

#include <cmath>
#include <limits>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariantConvert.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

namespace {

// A running numeric result held outside any value.
struct TNumber {
  uint8_t Type = 0;  // integer storage type or bftFloat
  int64_t I = 0;
  double D = 0;

  void Load(const TZYRVariant& V) {
    Type = V.DataType();
    if (Type == bftFloat)
      D = LoadFastDouble(V);
    else
      I = LoadFastInteger(V);
  }
  double AsDouble() const { return Type == bftFloat ? D : static_cast<double>(I); }
  void Store(TZYRVariant& V, const char* Op) const {
    if (Type == bftFloat)
      StoreDouble(V, D);
    else
      StoreInteger(V, Type, I, Op);
  }
};

[[noreturn]] void DivisionError(const char* Text) {
  throw EZYRException::CreateFmt(30128, "Division error: %s", Text);
}

// Self op V in the common type of the two; false when that type has no fast form.
bool Combine(TNumber& Self, const TZYRVariant& V, uint8_t Op) {
  const uint8_t common = CommonBaseType(Self.Type, V.DataType());
  const char* text = Op == eoSum ? "+" : Op == eoMultiply ? "*" : "/";
  if (common == bftFloat) {
    const double a = Self.AsDouble(), b = LoadFastDouble(V);
    double r;
    if (Op == eoSum) {
      r = a + b;
    } else if (Op == eoMultiply) {
      r = a * b;
    } else {
      if (b == 0) DivisionError(a == 0 ? "Invalid floating point operation" : "Floating point division by zero");
      r = a / b;
    }
    // Overflow is reported only when finite operands give an infinite result; an infinity already
    // present in an operand passes through.
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) {
      if (Op == eoDivide) DivisionError("Floating point overflow");
      RaiseNumericOverflow(text);
    }
    Self.Type = bftFloat;
    Self.D = r;
    return true;
  }
  // Self is still unchanged here, so on false the caller can store it and redo this step with
  // variant arithmetic.
  if (common < bftSignedInt8 || common > bftUnsignedInt32) return false;
  const int64_t a = Self.I, b = LoadFastInteger(V);
  int64_t r;
  if (Op == eoSum) {
    if (__builtin_add_overflow(a, b, &r)) RaiseNumericOverflow(text);
  } else if (Op == eoMultiply) {
    if (__builtin_mul_overflow(a, b, &r)) RaiseNumericOverflow(text);
  } else {
    if (b == 0) DivisionError("Division by zero");
    // The quotient would be 2^63, one more than int64_t can hold, and the division itself would be
    // undefined behaviour.
    if (a == std::numeric_limits<int64_t>::min() && b == -1) DivisionError("Integer overflow");
    r = a / b;  // truncated toward zero
  }
  // The work is done in 64 bits, so narrower types need their own range check: 100 + 100 gives
  // 200, which a signed 8-bit common type cannot hold.
  if (!FitsIntegerType(common, r)) {
    if (Op == eoDivide) DivisionError("Integer overflow");
    RaiseNumericOverflow(text);
  }
  Self.Type = common;
  Self.I = r;
  return true;
}

}  // namespace

TZYRVariant& TZYRExprNodeArithmetic::Evaluate() {
  switch (FOperator) {
    case eoSum: EvaluateSum(); break;
    case eoNegate: EvaluateNegation(); break;
    case eoMultiply: case eoDivide: EvaluateProductOrQuotient(); break;
    default: RaiseUnknownOperator(30121, FOperator);
  }
  return FValue;
}

void TZYRExprNodeArithmetic::EvaluateSum() {
  const TZYRVariant& first = FOperands[0]->Evaluate();
  if (first.IsNull()) {
    FValue.SetNull();
    return;
  }
  TNumber n;
  bool fast = FastNumberKind(first) != 0;
  if (fast)
    n.Load(first);
  else
    FValue.Assign(first, true);
  for (size_t i = 1; i < FOperands.size(); ++i) {
    const TZYRVariant& v = FOperands[i]->Evaluate();
    if (v.IsNull()) {
      FValue.SetNull();
      return;
    }
    if (fast && FastNumberKind(v) != 0 && Combine(n, v, eoSum)) continue;
    // Falling back is one-way: the total so far goes into FValue, and later terms are added there
    // even if they are fast. With 1 + 2 + x, where x is not a fast number, 3 is stored and x is
    // added to it.
    if (fast) {
      n.Store(FValue, "+");
      fast = false;
    }
    GuardOverflow("+", [&] { FValue.Add(v); });
  }
  if (fast) n.Store(FValue, "+");
}

void TZYRExprNodeArithmetic::EvaluateNegation() {
  const TZYRVariant& v = FOperands[0]->Evaluate();
  if (v.IsNull()) {
    FValue.SetNull();
    return;
  }
  if (FastNumberKind(v) != 0) {
    TNumber n;
    n.Load(v);
    if (n.Type == bftFloat) {
      StoreDouble(FValue, -n.D);
      return;
    }
    // An unsigned value's negative lives in the next wider signed type.
    uint8_t type = n.Type;
    // For example, 200 as an unsigned 8-bit value becomes -200, which needs 16 signed bits.
    if (type == bftUnsignedInt8) type = bftSignedInt16;
    else if (type == bftUnsignedInt16) type = bftSignedInt32;
    else if (type == bftUnsignedInt32) type = bftSignedInt64;
    if (n.I == std::numeric_limits<int64_t>::min()) RaiseNumericOverflow("-");
    StoreInteger(FValue, type, -n.I, "-");
    return;
  }
  // Negates a copy, since v belongs to the operand; a constant operand would otherwise change sign
  // on every evaluation.
  FValue.Assign(v, true);
  GuardOverflow("-", [&] { FValue.Negate(); });
}

void TZYRExprNodeArithmetic::EvaluateProductOrQuotient() {
  const TZYRVariant& first = FOperands[0]->Evaluate();
  bool null = first.IsNull();
  TNumber n;
  bool fast = !null && FastNumberKind(first) != 0;
  if (fast)
    n.Load(first);
  else if (!null)
    FValue.Assign(first, true);
  const char* text = FOperator == eoMultiply ? "*" : "/";
  // Works from left to right, so 100 / 5 / 2 is 20 and then 10. The null test in the loop
  // condition keeps the rest from being evaluated after a null first operand.
  for (size_t i = 1; i < FOperands.size() && !null; ++i) {
    const TZYRVariant& v = FOperands[i]->Evaluate();
    if (v.IsNull()) {
      null = true;
      break;
    }
    if (fast && FastNumberKind(v) != 0 && Combine(n, v, FOperator)) continue;
    if (fast) {
      n.Store(FValue, text);
      fast = false;
    }
    GuardOverflow(text, [&] {
      if (FOperator == eoMultiply)
        FValue.Multiply(v);
      else
        FValue.Divide(v);
    });
  }
  if (null)
    FValue.SetNull();
  else if (fast)
    n.Store(FValue, text);
}

}  // namespace kv::engine::sql
