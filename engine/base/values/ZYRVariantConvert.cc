/*
 * Converts the raw bytes of one base type into a newly allocated buffer in another type's
 * encoding, and looks up the type in which two operands meet. ConvertValue rejects types that have
 * no conversion, then Convert picks a reader by source type. The reader yields an intermediate
 * form (text, a 64-bit integer, a double, a day and millisecond pair, or a bool), and the matching
 * From function writes it in the target's encoding. Helpers signal failure by throwing, and
 * ConvertValue turns that into 30052 for an impossible pair or 30051 for a value that does not
 * fit. No state is kept between calls.
 */
#include "engine/base/values/ZYRVariantConvert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/Endian.h"
#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRExtended.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/values/ZYRVariantConvertText.h"

namespace kv::engine {

namespace {

// A pair without conversion, or a conversion that yields no buffer: 30052.
struct TNoConversion {};

// A finished result: the owned buffer and its length in bytes, including a text terminator if one
// was written.
struct TConverted {
  TZYRBuffer Buffer;
  int32_t Size = 0;
};

// Results are allocated here, whether they come through Fixed, Narrow or Wide, so the target never
// shares memory with the source.
TConverted Bytes(const void* p, size_t n) {
  TConverted r;
  r.Buffer = NewEngineBuffer(static_cast<int64_t>(n));
  std::memcpy(r.Buffer.get(), p, n);
  r.Size = static_cast<int32_t>(n);
  return r;
}

// Writes v exactly as it lies in memory, so T must be the target's storage type. That is why
// callers cast first: an int64_t passed for a 32-bit target would produce eight bytes.
template <class T>
TConverted Fixed(const T& v) {
  return Bytes(&v, sizeof v);
}

// Empty text yields no buffer and ends as 30052. The size counts the terminator: "abc" takes 4
// bytes, or 3 without it.
TConverted Narrow(const std::string& s, bool terminate = true) {
  if (s.empty()) throw TNoConversion{};
  return Bytes(s.c_str(), s.size() + (terminate ? 1 : 0));
}

// As Narrow, but the size is in bytes, not characters: three units take 8 bytes with the
// terminator and 6 without.
TConverted Wide(const std::u16string& s, bool terminate = true) {
  if (s.empty()) throw TNoConversion{};
  return Bytes(s.c_str(), (s.size() + (terminate ? 1 : 0)) * 2);
}

// Text into a text target: 1, 3, 19 single-byte, 2, 4, 20 wide.
TConverted Text(int target, const std::string& s) {
  switch (target) {
    case bftChar: case bftString: case bftMemo: return Narrow(s);
    case bftWideChar: case bftWideString: case bftWideMemo: return Wide(WidenText(s));
    default: throw TNoConversion{};
  }
}

int32_t ToInt32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw ERangeError();
  return static_cast<int32_t>(v);
}

int64_t TruncToInt64(double v) {
  // Written as a negated range test so that NaN fails too. The upper bound is excluded because
  // 2^63 itself does not fit, and casting a value outside the range is undefined. Within it, -2.7
  // gives -2.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) throw ERangeError();
  return static_cast<int64_t>(std::trunc(v));
}

// An integer into an integer target, failing outside the target's range.
TConverted Integer(int target, int64_t v) {
  // Checked before each narrowing cast; 300 for an unsigned 8-bit target fails instead of wrapping
  // to 44.
  auto in = [v](int64_t lo, int64_t hi) {
    if (v < lo || v > hi) throw ERangeError();
  };
  switch (target) {
    case bftSignedInt8: in(-128, 127); return Fixed(static_cast<int8_t>(v));
    case bftSignedInt16: in(-32768, 32767); return Fixed(static_cast<int16_t>(v));
    case bftSignedInt32: return Fixed(ToInt32(v));
    case bftSignedInt64: return Fixed(v);
    case bftUnsignedInt8: in(0, 255); return Fixed(static_cast<uint8_t>(v));
    case bftUnsignedInt16: in(0, 65535); return Fixed(static_cast<uint16_t>(v));
    case bftUnsignedInt32: in(0, 4294967295); return Fixed(static_cast<uint32_t>(v));
    default: throw TNoConversion{};
  }
}

// A float into a float or currency target, rounded to its precision.
TConverted Float(int target, double v) {
  switch (target) {
    case bftSingle: {
      const float f = static_cast<float>(v);
      // A finite double too large for a float turns into infinity in the cast and is refused; a
      // source that was already infinite is kept.
      if (std::isinf(f) && !std::isinf(v)) throw std::overflow_error("Floating point overflow");
      return Fixed(f);
    }
    case bftFloat: return Fixed(v);
    case bftExtended: return Fixed(DoubleToExtended(v));
    case bftCurrency: return Fixed(RoundCurrency(v));
    default: throw TNoConversion{};
  }
}

// True is stored as -1 in 16 bits, the same encoding SetAsBoolean uses; readers only test for
// nonzero.
TConverted Logical(bool b) { return Fixed(static_cast<int16_t>(b ? -1 : 0)); }
TConverted TimeStamp(int32_t d, int32_t t) { return Fixed(TZYRTimeStamp{d, t}); }

// Relies on the integer type codes being contiguous; a code inserted between these bounds would
// count as an integer.
bool IsIntegerType(int t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
// Currency lies outside the float range of codes and has to be named separately.
bool IsFloatTarget(int t) { return (t >= bftSingle && t <= bftExtended) || t == bftCurrency; }

// A negative size means the length is unknown and is not checked; a known size that is too short
// raises an error. The bytes are copied out because p need not be aligned for T.
template <class T>
T Read(const void* p, int32_t size) {
  if (size >= 0 && size < static_cast<int32_t>(sizeof(T))) throw ERangeError();
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The UTF-16 code units of a wide source up to its first zero unit.
std::u16string SourceUnits(const void* p, int32_t size) {
  const auto* b = static_cast<const uint8_t*>(p);
  // The size is in bytes, so 7 bytes hold 3 units and the odd byte is ignored. With a negative
  // size only the zero unit stops the loop, so the source must then be terminated.
  const size_t limit = size < 0 ? std::numeric_limits<size_t>::max() : size_t(size) / 2;
  std::u16string w;
  for (size_t k = 0; k < limit; ++k) {
    const char16_t u = static_cast<char16_t>(LoadLE16(b + 2 * k));
    if (u == 0) break;
    w += u;
  }
  return w;
}

// The single-byte text of a text or BLOB source, up to its first zero.
std::string SourceText(const void* p, int type, int32_t size) {
  if (IsWideType(type)) return NarrowText(SourceUnits(p, size));
  const char* s = static_cast<const char*>(p);
  // strnlen keeps the scan within a known size when no terminator is present; with a negative size
  // the source must be terminated.
  return size < 0 ? std::string(s) : std::string(s, strnlen(s, static_cast<size_t>(size)));
}

// The same text as wide code units; wide sources keep theirs unchanged.
std::u16string SourceWide(const void* p, int type, int32_t size) {
  return IsWideType(type) ? SourceUnits(p, size) : WidenText(SourceText(p, type, size));
}

TConverted FromText(const void* p, int source, int32_t size, int target) {
  // Copies all bytes, embedded zeros included, and so must come before the text paths, which stop
  // at the first zero. A BLOB of size 0 falls through and ends as 30052, since there is no text to
  // store.
  if (source == bftBLOB && target == bftBLOB && size > 0) return Bytes(p, static_cast<size_t>(size));
  if (target == bftBLOB) {  // the text in the source's own width, without terminator
    return IsWideType(source) ? Wide(SourceUnits(p, size), false)
                              : Narrow(SourceText(p, source, size), false);
  }
  if (IsStringOrCLOBType(target)) {
    return IsWideType(target) ? Wide(SourceWide(p, source, size))
                              : Narrow(SourceText(p, source, size));
  }
  // Numbers, dates and logicals are parsed from single-byte text, so a wide source is narrowed
  // first.
  const std::string s = SourceText(p, source, size);
  // The message never reaches the caller, because ConvertValue replaces it with its own cast
  // error.
  auto fail = [] { return EConvertError("not a value of the target type"); };
  switch (target) {
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftUnsignedInt8:
    case bftUnsignedInt16: {
      int32_t v;
      // Parsing accepts the whole 32-bit range; Integer then applies the narrower limits, so "300"
      // parses but fails for an 8-bit target.
      if (!TryTextToInt32(s, v)) throw fail();
      return Integer(target, v);
    }
    case bftSignedInt64: case bftUnsignedInt32: {  // 32-bit unsigned reads past 2^31 too
      int64_t v;
      if (!TryTextToInt64(s, v)) throw fail();
      return Integer(target, v);
    }
    case bftSingle: case bftFloat: case bftExtended: {
      double v;
      if (!TryTextToFloat(s, v)) throw fail();
      return Float(target, v);
    }
    case bftCurrency: {
      double v;
      if (!TryTextToCurrency(s, v)) throw fail();
      return Fixed(v);
    }
    case bftDate: {
      TDateTime x;
      if (!TryTextToDate(s, x)) throw fail();
      return Fixed(DateTimeToDate(x));
    }
    case bftTime: {
      TDateTime x;
      if (!TryTextToTime(s, x)) throw fail();
      return Fixed(DateTimeToTime(x));
    }
    case bftDateTime: {
      TDateTime x;
      if (!TryTextToDateTime(s, x)) throw fail();
      return Fixed(DateTimeToTimeStamp(x));
    }
    // This target never rejects text: "1" and "true" in any letter case are true, and anything
    // else, such as "yes" or "2", is false. Only ASCII letters are raised to upper case.
    case bftLogical: {
      std::string u = s;
      for (char& c : u) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      return Logical(u == "1" || u == "TRUE");
    }
    default: throw TNoConversion{};
  }
}

// Each integer type fits in 64 bits, so nothing is lost here. The default branch stands for
// unsigned 32-bit, the one integer type Convert sends that has no case of its own.
int64_t ReadInteger(const void* p, int type, int32_t size) {
  switch (type) {
    case bftSignedInt8: return Read<int8_t>(p, size);
    case bftSignedInt16: return Read<int16_t>(p, size);
    case bftSignedInt32: return Read<int32_t>(p, size);
    case bftSignedInt64: return Read<int64_t>(p, size);
    case bftUnsignedInt8: return Read<uint8_t>(p, size);
    case bftUnsignedInt16: return Read<uint16_t>(p, size);
    default: return Read<uint32_t>(p, size);
  }
}

TConverted FromInteger(int64_t v, int target) {
  if (IsStringType(target)) return Text(target, std::to_string(v));
  if (IsIntegerType(target)) return Integer(target, v);
  // Above 2^53 a double cannot hold every integer, so large values may be rounded.
  if (IsFloatTarget(target)) return Float(target, static_cast<double>(v));
  switch (target) {
    // The number is taken as a day number for DATE and as milliseconds for TIME. It must fit 32
    // bits, but a TIME is not limited to one day.
    case bftDate: case bftTime: return Fixed(ToInt32(v));
    // The number becomes the date, and the time part is marked as absent.
    case bftDateTime: return TimeStamp(ToInt32(v), EmptyTime);
    case bftLogical: return Logical(v != 0);
    default: throw TNoConversion{};
  }
}

// Brings the float types and currency to double; an extended source keeps only double precision
// from here on.
double ReadFloat(const void* p, int type, int32_t size) {
  switch (type) {
    case bftSingle: return Read<float>(p, size);
    case bftExtended: return ExtendedToDouble(Read<TZYRExtended>(p, size));
    default: return Read<double>(p, size);  // FLOAT and CURRENCY
  }
}

TConverted FromFloat(double v, int target) {
  if (IsStringType(target)) return Text(target, FloatToText(v));
  // The fraction is cut off, not rounded: 2.9 gives 2.
  if (IsIntegerType(target)) return Integer(target, TruncToInt64(v));
  if (IsFloatTarget(target)) return Float(target, v);
  switch (target) {
    case bftDate: return Fixed(ToInt32(TruncToInt64(v)));
    // The whole part counts milliseconds and is reduced to within a day: 90,000,000.7 gives
    // 3,600,000. An infinity becomes NaN in fmod and is then refused by TruncToInt64.
    case bftTime: return Fixed(static_cast<int32_t>(TruncToInt64(std::fmod(std::trunc(v), MSecsPerDay))));
    case bftDateTime: {
      // The whole part is the day number and the fraction the share of a day: 2.25 gives day 2 and
      // 21,600,000 ms.
      const double ms = std::trunc((v - std::trunc(v)) * MSecsPerDay);
      return TimeStamp(ToInt32(TruncToInt64(v)), ToInt32(TruncToInt64(ms)));
    }
    case bftLogical: return Logical(v != 0.0);
    default: throw TNoConversion{};
  }
}

// Kept apart from FromFloat because currency has its own text form and no conversion to DATE, TIME
// or DATETIME; those targets end as 30052.
TConverted FromCurrency(double v, int target) {
  if (IsStringType(target)) return Text(target, CurrencyToText(v));
  if (IsIntegerType(target)) return Integer(target, TruncToInt64(v));
  switch (target) {
    case bftSingle: case bftExtended: return Float(target, v);
    // Both types are read and stored as doubles, so the value is copied without rounding it again.
    case bftFloat: case bftCurrency: return Fixed(v);
    case bftLogical: return Logical(v != 0.0);
    default: throw TNoConversion{};
  }
}

// DATE, TIME and DATETIME sources, read as a (day number, milliseconds) pair
// in which the part the type lacks is empty.
TConverted FromDateTime(int source, TZYRTimeStamp s, int target) {
  // EmptyDayNumber and EmptyTime are markers for a missing part, not real values, so the branches
  // below test for them before using a part.
  const bool dateEmpty = s.Date == EmptyDayNumber, timeEmpty = s.Time == EmptyTime;
  if (IsStringType(target)) {
    switch (source) {
      case bftDate:
        if (dateEmpty) throw TNoConversion{};
        return Text(target, DateToText(DateToDateTime(s.Date)));
      case bftTime:
        if (timeEmpty) throw TNoConversion{};
        return Text(target, TimeToText(TimeToDateTime(s.Time)));
      default:
        // A DATETIME has no text form only when both parts are missing; one present part is
        // enough.
        if (dateEmpty && timeEmpty) throw TNoConversion{};
        return Text(target, DateTimeToText(TimeStampToDateTime(s)));
    }
  }
  const int32_t single = source == bftTime ? s.Time : s.Date;  // the value of DATE or TIME
  // A DATETIME gives just its day number here; its time is dropped.
  if (IsIntegerType(target)) return Integer(target, single);
  if (IsFloatTarget(target)) {
    // DATE and TIME give their plain number. A DATETIME adds its time as a fraction of a day: day
    // 10 at 43,200,000 ms gives 10.5. Missing parts add nothing, so the markers never enter the
    // sum.
    if (source != bftDateTime) return Float(target, static_cast<double>(single));
    double sum = 0;
    if (!dateEmpty) sum += s.Date;
    if (!timeEmpty) sum += static_cast<double>(s.Time) / MSecsPerDay;
    return Float(target, sum);
  }
  switch (target) {
    case bftDate: return Fixed(single);
    // DATE and TIME turn into each other by number, not by calendar: a day number is read as
    // milliseconds within a day, and in the line above a TIME's milliseconds become the day
    // number.
    case bftTime: return Fixed(source == bftDate ? s.Date % MSecsPerDay : s.Time);
    case bftDateTime:
      if (source == bftDate) return TimeStamp(s.Date, EmptyTime);
      if (source == bftTime) return TimeStamp(EmptyDayNumber, s.Time);
      return TimeStamp(s.Date, s.Time);
    // Asks whether a value is present, not whether it is nonzero: true when at least one part that
    // the source type has is not empty.
    case bftLogical:
      if (source == bftDate) return Logical(!dateEmpty);
      if (source == bftTime) return Logical(!timeEmpty);
      return Logical(!(dateEmpty && timeEmpty));
    default: throw TNoConversion{};
  }
}

TConverted FromLogical(bool b, int target) {
  if (IsStringType(target)) return Text(target, b ? "True" : "False");
  // True becomes 1 in the number types, although it is stored as -1.
  if (IsIntegerType(target)) return Integer(target, b ? 1 : 0);
  // The range is spelled out because IsFloatTarget would also admit currency, which has no
  // conversion from a logical.
  if (target >= bftSingle && target <= bftExtended) return Float(target, b ? 1.0 : 0.0);
  if (target == bftLogical) return Logical(b);
  throw TNoConversion{};
}

// Chooses the reader by source type; the From functions then decide which targets they accept. A
// negative size switches off the length checks in the readers.
TConverted Convert(const void* p, int source, int target, int32_t size) {
  if (p == nullptr) throw TNoConversion{};
  switch (source) {
    case bftChar: case bftWideChar: case bftString: case bftWideString: case bftBLOB:
    case bftMemo: case bftWideMemo:
      return FromText(p, source, size, target);
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32:
      return FromInteger(ReadInteger(p, source, size), target);
    case bftSingle: case bftFloat: case bftExtended:
      return FromFloat(ReadFloat(p, source, size), target);
    case bftCurrency:
      return FromCurrency(Read<double>(p, size), target);
    // The part that a DATE or TIME lacks is filled with its marker, so FromDateTime can treat the
    // three types as one pair.
    case bftDate: return FromDateTime(source, {Read<int32_t>(p, size), EmptyTime}, target);
    case bftTime: return FromDateTime(source, {EmptyDayNumber, Read<int32_t>(p, size)}, target);
    case bftDateTime: return FromDateTime(source, Read<TZYRTimeStamp>(p, size), target);
    case bftLogical: return FromLogical(Read<int16_t>(p, size) != 0, target);
    default: throw TNoConversion{};
  }
}

// The row is the first operand's type code and the column the second's, both counted from 1; 0
// means no common type. The table is not symmetric: row 5, column 22 gives 22, but row 22, column
// 5 gives 5. A change may therefore need both mirrored entries, and a new type needs a row, a
// column and a wider bound in CommonBaseType.
constexpr uint8_t kCommonBaseType[22][22] = {
    { 1,  2,  3,  4,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1, 15, 16, 17,  0,  1,  2,  1,  1},  // 1
    { 2,  2,  2,  4,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2, 15, 16, 17,  0,  1,  2,  2,  2},  // 2
    { 3,  2,  3,  4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3, 15, 16, 17,  0,  1,  2,  3,  3},  // 3
    { 4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4, 15, 16, 17,  0,  1,  2,  4,  4},  // 4
    { 1,  2,  3,  4,  5,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  5, 22},  // 5
    { 1,  2,  3,  4,  6,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  6, 22},  // 6
    { 1,  2,  3,  4,  7,  7,  7,  8,  7,  7,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  7, 22},  // 7
    { 1,  2,  3,  4,  8,  8,  8,  8,  8,  8,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  8, 22},  // 8
    { 1,  2,  3,  4,  6,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  9, 22},  // 9
    { 1,  2,  3,  4,  7,  7,  7,  8, 10, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 10, 22},  // 10
    { 1,  2,  3,  4,  8,  8,  8,  8, 11, 11, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 11, 22},  // 11
    { 1,  2,  3,  4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17,  0,  0,  0, 12, 22},  // 12
    { 1,  2,  3,  4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17,  0,  0,  0, 13, 22},  // 13
    { 1,  2,  3,  4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17,  0,  0,  0, 14, 22},  // 14
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 15,  0,  0,  0,  0,  0},  // 15
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 16,  0,  0,  0,  0,  0},  // 16
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 15, 16, 17,  0,  0,  0,  0,  0},  // 17
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // 18
    { 1,  2,  3,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 19, 20,  0,  0},  // 19
    { 2,  2,  4,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 20, 20,  0,  0},  // 20
    { 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,  0,  0,  0,  0,  0,  0, 21,  0},  // 21
    { 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,  0,  0,  0,  0,  0,  0,  0, 22},  // 22
};

}  // namespace

// Returns a new buffer that the caller owns. TargetSize is set only on success, so it must not be
// relied on after an exception.
TZYRBuffer ConvertValue(const void* Source, int SourceType, int TargetType, int32_t& TargetSize,
                        int32_t SourceSize) {
  auto castError = [&](int code) {
    return EZYRException::CreateFmt(code, "Cannot cast from '%s' to '%s'", BaseTypeName(SourceType),
                                    BaseTypeName(TargetType));
  };
  // Turned away before the source is read. A source code beyond the known types is not tested
  // here, but Convert's default branch ends in the same 30052.
  const bool noPair = SourceType == bftUnknown || SourceType == bftBytes ||
                      SourceType == bftVarBytes || TargetType == bftUnknown ||
                      TargetType == bftBytes || TargetType == bftVarBytes || TargetType > bftVarBytes;
  if (noPair) throw castError(30052);
  TConverted r;
  try {
    r = Convert(Source, SourceType, TargetType, SourceSize);
  } catch (const TNoConversion&) {
    throw castError(30052);
  } catch (...) {
    throw castError(30051);
  }
  TargetSize = r.Size;
  // The explicit move is needed because Buffer is a member of r, and a returned member is not
  // moved implicitly.
  return std::move(r.Buffer);
}

// For callers that do not need the length; the size is discarded.
TZYRBuffer ConvertValueToNewBuffer(const void* Source, int SourceType, int TargetType,
                                   int32_t SourceSize) {
  int32_t size;
  return ConvertValue(Source, SourceType, TargetType, size, SourceSize);
}

TZYRBaseFieldType CommonBaseType(int First, int Second) {
  // The bounds match the table, whose indexes are the codes less one. Types outside it, the
  // untyped 0 included, have no common type.
  if (First < 1 || First > 22 || Second < 1 || Second > 22) return bftUnknown;
  return static_cast<TZYRBaseFieldType>(kCommonBaseType[First - 1][Second - 1]);
}

// Finds the common base type, then keeps an operand's own advanced type if it maps to that base,
// with A preferred when both do. Only when neither matches is the advanced type derived from the
// base type, so an operand's more specific type is not lost needlessly.
TZYRAdvancedFieldType CommonAdvancedType(int A, int B) {
  const TZYRBaseFieldType c = CommonBaseType(AdvancedTypeToBaseType(A), AdvancedTypeToBaseType(B));
  if (c == bftUnknown) return aftUnknown;
  if (AdvancedTypeToBaseType(A) == c) return static_cast<TZYRAdvancedFieldType>(A);
  if (AdvancedTypeToBaseType(B) == c) return static_cast<TZYRAdvancedFieldType>(B);
  return BaseTypeToAdvancedType(c);
}

}  // namespace kv::engine
