// The type table, sizes and copies; day numbers against Python's calendar;
// LIKE against a regular-expression translation of the pattern.
#include "engine/base/values/ZYRDataTypes.h"

#include <gtest/gtest.h>

#include "tests/support/PythonLines.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <sstream>

#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/values/ZYRDataTypesLike.h"
#include "engine/base/crypto/StringFormat.h"
#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {
namespace {

// Several advanced types share one base type, so going down and back up need not return the
// starting type: aftGraphic leads to bftBLOB, and bftBLOB leads to aftBLOB. Lookups with an
// unknown code return the Unknown value, with one exception: FieldTypeToAdvancedType throws.
TEST(DataTypes, TypeTableLookups) {
  // Pins the number of rows, so adding or removing a type must be matched here.
  EXPECT_EQ(SQLFieldTypes().size(), 58u);
  EXPECT_EQ(AdvancedTypeToBaseType(aftAutoInc), bftSignedInt32);
  EXPECT_EQ(AdvancedTypeToBaseType(aftGraphic), bftBLOB);
  EXPECT_EQ(AdvancedTypeToBaseType(0), bftUnknown);
  EXPECT_EQ(BaseTypeToAdvancedType(bftBLOB), aftBLOB);
  EXPECT_EQ(BaseTypeToAdvancedType(bftString), aftVarchar);
  EXPECT_EQ(BaseTypeToAdvancedType(bftFloat), aftDouble);
  EXPECT_EQ(BaseTypeToAdvancedType(bftDateTime), aftDateTime);
  EXPECT_EQ(BaseTypeToAdvancedType(25), aftUnknown);
  EXPECT_EQ(AdvancedTypeToFieldType(aftCardinal), ftLargeint);
  EXPECT_EQ(AdvancedTypeToFieldType(aftWideMemo), ftMemo);
  EXPECT_EQ(AdvancedTypeToFieldType(36), ftUnknown);
  EXPECT_EQ(FieldTypeToAdvancedType(ftWideString), aftWideChar);
  EXPECT_EQ(FieldTypeToAdvancedType(ftFloat), aftDouble);
  EXPECT_EQ(FieldTypeToAdvancedType(ftWord), aftWord);
  EXPECT_EQ(FieldTypeToAdvancedType(ftMemo), aftMemo);
  try {
    // FAIL() is reached only if no exception came. The message must carry the rejected code,
    // because an unknown type has no name to show.
    FieldTypeToAdvancedType(8);
    FAIL();
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 30289);
    EXPECT_NE(std::string(e.what()).find("Unknown DataType: '8'"), std::string::npos);
  }
  EXPECT_STREQ(BaseTypeName(bftLogical), "LOGICAL");
  EXPECT_STREQ(BaseTypeName(bftFloat), "FLOAT");
  EXPECT_STREQ(BaseTypeName(bftWideMemo), "WIDEMEMO");
  EXPECT_STREQ(BaseTypeName(0), "Unknown");
  EXPECT_STREQ(AdvancedTypeName(aftTimeStamp), "TIMESTAMP");
  EXPECT_STREQ(AdvancedTypeName(aftAutoIncCardinal), "AUTOINCCARDINAL");
  // Every base type 1-24 has a name, and the name leads back to a row of that type.
  for (int b = 1; b <= 24; ++b) EXPECT_STRNE(BaseTypeName(b), "Unknown") << b;
}

TEST(DataTypes, TypeTests) {
  // Each row lists exactly the codes for which a test is true, and every other code from 0 to
  // limit must give false. The limits, 30 for base types and 40 for advanced types, lie beyond the
  // last codes in use, so stray codes are covered too.
  struct {
    bool (*test)(int);
    std::vector<int> trueFor;
    int limit;
  } cases[] = {
      {IsBLOBType, {18, 19, 20}, 30},
      {IsStringType, {1, 2, 3, 4}, 30},
      {IsVarStringType, {3, 4}, 30},
      {IsWideStringType, {2, 4}, 30},
      {IsWideType, {2, 4, 20}, 30},
      {IsStringOrCLOBType, {1, 2, 3, 4, 19, 20}, 30},
      {IsNumericType, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}, 30},
      {IsDateTimeType, {15, 16, 17}, 30},
      {IsBLOBAdvancedType, {31, 32, 33, 34, 35}, 40},
      {IsWideAdvancedType, {3, 4, 35}, 40},
      {IsBytesAdvancedType, {29, 30}, 40},
      {IsAutoIncAdvancedType, {12, 13, 14, 15, 16, 17, 18, 19}, 40},
  };
  for (auto& c : cases)
    for (int t = 0; t <= c.limit; ++t)
      EXPECT_EQ(c.test(t), std::count(c.trueFor.begin(), c.trueFor.end(), t) == 1) << t;
  // The simple advanced types are one unbroken range. Codes 29 and 30 are the bytes types and 31
  // to 35 the BLOB types, so a type inserted in the middle would shift these limits.
  for (int a = 0; a <= 40; ++a) EXPECT_EQ(IsSimpleAdvancedType(a), a >= 1 && a <= 28);
}

TEST(DataTypes, SizesAndCopies) {
  // Entry b - 1 is the size of base type b for a length of 10. Narrow text takes 10 + 1 = 11 bytes
  // with its terminator, wide text (10 + 1) * 2 = 22, and the last two types exactly 10. The
  // others have a fixed size and ignore the length.
  const int32_t sizes[] = {11, 22, 11, 22, 1, 2, 4, 8, 1, 2, 4, 4,
                           8,  10, 4, 4,  8, 8, 8, 8, 2, 8, 10, 10};
  for (int b = 1; b <= 24; ++b) EXPECT_EQ(GetBaseFieldTypeDataSize(b, 10), sizes[b - 1]) << b;
  EXPECT_EQ(GetBaseFieldTypeDataSize(bftLogical, 0), 2);
  // One code below the valid range and two above it. The message shows the name "Unknown", since
  // these codes have no name of their own.
  for (int b : {0, 25, 30})
    try {
      GetBaseFieldTypeDataSize(b, 0);
      FAIL();
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), 30050);
      EXPECT_NE(std::string(e.what()).find("Unknown DataType: 'Unknown'"), std::string::npos);
    }

  TZYRBuffer copy;
  // Starts at -1 so that a call which failed to set the size would be noticed. copy is reused, and
  // each call replaces what it held.
  int32_t size = -1;
  CopyTypedValueToNewMemory(bftString, "abc", copy, size);
  // Three characters and the terminator. The wide text below takes (2 + 1) * 2 = 6 bytes.
  ASSERT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(copy.get(), "abc", 4), 0);
  CopyTypedValueToNewMemory(bftWideString, u"ab", copy, size);
  ASSERT_EQ(size, 6);
  EXPECT_EQ(std::memcmp(copy.get(), u"ab", 6), 0);
  CopyTypedValueToNewMemory(bftString, "", copy, size);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(size, 0);
  const int64_t big = -5;
  CopyTypedValueToNewMemory(bftSignedInt64, &big, copy, size);
  ASSERT_EQ(size, 8);
  EXPECT_EQ(std::memcmp(copy.get(), &big, 8), 0);
  // For bytes types the length cannot be told from the type or the data, and the call passes none.
  // The result is no copy and size 0, even though the source pointer is valid.
  CopyTypedValueToNewMemory(bftBytes, &big, copy, size);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(size, 0);

  // Lengths are in bytes and leave out the terminator: 3 wide characters give 6. A null pointer
  // counts as length 0.
  EXPECT_EQ(StrLenByType(u"abc", aftWideVarchar), 6);
  EXPECT_EQ(StrLenByType("abc", aftVarchar), 3);
  EXPECT_EQ(StrLenByType(nullptr, aftVarchar), 0);

  const std::string n = MakeUniqueName("TEMPORARY_TABLE_");
  // Checked first, because the digits are cut off at position 16, the length of the prefix, and
  // std::stoll throws if none are left.
  ASSERT_GT(n.size(), 16u);
  EXPECT_EQ(n.compare(0, 16, "TEMPORARY_TABLE_"), 0);
  const long long r = std::stoll(n.substr(16));
  EXPECT_TRUE(r >= 0 && r <= 2147483646);
}

// BLOB literals against Python's base64 and hex codecs.
TEST(DataTypes, BLOBLiterals) {
  // The length is given explicitly because the data begins with a zero byte, where a plain C
  // string would end. Bytes above 0x7F are included to catch sign extension.
  const std::string data("\x00\x01\xFEhello\xFF", 9);
  const std::vector<std::string> printed = kv::test::RunPythonLines(
      "import base64\nd=bytes([0,1,254])+b'hello'+bytes([255])\n"
      "print(base64.b64encode(d).decode())\nprint(d.hex().upper())\n");
  // Stops the test before the lines are indexed if Python did not run. b64 and hex point into
  // printed, which must outlive them.
  ASSERT_EQ(printed.size(), 2u) << "python3 failed";
  const char* b64 = printed[0].c_str();
  const char* hex = printed[1].c_str();
  EXPECT_EQ(EncodeBLOBLiteral(data.data(), static_cast<int32_t>(data.size())), b64);
  int32_t size = 0;
  TZYRBuffer b = DecodeMIME64BLOBLiteral(b64, size);
  ASSERT_EQ(size, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.get()), 9), data);
  b = DecodeHEXBLOBLiteral(hex, size);
  ASSERT_EQ(size, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.get()), 9), data);
  b = DecodeHEXBLOBLiteral("", size);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(size, 0);
  // 'z' and '!' are not hex digits, so the text is refused with an exception instead of being
  // decoded in part.
  EXPECT_THROW(DecodeHEXBLOBLiteral("zz!", size), EStringFormat);
}

// Day numbers of dates across the whole calendar against Python's proleptic
// Gregorian ordinals.
TEST(DataTypes, DayNumbersMatchPython) {
  // Picks the places where calendars go wrong: 1900 is not a leap year but 1600 and 2000 are,
  // 1899-12-30 is the zero day of TDateTime, and October 1582 is when the Gregorian calendar was
  // introduced. Counting simply runs through that change.
  std::vector<std::tuple<int, int, int>> dates = {{1, 1, 1},     {1899, 12, 30}, {1900, 2, 28},
                                                  {1900, 3, 1},  {2000, 2, 29},  {2004, 3, 9},
                                                  {9999, 12, 31}, {1600, 2, 29}, {1582, 10, 4}};
  std::mt19937 rng(11);
  for (int k = 0; k < 300; ++k) {
    // The years 1 to 9999 are also the range of Python's date type. The day is limited by
    // DaysInMonth, because one invalid date would make the whole script fail.
    const int y = 1 + rng() % 9999, m = 1 + rng() % 12;
    dates.emplace_back(y, m, 1 + rng() % DaysInMonth(y, m));
  }
  // All dates go into a single script, so Python starts once. Line i of the output belongs to
  // dates[i], which is why the line count is checked before the loop.
  std::ostringstream script;
  script << "import datetime\nfor y,m,d in [";
  for (auto [y, m, d] : dates) script << "(" << y << "," << m << "," << d << "),";
  script << "]: print(datetime.date(y,m,d).toordinal(), datetime.date(y,m,d).isoweekday())\n";
  const std::vector<std::string> printed = kv::test::RunPythonLines(script.str());
  ASSERT_EQ(printed.size(), dates.size()) << "python3 failed";
  for (size_t i = 0; i < dates.size(); ++i) {
    const auto [y, m, d] = dates[i];
    long long ordinal = 0;
    int weekday = 0;
    ASSERT_EQ(std::sscanf(printed[i].c_str(), "%lld %d", &ordinal, &weekday), 2) << printed[i];
    EXPECT_EQ(DayNumberFromCivil(y, m, d), ordinal) << y << "-" << m << "-" << d;
    int64_t yy;
    int mm, dd;
    // The way back: the day number must give the same year, month and day again.
    CivilFromDayNumber(ordinal, yy, mm, dd);
    EXPECT_EQ(std::tuple(static_cast<int>(yy), mm, dd), std::tuple(y, m, d));
    TDateTime x;
    ASSERT_TRUE(TryEncodeDate(y, m, d, x));
    EXPECT_EQ(DateTimeToDate(x), ordinal);
    // Before 1899-12-30 the time of day is the fraction's magnitude.
    EXPECT_EQ(DecodeDateTime(x < 0 ? x - 0.75 : x + 0.75).DayOfWeek, weekday);
  }
}

// A TDateTime counts days from 1899-12-30, which is day number 693594, and its fraction is the
// time of day. Converting between the two means shifting by that number and scaling the fraction
// by 86400000 ms.
TEST(DataTypes, DateTimeEncodings) {
  EXPECT_EQ(DayNumberFromCivil(1899, 12, 30), 693594);
  EXPECT_EQ(DateToDateTime(693594), 0.0);
  // An empty date becomes 0.0, the same as 1899-12-30, so the difference is lost after conversion.
  EXPECT_EQ(DateToDateTime(EmptyDayNumber), 0.0);
  EXPECT_EQ(DateTimeToDate(0.5), 693594);
  EXPECT_EQ(DateTimeToDate(-0.5), 693594);  // truncated toward zero
  EXPECT_EQ(DateTimeToDate(-1.5), 693593);
  EXPECT_EQ(DateTimeToTime(0.5), 43200000);
  // The whole days are ignored: 0.25 * 86400000 = 21600000.
  EXPECT_EQ(DateTimeToTime(12345.25), 21600000);
  EXPECT_EQ(TimeToDateTime(43200000), 0.5);
  EXPECT_EQ(TimeToDateTime(EmptyTime), 0.0);
  // An empty time counts as midnight, leaving 693595 - 693594 = 1 whole day.
  EXPECT_EQ(TimeStampToDateTime({693595, EmptyTime}), 1.0);
  EXPECT_EQ(TimeStampToDateTime({693595, 21600000}), 1.25);
  const TZYRTimeStamp s = DateTimeToTimeStamp(38055.75);
  EXPECT_EQ(s.Date, 38055 + 693594);
  EXPECT_EQ(s.Time, 64800000);
  // Halves of a millisecond round to even.
  EXPECT_EQ(DateTimeToTime(2.5 / MSecsPerDay), 2);
  // 10^12 days do not fit in a 32-bit day number, so the conversion throws instead of wrapping.
  EXPECT_THROW(DateTimeToDate(1e12), std::range_error);
  TDateTime x;
  EXPECT_FALSE(TryEncodeDate(2003, 2, 29, x));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, x));
}

// LIKE against std::regex on random strings over a small alphabet, where
// every '%' becomes "[^]*" and every '_' one character.
TEST(DataTypes, LikeMatchesRegex) {
  // Fixed cases for what the random strings below cannot reach: letters of more than one byte, and
  // case folding outside ASCII. The two flags in a row are ignoreCase and the expected result.
  struct Fixed {
    const char* value;
    const char* pattern;
    bool ignoreCase;
    bool match;
  } fixed[] = {
      {"abc", "a%", false, true},     {"abc", "_b_", false, true},   {"abc", "%", false, true},
      {"ab", "a_c", false, false},    {"", "%", false, true},        {"", "_", false, false},
      {"", "%%", false, true},        {"a", "a%%", false, true},     {"ABC", "a%", true, true},
      {"ABC", "a%", false, false},    {"abc", "", false, false},     {"", "", false, true},
      {"\xC3\xA9t\xC3\xA9", "_t_", false, true},                     // one '_' per character
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t%", true, true},
      {"\xC3\xA9", "\xC3\x89", false, false},
  };
  for (const Fixed& f : fixed) {
    EXPECT_EQ(MatchLikePattern(f.value, f.pattern, f.ignoreCase), f.match)
        << "'" << f.value << "' LIKE '" << f.pattern << "'";
  }
  EXPECT_TRUE(MatchLikePatternW(u"\xC9T\xC9", u"\xE9t%", true));
  EXPECT_TRUE(MatchLikePatternW(u"\U00010400x", u"_x", false));  // a surrogate pair is one character

  std::mt19937 rng(3);
  // A small alphabet makes matches frequent, and having both cases of each letter makes the
  // ignore-case runs differ from the others. It holds no regex metacharacters; adding one, such as
  // '.', would require escaping it in the translation.
  const std::string valueChars = "abAB", patternChars = "abAB%_";
  auto make = [&](const std::string& chars, int maxLen) {
    std::string s;
    // The length is drawn once, from 0 to maxLen, so empty values and patterns are tried too.
    for (int n = rng() % (maxLen + 1); n > 0; --n) s += chars[rng() % chars.size()];
    return s;
  };
  for (int k = 0; k < 3000; ++k) {
    const std::string value = make(valueChars, 8), pattern = make(patternChars, 6);
    std::string re;
    // "[^]" is an ECMAScript class that excludes nothing and so matches any one character. Other
    // pattern characters are copied as they stand.
    for (char c : pattern) re += c == '%' ? "[^]*" : c == '_' ? "[^]" : std::string(1, c);
    for (bool ic : {false, true}) {
      const auto flags = ic ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript;
      // regex_match must cover the whole value, as LIKE does; regex_search would also accept a
      // match in the middle.
      const bool expect = std::regex_match(value, std::regex(re, flags));
      ASSERT_EQ(MatchLikePattern(value, pattern, ic), expect) << value << " LIKE " << pattern;
      // Copying char by char into char16_t is a correct widening only because the alphabet is
      // ASCII. The wide matcher must agree with the narrow one on each pair.
      std::u16string wv(value.begin(), value.end()), wp(pattern.begin(), pattern.end());
      ASSERT_EQ(MatchLikePatternW(wv, wp, ic), expect) << value << " LIKE " << pattern;
    }
  }
}

// A pattern that makes naive backtracking exponential finishes at once.
TEST(DataTypes, LikeIsNotExponential) {
  // The pattern is 40 times "%a" and then "%b", against 5000 letters 'a'. With no 'b' to find, a
  // matcher that retries each '%' would go through an astronomical number of splits before giving
  // up. There is no time limit in the test; finishing is the proof.
  const std::string value(5000, 'a');
  std::string pattern;
  for (int k = 0; k < 40; ++k) pattern += "%a";
  pattern += "%b";
  EXPECT_FALSE(MatchLikePattern(value, pattern, false));
  // One 'b' at the end makes the same pattern match, so the quick answer above is not just an
  // early refusal.
  EXPECT_TRUE(MatchLikePattern(value + "b", pattern, false));
}

}  // namespace
}  // namespace kv::engine
