/*
 * Orders two raw values held in storage encodings and reports one of six codes, three of them for
 * nulls. CompareRawValuesSized is the centre: it settles nulls, converts sides of different types
 * to a common base type and hands both to CompareSameType, which picks text collation or a
 * fixed-size load by type. CompareRawValues calls it with unknown sizes, CompareRawValuesSign
 * folds the codes into a sign, and TZYRVariant::Compare adds prefix matching and BLOB against
 * text. Nothing is kept between calls.
 */
#include "engine/base/values/ZYRCompare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "common/Endian.h"
#include "common/Collation.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRExtended.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/base/values/ZYRVariantConvert.h"

namespace kv::engine {

namespace {

// Copies the bytes out because a value in a record buffer may lie at an unaligned address, where
// reading through a cast pointer would be undefined.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The result is a code, not a sign: cmpLess is 1 and cmpGreater is 2, so callers must not test it
// with < 0.
template <class T>
int Order(T a, T b) {
  return a < b ? cmpLess : (b < a ? cmpGreater : cmpEqual);
}

int FromSign(int r) { return r < 0 ? cmpLess : (r > 0 ? cmpGreater : cmpEqual); }

// Floating values in a total order, as an index of them needs: NaN equals
// NaN and sorts after every number (compared as they come, a NaN would equal
// everything and leave a tree of such keys out of order).
template <class T>
int OrderFloating(T a, T b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na == nb ? cmpEqual : (na ? cmpGreater : cmpLess);
  // Neither side is NaN here, so the two < tests of Order suffice; -0.0 and 0.0 come out equal.
  return Order(a, b);
}

// Characters of zero-terminated text, limited by the buffer size and MaxLength.
size_t NarrowLength(const void* p, int32_t size, int32_t maxLength) {
  // A negative size means unknown: only maxLength or the terminator then stops the scan. With size
  // 10 and maxLength 3 at most 3 bytes are looked at.
  size_t limit = size < 0 ? SIZE_MAX : static_cast<size_t>(size);
  if (maxLength >= 0) limit = std::min(limit, static_cast<size_t>(maxLength));
  return strnlen(static_cast<const char*>(p), limit);
}

int CompareText(const void* a, int32_t sa, const void* b, int32_t sb, int32_t maxLength, bool ci) {
  return CollateUtf8(std::string_view(static_cast<const char*>(a), NarrowLength(a, sa, maxLength)),
                     std::string_view(static_cast<const char*>(b), NarrowLength(b, sb, maxLength)), ci);
}

// Counts UTF-16 units, not bytes. An odd last byte is dropped (size 7 allows 3 units), and reading
// byte by byte works at any address. A unit ends the text only when both its bytes are zero, so 41
// 00 still counts.
size_t WideLength(const void* p, int32_t size, int32_t maxLength) {
  size_t limit = size < 0 ? SIZE_MAX : static_cast<size_t>(size) / 2;
  if (maxLength >= 0) limit = std::min(limit, static_cast<size_t>(maxLength));
  const auto* b = static_cast<const uint8_t*>(p);
  size_t n = 0;
  while (n < limit && (b[2 * n] | b[2 * n + 1]) != 0) ++n;
  return n;
}

int CompareWide(const void* a, size_t na, const void* b, size_t nb, bool ci) {
  // Record buffers may place wide text at odd offsets; read such text through a copy.
  auto view = [](const void* p, size_t n, std::u16string& copy) {
    if (reinterpret_cast<uintptr_t>(p) % alignof(char16_t) == 0)
      return std::u16string_view(static_cast<const char16_t*>(p), n);
    copy.resize(n);
    std::memcpy(copy.data(), p, n * 2);
    return std::u16string_view(copy);
  };
  // The copies are declared outside the lambda because the views may point into them and must stay
  // valid until the collation returns.
  std::u16string ca, cb;
  return FromSign(CollateUtf16(view(a, na, ca), view(b, nb, cb), ci));
}

// x87 extended values compare exactly on their encodings: sign first, then
// exponent and mantissa as one magnitude.
int CompareExtended(const void* a, const void* b) {
  // The key is the magnitude without its sign: the mantissa in bits 0-63 and the 15 exponent bits
  // above it. A larger exponent therefore outweighs any mantissa.
  auto key = [](const void* p, bool& negative) {
    const auto* e = static_cast<const uint8_t*>(p);
    const uint16_t se = LoadLE16(e + 8);
    unsigned __int128 m = LoadLE64(e);
    m |= static_cast<unsigned __int128>(se & 0x7FFF) << 64;
    negative = (se & 0x8000) != 0 && m != 0;  // -0 equals +0
    return m;
  };
  bool na, nb;
  const unsigned __int128 ma = key(a, na), mb = key(b, nb);
  if (na != nb) return na ? cmpLess : cmpGreater;
  const int r = Order(ma, mb);
  // Among negatives the larger magnitude is the smaller value. For -2.0 and -1.0 the exponents are
  // 0x4000 and 0x3FFF, so Order says greater and the result is turned to cmpLess.
  return na && r != cmpEqual ? (r == cmpLess ? cmpGreater : cmpLess) : r;
}

// Both sides must already be of the given type. Text is handled first because its length varies
// and is limited by size and terminator; the other types load a fixed number of bytes.
int CompareSameType(const void* a, int32_t sa, const void* b, int32_t sb, int type,
                    int32_t maxLength, bool ci) {
  if (a == nullptr || b == nullptr) throw EZYRException(30140, "Value is Null");
  switch (type) {
    case bftChar: case bftString: case bftMemo:
      return FromSign(CompareText(a, sa, b, sb, maxLength, ci));
    case bftWideChar: case bftWideString: case bftWideMemo:
      return CompareWide(a, WideLength(a, sa, maxLength), b, WideLength(b, sb, maxLength), ci);
    default: break;
  }
  // A fixed-size value shorter than its type (a damaged record or stream)
  // must not be read past its end.
  if ((sa >= 0 || sb >= 0) && (IsNumericType(type) || IsDateTimeType(type) || type == bftLogical)) {
    // A side of unknown size (-1) is not checked. A date-time needs 8 bytes and an extended 10, so
    // an extended with size 8 raises here instead of being read 2 bytes too far.
    const int32_t need = GetBaseFieldTypeDataSize(type, 0);
    if ((sa >= 0 && sa < need) || (sb >= 0 && sb < need)) throw ERangeError();
  }
  switch (type) {
    case bftSignedInt8: return Order(Load<int8_t>(a), Load<int8_t>(b));
    case bftSignedInt16: return Order(Load<int16_t>(a), Load<int16_t>(b));
    case bftSignedInt32: case bftDate: case bftTime: return Order(Load<int32_t>(a), Load<int32_t>(b));
    case bftSignedInt64: return Order(Load<int64_t>(a), Load<int64_t>(b));
    case bftUnsignedInt8: return Order(Load<uint8_t>(a), Load<uint8_t>(b));
    case bftUnsignedInt16: return Order(Load<uint16_t>(a), Load<uint16_t>(b));
    case bftUnsignedInt32: return Order(Load<uint32_t>(a), Load<uint32_t>(b));
    case bftSingle: return OrderFloating(Load<float>(a), Load<float>(b));
    case bftFloat: case bftCurrency: return OrderFloating(Load<double>(a), Load<double>(b));
    case bftExtended: return CompareExtended(a, b);
    // The date part decides; the time part only breaks a tie between equal dates.
    case bftDateTime: {
      const auto x = Load<TZYRTimeStamp>(a), y = Load<TZYRTimeStamp>(b);
      return x.Date != y.Date ? Order(x.Date, y.Date) : Order(x.Time, y.Time);
    }
    // Every nonzero value counts as true, so 1 and -1 are equal, and false sorts before true.
    case bftLogical: return Order(Load<int16_t>(a) != 0, Load<int16_t>(b) != 0);
    default:
      throw EZYRException::CreateFmt(30047, "Unknown DataType: '%s'", BaseTypeName(type));
  }
}

}  // namespace

int CompareRawValuesSized(const void* Buffer1, int32_t Size1, const void* Buffer2, int32_t Size2,
                          int Type1, int Type2, bool IsNull1, bool IsNull2, int32_t MaxLength,
                          bool CaseInsensitive) {
  // Nulls are settled before types and buffers are looked at, so a null may come with a nil buffer
  // or an incompatible type without raising.
  if (IsNull1 || IsNull2) return IsNull1 && IsNull2 ? cmpBothNull : (IsNull1 ? cmpFirstNull : cmpSecondNull);
  if (Type1 == Type2)
    return CompareSameType(Buffer1, Size1, Buffer2, Size2, Type1, MaxLength, CaseInsensitive);
  const int c = CommonBaseType(Type1, Type2);
  if (c == bftUnknown)
    throw EZYRException::CreateFmt(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                                   BaseTypeName(Type1), BaseTypeName(Type2));
  // CompareSameType tests for nil too, but only after the conversions below have been given these
  // pointers.
  if (Buffer1 == nullptr || Buffer2 == nullptr) throw EZYRException(30140, "Value is Null");
  TZYRBuffer c1, c2;  // converted sides, freed on every path
  // A side that already has type c skips conversion and is compared with its own buffer and
  // original size.
  int32_t s1 = Size1, s2 = Size2;
  if (Type1 != c) c1 = ConvertValue(Buffer1, Type1, c, s1, Size1);
  if (Type2 != c) c2 = ConvertValue(Buffer2, Type2, c, s2, Size2);
  return CompareSameType(c1 ? c1.get() : Buffer1, s1, c2 ? c2.get() : Buffer2, s2, c, MaxLength,
                         CaseInsensitive);
}

// Sizes of -1 switch off the length check, so fixed-size values must be complete and text must end
// in a terminator or be bounded by MaxLength.
int CompareRawValues(const void* Buffer1, const void* Buffer2, int Type1, int Type2, bool IsNull1,
                     bool IsNull2, int32_t MaxLength, bool CaseInsensitive, uint32_t) {
  return CompareRawValuesSized(Buffer1, -1, Buffer2, -1, Type1, Type2, IsNull1, IsNull2, MaxLength,
                               CaseInsensitive);
}

// A null sorts before every value, and two nulls tie.
int CompareRawValuesSign(const void* Buffer1, const void* Buffer2, int Type1, int Type2,
                         bool IsNull1, bool IsNull2, int32_t MaxLength, bool CaseInsensitive,
                         uint32_t) {
  switch (CompareRawValues(Buffer1, Buffer2, Type1, Type2, IsNull1, IsNull2, MaxLength,
                           CaseInsensitive)) {
    case cmpLess: case cmpFirstNull: return -1;
    case cmpGreater: case cmpSecondNull: return 1;
    default: return 0;
  }
}

int TZYRVariant::Compare(const TZYRVariant& Other, bool KeepNullCodes, bool CaseInsensitive,
                         bool PrefixOnly) const {
  // With string lengths 2 and 3 only the first 2 characters count, so 'ab' matches 'abc'.
  int32_t maxLength = PrefixOnly ? std::min(GetStringLength(), Other.GetStringLength()) : -1;
  int r;
  // Memos count as BLOB types here, so a memo against a string takes the branch below as well. Two
  // BLOB types, a null or a non-text partner go to the general comparison.
  const bool selfBlob = IsBLOBType(FBaseType), otherBlob = IsBLOBType(Other.FBaseType);
  if (selfBlob != otherBlob && !IsNull() && !Other.IsNull() &&
      IsStringType(selfBlob ? Other.FBaseType : FBaseType)) {
    // A BLOB against text: the BLOB's bytes, terminated, read as the text's type.
    const TZYRVariant& blob = selfBlob ? *this : Other;
    const TZYRVariant& text = selfBlob ? Other : *this;
    const int textType = text.FBaseType;
    const int32_t zeros = IsWideType(textType) ? 2 : 1;
    // At least one byte is requested, so there is a block even for an empty BLOB, which then
    // compares as empty text.
    TZYRBuffer copy = NewEngineBuffer(int64_t{blob.FSize} + zeros);
    std::memcpy(copy.get(), blob.FBuffer, static_cast<size_t>(blob.FSize));
    std::memset(copy.get() + blob.FSize, 0, static_cast<size_t>(zeros));
    // FSize is in bytes while maxLength counts characters of the text's type: 10 bytes against
    // wide text give 5.
    if (PrefixOnly) maxLength = std::min(text.GetStringLength(), blob.FSize / zeros);
    const int32_t copySize = blob.FSize + zeros;
    // The argument order follows which side is the BLOB, so that less and greater keep referring
    // to this variant. Both sides go in as textType, which avoids any conversion.
    r = selfBlob ? CompareRawValuesSized(copy.get(), copySize, text.FBuffer, text.FSize, textType,
                                         textType, false, false, maxLength, CaseInsensitive)
                 : CompareRawValuesSized(text.FBuffer, text.FSize, copy.get(), copySize, textType,
                                         textType, false, false, maxLength, CaseInsensitive);
  } else {
    r = CompareRawValuesSized(FBuffer, FSize, Other.FBuffer, Other.FSize, FBaseType,
                              Other.FBaseType, IsNull(), Other.IsNull(), maxLength, CaseInsensitive);
  }
  // Folded this way nulls sort first and equal each other; with KeepNullCodes the caller receives
  // codes 3 to 5 and can tell a null from a real difference.
  if (!KeepNullCodes) {
    if (r == cmpFirstNull) return cmpLess;
    if (r == cmpSecondNull) return cmpGreater;
    if (r == cmpBothNull) return cmpEqual;
  }
  return r;
}

}  // namespace kv::engine
