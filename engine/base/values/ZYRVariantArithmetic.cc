// TZYRVariant::Add, Multiply, Divide and Negate: in-place arithmetic behind
// the expressions. Both operands meet in CommonBaseType; the result replaces
// Self only when the operation succeeded, so a failure leaves Self as it was.
// Integer results that do not fit their type fail instead of wrapping.
#include <cmath>
#include <limits>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/base/values/ZYRVariantConvert.h"

namespace kv::engine {

namespace {

// The operator passed to Combine and its helpers; the default branches of IntegerOp and FloatOp
// handle Divide.
enum class TOp { Add, Multiply, Divide };

const char* OpText(TOp op) { return op == TOp::Add ? "+" : op == TOp::Multiply ? "*" : "/"; }
// These codes go with the "Not numeric argument" message in Combine; cast failures and division
// errors carry other codes.
int OpCode(TOp op) { return op == TOp::Add ? 30124 : op == TOp::Multiply ? 30126 : 30127; }

// Widens an integer value to 64 bits without loss. The caller must pass an integer type, because
// the default branch reads whatever is left as an unsigned 32-bit number.
int64_t ReadInteger(const TZYRVariant& v) {
  switch (v.DataType()) {
    case bftSignedInt8: return v.GetAsShortInt();
    case bftSignedInt16: return v.GetAsSmallInt();
    case bftSignedInt32: return v.GetAsInteger();
    case bftSignedInt64: return v.GetAsLargeInt();
    case bftUnsignedInt8: return v.GetAsByte();
    case bftUnsignedInt16: return v.GetAsWord();
    default: return v.GetAsCardinal();
  }
}

// Stores x in the type that v already has, so v must be typed beforehand, even if it is null. The
// range is checked before the cast, which would otherwise drop high bits: 200 for a signed 8-bit
// value raises ERangeError. The 8- and 16-bit types raise ERangeError, the 32-bit ones
// EIntOverflow, and a signed 64-bit value needs no check.
void WriteInteger(TZYRVariant& v, int64_t x) {
  auto in = [x](int64_t lo, int64_t hi, bool overflow) {
    if (x < lo || x > hi) {
      if (overflow) throw EIntOverflow();
      throw ERangeError();
    }
  };
  switch (v.DataType()) {
    case bftSignedInt8: in(-128, 127, false); v.SetAsShortInt(static_cast<int8_t>(x)); break;
    case bftSignedInt16: in(-32768, 32767, false); v.SetAsSmallInt(static_cast<int16_t>(x)); break;
    case bftSignedInt32:
      in(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), true);
      v.SetAsInteger(static_cast<int32_t>(x));
      break;
    case bftSignedInt64: v.SetAsLargeInt(x); break;
    case bftUnsignedInt8: in(0, 255, false); v.SetAsByte(static_cast<uint8_t>(x)); break;
    case bftUnsignedInt16: in(0, 65535, false); v.SetAsWord(static_cast<uint16_t>(x)); break;
    default: in(0, 4294967295, true); v.SetAsCardinal(static_cast<uint32_t>(x)); break;
  }
}

// 64-bit arithmetic with overflow and division checks; narrower types are
// range-checked when the result is stored.
int64_t IntegerOp(TOp op, int64_t a, int64_t b) {
  int64_t r;
  switch (op) {
    case TOp::Add:
      if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
      return r;
    case TOp::Multiply:
      if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
      return r;
    default:
      if (b == 0) throw EDivByZero();
      // The one quotient that does not fit 64 bits; in C++ the division itself would be undefined,
      // so it is caught first. Truncation below makes -7 / 2 give -3.
      if (a == std::numeric_limits<int64_t>::min() && b == -1) throw EIntOverflow();
      return a / b;  // truncated toward zero
  }
}

// For day numbers and milliseconds: calculates in 64 bits, then insists that the result fits 32.
int32_t Int32Op(TOp op, int32_t a, int32_t b) {
  const int64_t r = IntegerOp(op, a, b);
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
    throw EIntOverflow();
  return static_cast<int32_t>(r);
}

double FloatOp(TOp op, double a, double b) {
  double r;
  switch (op) {
    case TOp::Add: r = a + b; break;
    case TOp::Multiply: r = a * b; break;
    default:
      // Zero is tested before dividing, since IEEE division would return an infinity or NaN
      // instead of failing. The comparison also catches negative zero.
      if (b == 0) throw std::domain_error(a == 0 ? "Invalid floating point operation"
                                                 : "Floating point division by zero");
      r = a / b;
  }
  // An infinity counts as overflow only when both operands were finite; an operand that is already
  // infinite passes through.
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b))
    throw std::overflow_error("Floating point overflow");
  return r;
}

// Self op Other for non-null operands; the result is built in Result.
void Combine(TOp op, const TZYRVariant& self, const TZYRVariant& other, TZYRVariant& result) {
  int c = CommonBaseType(self.DataType(), other.DataType());
  // Currency and an integer meet as currency whichever comes first, so that
  // the fraction is not lost (the promotion matrix gives the integer when the
  // currency is the first operand).
  auto integer = [](int t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; };
  if ((self.DataType() == bftCurrency && integer(other.DataType())) ||
      (other.DataType() == bftCurrency && integer(self.DataType())))
    c = bftCurrency;
  // Two CLOBs join as text, as a CLOB and a text already do.
  if (op == TOp::Add && c == bftMemo) c = bftString;
  // The switch below has no CLOB case, so a join needs the plain text type. For * and / the CLOB
  // type stays and is refused.
  if (op == TOp::Add && c == bftWideMemo) c = bftWideString;
  const bool text = IsStringType(c);
  const bool known = text || IsNumericType(c) || IsDateTimeType(c) || c == bftLogical;
  // Tested before the operator check, so a pair without a common type reports a failed cast rather
  // than a bad operand.
  if (c == bftUnknown)
    throw EZYRException::CreateFmt(30052, "Cannot cast from '%s' to '%s'",
                                   BaseTypeName(self.DataType()), BaseTypeName(0));
  // Text supports only +. A text "3" times an integer meets as text and is refused here; it is not
  // parsed as a number.
  if (!known || (text && op != TOp::Add))
    throw EZYRException::CreateFmt(OpCode(op), "Not numeric argument in numeric operator '%s'",
                                   OpText(op));
  // Both operands are copied before conversion, so neither self nor other changes, and the two may
  // be the same object.
  result.Assign(self, true);
  result.ConvertTo(c);
  TZYRVariant b;
  b.Assign(other, true);
  b.ConvertTo(c);
  switch (c) {
    case bftChar: case bftString:
      result.SetAsString(result.GetAsString() + b.GetAsString());
      break;
    case bftWideChar: case bftWideString:
      result.SetAsWideString(result.GetAsWideString() + b.GetAsWideString());
      break;
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32:
      // Both sides now have type c. The sum is formed in 64 bits and WriteInteger checks it
      // against c: two signed 8-bit values of 100 give 200, which is refused.
      WriteInteger(result, IntegerOp(op, ReadInteger(result), ReadInteger(b)));
      break;
    case bftSingle: {
      const double r = FloatOp(op, result.GetAsSingle(), b.GetAsSingle());
      // The calculation runs in double, so 3e38 + 3e38 = 6e38 is still finite there but exceeds a
      // float. It must be caught before the cast, which is undefined for such a value.
      if (std::isfinite(r) && std::fabs(r) > std::numeric_limits<float>::max())
        throw std::overflow_error("Floating point overflow");
      result.SetAsSingle(static_cast<float>(r));
      break;
    }
    case bftFloat: result.SetAsDouble(FloatOp(op, result.GetAsDouble(), b.GetAsDouble())); break;
    case bftExtended:
      // The calculation passes through double, so the result has no more than double precision
      // even though it is stored as extended.
      result.SetAsExtended(DoubleToExtended(FloatOp(
          op, ExtendedToDouble(result.GetAsExtended()), ExtendedToDouble(b.GetAsExtended()))));
      break;
    case bftCurrency:
      result.SetAsCurrency(FloatOp(op, result.GetAsCurrency(), b.GetAsCurrency()));
      break;
    // Works on plain day numbers, so adding 7 moves the date by seven days.
    case bftDate: result.SetAsDayNumber(Int32Op(op, result.GetAsDayNumber(), b.GetAsDayNumber())); break;
    case bftTime:
      result.SetAsMilliseconds(Int32Op(op, result.GetAsMilliseconds(), b.GetAsMilliseconds()));
      break;
    case bftDateTime: {
      const TZYRTimeStamp x = result.GetAsTimeStamp(), y = b.GetAsTimeStamp();
      // Days and milliseconds are combined separately, each with its own 32-bit check; a zero in
      // either part of the divisor therefore raises EDivByZero.
      int64_t date = Int32Op(op, x.Date, y.Date);
      int64_t time = Int32Op(op, x.Time, y.Time);
      // For example, 50,000,000 + 40,000,000 ms is 90,000,000, which becomes one more day and
      // 3,600,000 ms.
      if (time > MSecsPerDay - 1) {  // whole days of the milliseconds carry into the date
        date += time / MSecsPerDay;
        time %= MSecsPerDay;
      }
      // The carry came after Int32Op had checked the date, so the range is tested again; holding
      // the date in 64 bits keeps the carry itself from overflowing.
      if (date < std::numeric_limits<int32_t>::min() || date > std::numeric_limits<int32_t>::max())
        throw EIntOverflow();
      result.SetAsTimeStamp({static_cast<int32_t>(date), static_cast<int32_t>(time)});
      break;
    }
    case bftLogical: {
      const bool x = result.GetAsBoolean(), y = b.GetAsBoolean();
      // Once a false divisor is ruled out, y is true and the AND below simply returns x.
      if (op == TOp::Divide && !y) throw EDivByZero();
      result.SetAsBoolean(op == TOp::Add ? (x || y) : (x && y));  // a / true = a
      break;
    }
  }
}

}  // namespace

// Null is treated differently on each side: null + 5 becomes 5, so a running sum can start from
// null, while 5 + null becomes null. When both are null, the first test decides and Self stays
// null.
void TZYRVariant::Add(const TZYRVariant& Other) {
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) {
    Assign(Other, true);
    return;
  }
  TZYRVariant result;
  Combine(TOp::Add, *this, Other, result);
  Assign(result, true);
}

// Unlike Add, a null Self stays null here and does not take over Other.
void TZYRVariant::Multiply(const TZYRVariant& Other) {
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  TZYRVariant result;
  Combine(TOp::Multiply, *this, Other, result);
  Assign(result, true);
}

// Nulls behave as in Multiply. Integers divide with truncation, so 7 / 2 gives 3.
void TZYRVariant::Divide(const TZYRVariant& Other) {
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  TZYRVariant result;
  try {
    Combine(TOp::Divide, *this, Other, result);
  } catch (const EZYRException&) {
    throw;
  } catch (const std::exception& e) {
    throw EZYRException::CreateFmt(30128, "Division error: %s", e.what());
  }
  Assign(result, true);
}

// Works directly on Self and keeps its type, except that unsigned integers widen. A null stays
// null. TIME, DATETIME and text have no case here and raise 30123.
void TZYRVariant::Negate() {
  if (IsNull()) return;
  switch (FBaseType) {
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64: {
      const int64_t x = ReadInteger(*this);
      const int64_t lowest = FBaseType == bftSignedInt8    ? -128
                             : FBaseType == bftSignedInt16 ? -32768
                             : FBaseType == bftSignedInt32 ? std::numeric_limits<int32_t>::min()
                                                           : std::numeric_limits<int64_t>::min();
      // The lowest value has no positive counterpart in its type (-128 would need 128), and
      // negating the 64-bit minimum would be undefined.
      if (x == lowest) throw EIntOverflow();
      WriteInteger(*this, -x);
      break;
    }
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32: {
      // The negative of an unsigned value lives in the next wider signed type.
      const int64_t x = ReadInteger(*this);
      const int wider = FBaseType == bftUnsignedInt8    ? bftSignedInt16
                        : FBaseType == bftUnsignedInt16 ? bftSignedInt32
                                                        : bftSignedInt64;
      // x had to be read first, because Clear frees the buffer. Clear leaves a null of the wider
      // type, which WriteInteger then fills: an unsigned 8-bit 200 becomes a signed 16-bit -200.
      Clear(wider);
      WriteInteger(*this, -x);
      break;
    }
    case bftSingle: SetAsSingle(-GetAsSingle()); break;
    case bftFloat: SetAsDouble(-GetAsDouble()); break;
    case bftCurrency: SetAsCurrency(-GetAsCurrency()); break;
    case bftExtended: {
      TZYRExtended e = GetAsExtended();
      // Flipping the bit in place avoids the trip through double and keeps the full extended
      // precision.
      e.Bytes[9] ^= 0x80;  // the sign bit
      SetAsExtended(e);
      break;
    }
    case bftDate: {
      const int32_t d = GetAsDayNumber();
      // Negating the lowest 32-bit number would overflow.
      if (d == std::numeric_limits<int32_t>::min()) throw EIntOverflow();
      SetAsDayNumber(-d);
      break;
    }
    case bftLogical: SetAsBoolean(!GetAsBoolean()); break;
    default:
      throw EZYRException::CreateFmt(30123, "Cannot invert value with not numeric type '%s'",
                                     BaseTypeName(FBaseType));
  }
}

}  // namespace kv::engine
