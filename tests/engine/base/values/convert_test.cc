// The conversion matrix over every pair of base types, values of chosen
// pairs, round trips, the texts of numbers and dates, and promotion.
#include "engine/base/values/ZYRVariantConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRExtended.h"
#include "engine/base/values/ZYRVariantConvertText.h"

namespace kv::engine {
namespace {

// Copies the bytes of a value, so that one table can hold sources and expected results of
// different types. Results are compared byte by byte, which checks size and layout as well as the
// value.
std::vector<uint8_t> Raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}
// Takes the memory image of a plain value. A std::string or a pointer would give the bytes of the
// object and not its text, which is why Narrow and Wide exist.
template <class T>
std::vector<uint8_t> Raw(const T& v) {
  return Raw(&v, sizeof v);
}
// The extra byte keeps the terminator, since stored text includes it: "12" becomes 3 bytes. Wide
// text counts in char16_t units, so the same text there is (2 + 1) * 2 = 6 bytes.
std::vector<uint8_t> Narrow(const std::string& s) { return Raw(s.c_str(), s.size() + 1); }
std::vector<uint8_t> Wide(const std::u16string& s) { return Raw(s.c_str(), (s.size() + 1) * 2); }

// A value of the source type that converts into the target, where a conversion exists.
std::vector<uint8_t> Sample(int source, int target) {
  // The target decides what the text says, because text must parse as the target type; the source
  // decides how the value is laid out. "12" would not do as a date, and "12.5" is used where a
  // fraction can be kept.
  std::string text = "12";
  // Codes 12 to 14 are bftSingle, bftFloat and bftExtended.
  if (target >= 12 && target <= 14) text = "12.5";
  if (target == bftCurrency) text = "12.5";
  if (target == bftDate) text = "09/03/2004";
  if (target == bftTime) text = "17:05:02";
  if (target == bftDateTime) text = "09/03/2004 17:05:02";
  if (target == bftLogical) text = "TRUE";
  switch (source) {
    case bftChar: case bftString: case bftMemo: case bftBLOB: return Narrow(text);
    case bftWideChar: case bftWideString: case bftWideMemo: return Wide(WidenText(text));
    case bftSignedInt8: return Raw(int8_t{12});
    case bftSignedInt16: return Raw(int16_t{12});
    case bftSignedInt32: return Raw(int32_t{12});
    case bftSignedInt64: return Raw(int64_t{12});
    case bftUnsignedInt8: return Raw(uint8_t{12});
    case bftUnsignedInt16: return Raw(uint16_t{12});
    case bftUnsignedInt32: return Raw(uint32_t{12});
    case bftSingle: return Raw(12.5f);
    case bftFloat: case bftCurrency: return Raw(12.5);
    case bftExtended: return Raw(DoubleToExtended(12.5));
    // 100 is a plain non-zero day number or millisecond count. An empty date or time would be
    // refused with the same error as a pair that has no conversion.
    case bftDate: case bftTime: return Raw(int32_t{100});
    case bftDateTime: return Raw(TZYRTimeStamp{100, 100});
    case bftLogical: return Raw(int16_t{-1});
    // Codes without a layout of their own here, such as 0 and 25, get eight bytes of filler. These
    // pairs are expected to be refused whatever the value is.
    default: return Raw(int64_t{0});
  }
}

// States the expected matrix as a few rules, separate from the converter's own code. Only codes 1
// to 22 take part. Text and BLOB sources reach every one of those targets, even though a
// particular text may fail to parse.
bool HasConversion(int s, int t) {
  auto in = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
  if (!in(s, 1, 22) || !in(t, 1, 22)) return false;
  if (IsStringOrCLOBType(s) || s == bftBLOB) return true;
  // Codes 15 to 20 are the date and time types followed by BLOB and the memos, and 22 is CURRENCY.
  // LOGICAL converts to none of them.
  if (s == bftLogical) return !in(t, 15, 20) && t != 22;
  if (s == bftCurrency) return !in(t, 15, 20);
  // The remaining numbers and dates convert to everything in range except BLOB and the two memos.
  return !in(t, 18, 20);
}

// Turns a conversion into a code: 0 for success, otherwise the native error. out is written only
// on success. Other exception types are not caught, so they fail the calling test.
int ErrorOf(const std::vector<uint8_t>& v, int s, int t, std::vector<uint8_t>* out = nullptr) {
  try {
    int32_t size = 0;
    // The source size goes in as the last argument and the result size comes back through size.
    // Passing the true length lets the converter stop at the end of a source that has no
    // terminator.
    TZYRBuffer b = ConvertValue(v.data(), s, t, size, static_cast<int32_t>(v.size()));
    // The bytes are copied out here because the buffer b is released when the try block ends.
    if (out) *out = Raw(b.get(), size);
    return 0;
  } catch (const EZYRException& e) {
    return e.NativeError();
  }
}

// The codes run past both ends of the valid range, so 0 and 23 to 25 are tried as well. A pair
// without a conversion must give exactly 30052. A sample that merely fails to parse gives 30051
// and would fail the test too.
TEST(Convert, MatrixEveryPair) {
  for (int s = 0; s <= 25; ++s)
    for (int t = 0; t <= 25; ++t) {
      const int err = ErrorOf(Sample(s, t), s, t);
      EXPECT_EQ(err, HasConversion(s, t) ? 0 : 30052) << BaseTypeName(s) << " -> " << BaseTypeName(t);
    }
}

// Two codes separate the failures. 30051 means the conversion exists but this value does not fit,
// as with "300" into an unsigned byte. 30052 means there is no such conversion, or the source is
// an empty date or time and has nothing to convert. LOGICAL is an exception as a target: an empty
// date becomes false.
TEST(Convert, Values) {
  struct Case {
    // Times are milliseconds since midnight: 12:30 PM is (12 * 3600 + 30 * 60) * 1000 = 45000000.
    // Whole days are dropped and the sign is kept, so 90000000 becomes 3600000 and -90000000
    // becomes -3600000. In a DATETIME a missing time is -1, which differs from midnight: day 7
    // becomes {7, -1}.
    int s;
    std::vector<uint8_t> value;
    // Fractions are cut toward zero when the target is an integer: -2.9 gives -2 and 3.99 gives 3.
    // Text going to CURRENCY is rounded to four decimals, so 12.34567 becomes 12.3457. Limits are
    // tried just outside the range, such as 4294967296 for 32 unsigned bits and 128 for a signed
    // byte.
    int t;
    // Text loses its terminator on the way into a BLOB and gains one on the way out: "abc" is
    // stored as 3 bytes, and the 2 bytes "42" come back as 3. A number is parsed from a BLOB only
    // up to the first zero byte, so "42\0zz" gives 42.
    std::vector<uint8_t> want;  // empty: want an error
    // Rows that omit this expect success.
    int err = 0;
  } cases[] = {
      {bftString, Narrow("12.5"), bftFloat, Raw(12.5)},
      {bftString, Narrow(" -7 "), bftSignedInt32, Raw(int32_t{-7})},
      {bftString, Narrow("$FF"), bftUnsignedInt8, Raw(uint8_t{255})},
      {bftString, Narrow("300"), bftUnsignedInt8, {}, 30051},
      {bftString, Narrow("3000000000"), bftUnsignedInt32, Raw(uint32_t{3000000000u})},
      {bftString, Narrow("4294967296"), bftUnsignedInt32, {}, 30051},
      {bftString, Narrow("-1"), bftUnsignedInt32, {}, 30051},
      {bftString, Narrow("9223372036854775807"), bftSignedInt64, Raw(INT64_MAX)},
      {bftString, Narrow("abc"), bftSignedInt32, {}, 30051},
      {bftString, Narrow("1e400"), bftFloat, {}, 30051},
      {bftString, Narrow("1e39"), bftSingle, {}, 30051},
      {bftString, Narrow("true"), bftLogical, Raw(int16_t{-1})},
      {bftString, Narrow("yes"), bftLogical, Raw(int16_t{0})},
      {bftString, Narrow("1"), bftLogical, Raw(int16_t{-1})},
      {bftString, Narrow("12.34567"), bftCurrency, Raw(12.3457)},
      {bftString, Narrow("30/12/1899"), bftDate, Raw(int32_t{693594})},
      {bftString, Narrow("31/02/2004"), bftDate, {}, 30051},
      {bftString, Narrow("12:30 PM"), bftTime, Raw(int32_t{45000000})},
      {bftString, Narrow("10:00:01.5"), bftTime, Raw(int32_t{36001500})},
      {bftString, Narrow("09/03/2004 17:05:02"), bftDateTime,
       Raw(TZYRTimeStamp{731649, 61502000})},
      {bftString, Narrow("abc"), bftBLOB, Raw("abc", 3)},
      {bftString, Narrow("\xC3\xA9t\xC3\xA9"), bftWideString, Wide(u"\xE9t\xE9")},
      {bftWideString, Wide(u"\xE9t\xE9"), bftString, Narrow("\xC3\xA9t\xC3\xA9")},
      {bftWideString, Wide(u"\xD800x"), bftWideMemo, Wide(u"\xD800x")},  // wide stays unchanged
      {bftWideString, Wide(u"ab"), bftBLOB, Raw(u"ab", 4)},
      {bftBLOB, Raw("42\0zz", 5), bftSignedInt32, Raw(int32_t{42})},
      {bftBLOB, Raw("42", 2), bftString, Narrow("42")},  // no terminator read past the size
      {bftBLOB, Raw("a\0b", 3), bftBLOB, Raw("a\0b", 3)},  // bytes kept whole
      {bftString, Narrow(""), bftWideString, {}, 30052},
      {bftSignedInt32, Raw(int32_t{5}), bftBLOB, {}, 30052},
      {bftSignedInt32, Raw(int32_t{-5}), bftString, Narrow("-5")},
      {bftUnsignedInt32, Raw(uint32_t{4000000000u}), bftString, Narrow("4000000000")},
      {bftSignedInt64, Raw(INT64_MIN), bftString, Narrow("-9223372036854775808")},
      {bftSignedInt32, Raw(int32_t{-1}), bftUnsignedInt16, {}, 30051},
      {bftSignedInt32, Raw(int32_t{128}), bftSignedInt8, {}, 30051},
      {bftSignedInt64, Raw(int64_t{1} << 40), bftDate, {}, 30051},
      {bftSignedInt32, Raw(int32_t{7}), bftDateTime, Raw(TZYRTimeStamp{7, -1})},
      {bftSignedInt32, Raw(int32_t{0}), bftLogical, Raw(int16_t{0})},
      {bftFloat, Raw(12.5), bftString, Narrow("12.5")},
      {bftFloat, Raw(1.5e20), bftString, Narrow("1.5E20")},
      {bftFloat, Raw(0.00001), bftString, Narrow("1E-5")},
      {bftFloat, Raw(1.0 / 3), bftString, Narrow("0.333333333333333")},
      {bftFloat, Raw(-2.9), bftSignedInt32, Raw(int32_t{-2})},
      {bftFloat, Raw(1e19), bftSignedInt64, {}, 30051},
      {bftFloat, Raw(-1.5), bftUnsignedInt8, {}, 30051},
      {bftFloat, Raw(693594.5), bftDateTime, Raw(TZYRTimeStamp{693594, 43200000})},
      {bftFloat, Raw(-90000000.0), bftTime, Raw(int32_t{-3600000})},
      {bftFloat, Raw(0.0), bftLogical, Raw(int16_t{0})},
      {bftFloat, Raw(1.25), bftExtended, Raw(DoubleToExtended(1.25))},
      {bftFloat, Raw(1e300), bftSingle, {}, 30051},
      {bftCurrency, Raw(9.5), bftString, Narrow("9.5")},
      {bftCurrency, Raw(-0.00005), bftString, Narrow("0")},
      {bftCurrency, Raw(1e19), bftSignedInt64, {}, 30051},
      {bftCurrency, Raw(3.99), bftSignedInt8, Raw(int8_t{3})},
      {bftCurrency, Raw(0.0), bftLogical, Raw(int16_t{0})},
      {bftDate, Raw(EmptyDayNumber), bftString, {}, 30052},
      {bftDate, Raw(EmptyDayNumber), bftLogical, Raw(int16_t{0})},
      {bftDate, Raw(int32_t{731649}), bftString, Narrow("09/03/2004")},
      {bftDate, Raw(int32_t{731649}), bftDateTime, Raw(TZYRTimeStamp{731649, -1})},
      {bftDate, Raw(int32_t{90000000}), bftTime, Raw(int32_t{3600000})},
      {bftTime, Raw(int32_t{61502000}), bftString, Narrow("17:05:02")},
      {bftTime, Raw(int32_t{-1}), bftString, {}, 30052},
      {bftTime, Raw(int32_t{5}), bftDateTime, Raw(TZYRTimeStamp{EmptyDayNumber, 5})},
      {bftDateTime, Raw(TZYRTimeStamp{693594, 43200000}), bftFloat, Raw(693594.5)},
      {bftDateTime, Raw(TZYRTimeStamp{731649, 61502000}), bftString,
       Narrow("09/03/2004 17:05:02")},
      {bftDateTime, Raw(TZYRTimeStamp{731649, 0}), bftString, Narrow("09/03/2004")},
      {bftDateTime, Raw(TZYRTimeStamp{EmptyDayNumber, -1}), bftString, {}, 30052},
      {bftDateTime, Raw(TZYRTimeStamp{EmptyDayNumber, -1}), bftLogical, Raw(int16_t{0})},
      {bftDateTime, Raw(TZYRTimeStamp{10, 21600000}), bftCurrency, Raw(10.25)},
      {bftLogical, Raw(int16_t{1}), bftString, Narrow("True")},
      {bftLogical, Raw(int16_t{0}), bftWideString, Wide(u"False")},
      {bftLogical, Raw(int16_t{5}), bftSignedInt64, Raw(int64_t{1})},
      {bftLogical, Raw(int16_t{-1}), bftCurrency, {}, 30052},
      {bftExtended, Raw(DoubleToExtended(-2.5)), bftFloat, Raw(-2.5)},
      {bftSignedInt32, Raw(int32_t{7}), bftBytes, {}, 30052},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> got;
    const int err = ErrorOf(c.value, c.s, c.t, &got);
    EXPECT_EQ(err, c.err) << BaseTypeName(c.s) << " -> " << BaseTypeName(c.t);
    // The bytes are compared only for rows that expect success, since ErrorOf leaves got empty
    // after an error.
    if (c.err == 0) { EXPECT_EQ(got, c.want) << BaseTypeName(c.s) << " -> " << BaseTypeName(c.t); }
  }
  // The message names both types.
  try {
    int32_t size;
    // 300 is above 255, so this cast must fail. ErrorOf is not used because it keeps the code and
    // drops the message.
    ConvertValue("300", bftString, bftUnsignedInt8, size);
    FAIL();
  } catch (const EZYRException& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot cast from 'STRING' to 'UNSIGNEDINT8'"),
              std::string::npos);
  }
}

// Lossless pairs convert back to the same bytes.
TEST(Convert, RoundTrips) {
  // Limits of each type, where a lost digit or sign would show. Day numbers 1 and 3652059 are
  // 01/01/0001 and 31/12/9999, and 86399000 is 23:59:59. The times are whole seconds, matching the
  // precision of texts such as 17:05:02.
  const std::vector<std::pair<int, std::vector<uint8_t>>> values = {
      {bftSignedInt8, Raw(int8_t{-128})},       {bftSignedInt16, Raw(int16_t{-32768})},
      {bftSignedInt32, Raw(INT32_MIN)},         {bftSignedInt64, Raw(INT64_MIN)},
      {bftUnsignedInt8, Raw(uint8_t{255})},     {bftUnsignedInt16, Raw(uint16_t{65535})},
      {bftUnsignedInt32, Raw(UINT32_MAX)},      {bftFloat, Raw(-0.1)},
      {bftFloat, Raw(123456789012345.0)},       {bftSingle, Raw(0.75f)},
      {bftCurrency, Raw(-1234.5678)},           {bftDate, Raw(int32_t{1})},
      {bftDate, Raw(int32_t{3652059})},         {bftTime, Raw(int32_t{86399000})},
      {bftDateTime, Raw(TZYRTimeStamp{731649, 61502000})},
      {bftLogical, Raw(int16_t{-1})},           {bftExtended, Raw(DoubleToExtended(1e-300))},
  };
  for (const auto& [type, raw] : values)
    for (int via : {bftString, bftWideString, bftChar, bftMemo, bftFloat, bftSignedInt64}) {
      std::vector<uint8_t> mid, back;
      // If the first leg is refused there is nothing to bring back, so the pair is skipped.
      // Whether a conversion ought to exist is settled by MatrixEveryPair.
      if (ErrorOf(raw, type, via, &mid) != 0) continue;
      // An integer cannot hold the fraction of 0.75 or the time of day inside a DATETIME, so these
      // types are not expected to survive the trip through bftSignedInt64.
      const bool lossy = (type == bftFloat || type == bftSingle || type == bftCurrency ||
                          type == bftExtended || type == bftDateTime || type == bftTime) &&
                         via == bftSignedInt64;
      if (lossy) continue;
      ASSERT_EQ(ErrorOf(mid, via, type, &back), 0) << BaseTypeName(type) << " via " << BaseTypeName(via);
      EXPECT_EQ(back, raw) << BaseTypeName(type) << " via " << BaseTypeName(via);
    }
  // Any single-byte text, malformed UTF-8 included, survives the trip through wide text.
  const std::string odd = "a\xFF\xC3(\xE2\x82\xAC";
  EXPECT_EQ(NarrowText(WidenText(odd)), odd);
}

// Arbitrary bytes of any size, for every pair: a value or a cast error, never
// a read past the source (the sanitizers watch) or another kind of failure.
TEST(Convert, ArbitraryBytes) {
  // The seed is fixed and the standard defines this generator's output, so a failing round comes
  // up again on the next run.
  std::mt19937 rng(23);
  for (int round = 0; round < 40; ++round)
    for (int s = 0; s <= 25; ++s)
      for (int t = 0; t <= 25; ++t) {
        // Sizes run from 0 to 11, which leaves many sources shorter than their type needs, for
        // example 3 bytes for a 64-bit integer. Text usually arrives without a terminator.
        std::vector<uint8_t> v(rng() % 12);
        // About one byte in four is forced to be a digit, so that text sources sometimes parse and
        // reach the code behind the parser.
        for (uint8_t& b : v) b = static_cast<uint8_t>(rng() % 4 == 0 ? '0' + rng() % 10 : rng());
        const int err = ErrorOf(v, s, t);
        EXPECT_TRUE(err == 0 || err == 30051 || err == 30052) << s << " -> " << t << ": " << err;
      }
}

// The common type depends on the order of the arguments, so callers must not swap them. CURRENCY
// with a signed byte gives the byte type, while the reverse gives CURRENCY. Likewise a signed byte
// with an unsigned 16-bit type gives the unsigned type, but the reverse gives bftSignedInt32.
TEST(Convert, Promotion) {
  EXPECT_EQ(CommonBaseType(bftSignedInt32, bftString), bftString);
  EXPECT_EQ(CommonBaseType(bftDate, bftTime), bftDateTime);
  EXPECT_EQ(CommonBaseType(bftCurrency, bftSignedInt8), bftSignedInt8);
  EXPECT_EQ(CommonBaseType(bftSignedInt8, bftCurrency), bftCurrency);
  EXPECT_EQ(CommonBaseType(bftSignedInt8, bftUnsignedInt16), bftUnsignedInt16);
  EXPECT_EQ(CommonBaseType(bftUnsignedInt16, bftSignedInt8), bftSignedInt32);
  // Wide text wins over narrow text, and a memo is promoted to the string type rather than kept as
  // a memo.
  EXPECT_EQ(CommonBaseType(bftWideMemo, bftString), bftWideString);
  EXPECT_EQ(CommonBaseType(bftLogical, bftDate), bftUnknown);
  for (int t = 0; t <= 25; ++t) {
    // BLOB has no common type with anything. The loop includes BLOB itself, so two BLOBs have none
    // either.
    EXPECT_EQ(CommonBaseType(bftBLOB, t), bftUnknown);
    EXPECT_EQ(CommonBaseType(t, bftBLOB), bftUnknown);
    for (int u : {0, 23, 24}) EXPECT_EQ(CommonBaseType(t, u), bftUnknown);
  }
  // Every pair the matrix promotes converts both sides into the common type.
  for (int a = 1; a <= 22; ++a)
    for (int b = 1; b <= 22; ++b) {
      const int c = CommonBaseType(a, b);
      // 0 is bftUnknown: the pair has no common type, so there is nothing to convert.
      if (c == 0) continue;
      // A side that already has the common type needs no conversion; the other must be allowed by
      // the matrix. Otherwise promotion would pick a type that a later conversion refuses.
      EXPECT_TRUE(a == c || HasConversion(a, c)) << a << "," << b;
      EXPECT_TRUE(b == c || HasConversion(b, c)) << a << "," << b;
    }
  EXPECT_EQ(CommonAdvancedType(aftAutoInc, aftVarchar), aftVarchar);
  // Among integers the auto-increment type is kept, while next to text, as in the line above, it
  // gives way to the text type.
  EXPECT_EQ(CommonAdvancedType(aftAutoInc, aftInteger), aftAutoInc);
  EXPECT_EQ(CommonAdvancedType(aftDate, aftTime), aftDateTime);
  EXPECT_EQ(CommonAdvancedType(aftBLOB, aftInteger), aftUnknown);
}

}  // namespace
}  // namespace kv::engine
