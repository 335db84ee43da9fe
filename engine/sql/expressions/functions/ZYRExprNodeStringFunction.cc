/*
 * Computes the text functions in two parallel forms, UTF-8 and UTF-16, chosen by whether the text
 * operand is wide. Evaluate dispatches on the operator to one method, which evaluates its
 * operands, leaves the result in FValue and returns nothing. Searching and cutting work on code
 * units, while the helpers from ZYRExprText translate between those and the character counts that
 * callers see. GetDataType and GetDataSize describe the result without evaluating anything.
 */
#include "engine/sql/expressions/functions/ZYRExprNodeStringFunction.h"

#include <algorithm>

#include "common/CaseMapping.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/functions/ZYRExprText.h"
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

namespace kv::engine::sql {

namespace {

template <class S>
S Trimmed(const S& s, bool left, bool right) {
  // The kept text is the half-open range from a to b; text made up of blanks alone ends with a
  // equal to b.
  size_t a = 0, b = s.size();
  // Control characters such as tabs go as well as spaces. A negative char turns into a huge
  // uint32_t, so bytes of multi-byte UTF-8 characters are kept.
  if (left)
    while (a < b && static_cast<uint32_t>(s[a]) <= ' ') ++a;
  if (right)
    while (b > a && static_cast<uint32_t>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

void StoreText(TZYRVariant& V, const std::string& s) {
  V.Clear(bftString);
  V.SetAsString(s);  // empty text is null
}

void StoreText(TZYRVariant& V, const std::u16string& s) {
  V.Clear(bftWideString);
  V.SetAsWideString(s);
}

void StoreInteger32(TZYRVariant& V, int64_t X) {
  // Clamped before the store, so a larger count gives 2147483647. EvaluatePos stores through here
  // too.
  StoreInteger(V, bftSignedInt32, std::min<int64_t>(X, INT32_MAX), "LENGTH");
}

}  // namespace

TZYRVariant& TZYRExprNodeStringFunction::Evaluate() {
  switch (FOperator) {
    case eoConcat: EvaluateConcat(); break;
    case eoUpper: case eoLower: case eoTrim: case eoLTrim: case eoRTrim: EvaluateMapping(); break;
    case eoLength: EvaluateLength(); break;
    case eoPos: EvaluatePos(); break;
    case eoSubstring: EvaluateSubstring(); break;
    default: RaiseUnknownOperator(30131, FOperator);
  }
  return FValue;
}

void TZYRExprNodeStringFunction::EvaluateConcat() {
  const TZYRVariant& first = FOperands[0]->Evaluate();
  // A null in any position makes the whole result null, and the operands after it are not
  // evaluated.
  if (first.IsNull()) {
    FValue.Clear(bftString);
    return;
  }
  FValue.Assign(first, true);
  // FValue is the accumulator, so a first operand that is not text becomes text before anything is
  // appended: 1 || 'a' starts from '1'.
  if (!FValue.IsString()) FValue.ConvertTo(bftString);
  for (size_t i = 1; i < FOperands.size(); ++i) {
    const TZYRVariant& v = FOperands[i]->Evaluate();
    if (v.IsNull()) {
      FValue.SetNull();
      return;
    }
    GuardOverflow("||", [&] { FValue.Add(v); });
  }
}

void TZYRExprNodeStringFunction::EvaluateMapping() {
  const TZYRVariant& v = FOperands[0]->Evaluate();
  if (v.IsNull()) {
    // Even a null result keeps the operand's wide or narrow type.
    FValue.Clear(v.IsWide() ? bftWideString : bftString);
    return;
  }
  // TRIM sets both flags, LTRIM and RTRIM one each; for UPPER and LOWER both are false and unused.
  const bool left = FOperator == eoTrim || FOperator == eoLTrim;
  const bool right = FOperator == eoTrim || FOperator == eoRTrim;
  if (v.IsWide()) {
    const std::u16string s = v.GetAsWideString();
    if (FOperator == eoUpper)
      StoreText(FValue, UpperCaseUtf16(s));
    else if (FOperator == eoLower)
      StoreText(FValue, LowerCaseUtf16(s));
    else
      StoreText(FValue, Trimmed(s, left, right));
    return;
  }
  const std::string s = v.GetAsString();
  if (FOperator == eoUpper)
    StoreText(FValue, UpperCaseUtf8(s));
  else if (FOperator == eoLower)
    StoreText(FValue, LowerCaseUtf8(s));
  else
    StoreText(FValue, Trimmed(s, left, right));
}

void TZYRExprNodeStringFunction::EvaluateLength() {
  const TZYRVariant& v = FOperands[0]->Evaluate();
  int64_t n = 0;
  // A null text has length 0, not null.
  if (!v.IsNull()) n = v.IsWide() ? CountCodePoints(v.GetAsWideString()) : CountCodePoints(v.GetAsString());
  StoreInteger32(FValue, n);
}

void TZYRExprNodeStringFunction::EvaluatePos() {
  const TZYRVariant& needle = FOperands[0]->Evaluate();
  const TZYRVariant& text = FOperands[1]->Evaluate();
  // Stays 0 when either operand is null or nothing is found; real positions start at 1.
  int64_t at = 0;
  if (!needle.IsNull() && !text.IsNull()) {
    // The text's encoding decides, and the needle is read in the same one.
    if (text.IsWide()) {
      const std::u16string s = text.GetAsWideString(), n = needle.GetAsWideString();
      const size_t p = s.find(n);
      if (p != std::u16string::npos) at = CountCodePoints(std::u16string_view(s).substr(0, p)) + 1;
    } else {
      const std::string s = text.GetAsString(), n = needle.GetAsString();
      // The search yields a byte offset. For 'a' in 'éa' it is 2, one character precedes it, and
      // the position is 2.
      const size_t p = s.find(n);
      if (p != std::string::npos) at = CountCodePoints(std::string_view(s).substr(0, p)) + 1;
    }
  }
  StoreInteger32(FValue, at);
}

void TZYRExprNodeStringFunction::EvaluateSubstring() {
  const TZYRVariant& v = FOperands[0]->Evaluate();
  const bool wide = v.IsWide();
  if (v.IsNull()) {
    FValue.Clear(wide ? bftWideString : bftString);
    return;
  }
  const int64_t start = FOperands[1]->Evaluate().GetAsLargeInt();
  // Starts before the first character count from it; lengths end at the text's end.
  const int64_t from = std::max<int64_t>(start, 1) - 1;
  // Generic over both view types. The returned view points into s, so the callers turn it into a
  // string of its own while s is alive.
  auto take = [&](auto text) {
    const int64_t total = CountCodePoints(text);
    int64_t length = total;
    if (FOperands.size() > 2) {
      length = FOperands[2]->Evaluate().GetAsLargeInt();
      // Checked before the start is compared with the text, so a negative length raises even when
      // the start lies past the end.
      if (length < 0)
        throw EZYRException::CreateFmt(30135, "Negative length in function '%s'", "SUBSTRING");
    }
    if (from >= total) return decltype(text)();
    // For 'héllo' from 2 with length 3, from is 1, a is byte 1 and b is 1 + 4 = 5, since é takes
    // two bytes; the result is 'éll'.
    const size_t a = CodePointOffset(text, from);
    const size_t b = a + CodePointOffset(text.substr(a), std::min(length, total - from));
    return text.substr(a, b - a);
  };
  if (wide) {
    const std::u16string s = v.GetAsWideString();
    StoreText(FValue, std::u16string(take(std::u16string_view(s))));
  } else {
    const std::string s = v.GetAsString();
    StoreText(FValue, std::string(take(std::string_view(s))));
  }
}

uint8_t TZYRExprNodeStringFunction::GetDataType() {
  if (FOperator == eoLength || FOperator == eoPos) return aftInteger;
  if (FOperator == eoSubstring) return FOperands[0]->GetDataType();
  return TZYRExprNode::GetDataType();
}

int32_t TZYRExprNodeStringFunction::GetDataSize() {
  if (FOperator == eoLength || FOperator == eoPos) return 0;
  if (FOperator != eoConcat) return FOperands[0]->GetDataSize();
  // Summed in 64 bits and then capped: two operands of 2000000000 give 2147483647. A negative size
  // adds nothing.
  int64_t size = 0;
  for (auto& o : FOperands) size += std::max(o->GetDataSize(), 0);
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

}  // namespace kv::engine::sql
