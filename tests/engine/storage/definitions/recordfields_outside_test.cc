// Typed values at their extremes written into every field type of a record
// and read back: each write either stores a value that stays inside its
// field (neighbours untouched, strings terminated and never cut inside a
// UTF-8 sequence or past the field) or is refused with an engine error.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/definitions/ZYRRecordFields.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "tests/support/NativeError.h"

namespace kv::engine {
namespace {

constexpr int32_t kDeclaredSize = 5;  // declared size of the sized types

// Whether Text is a whole sequence of UTF-8 characters.
bool WholeUTF8(const std::string& Text) {
  // The step is the length taken from the lead byte, so a text passes only if its last character
  // ends exactly at the end of the string. The empty string passes.
  for (size_t i = 0; i < Text.size();) {
    const uint8_t b = uint8_t(Text[i]);
    // The length comes from the top bits of the lead byte: 0xC3 >> 5 is 6, so 2; 0xE2 >> 4 is 14,
    // so 3; 0xF0 >> 3 is 30, so 4. A continuation byte such as 0xA9 matches none of them and gives
    // 0.
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // Zero has to be refused here because the loop would never advance on it. The length test
    // comes before the inner loop, which reads up to Text[i + n - 1]. A text cut after 0xE2 0x82
    // fails here, since 3 bytes are needed and 2 are left.
    if (n == 0 || i + n > Text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(Text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(RecordFieldsOutside, ExtremeValuesStayInsideTheirFieldOrAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Each entry fills a variant just before it is written, so a setter that throws counts as a
  // refusal of that value. The lambdas capturing by reference use nan and inf, which live until
  // the test ends.
  const std::vector<std::pair<std::string, std::function<void(TZYRVariant&)>>> values = {
      {"NaN", [&](TZYRVariant& v) { v.SetAsDouble(nan); }},
      {"+inf", [&](TZYRVariant& v) { v.SetAsDouble(inf); }},
      {"-inf", [&](TZYRVariant& v) { v.SetAsDouble(-inf); }},
      {"float NaN", [&](TZYRVariant& v) { v.SetAsSingle(std::numeric_limits<float>::quiet_NaN()); }},
      {"largest double", [](TZYRVariant& v) { v.SetAsDouble(std::numeric_limits<double>::max()); }},
      {"smallest denormal", [](TZYRVariant& v) { v.SetAsDouble(std::numeric_limits<double>::denorm_min()); }},
      {"INT64_MIN", [](TZYRVariant& v) { v.SetAsLargeInt(std::numeric_limits<int64_t>::min()); }},
      {"INT64_MAX", [](TZYRVariant& v) { v.SetAsLargeInt(std::numeric_limits<int64_t>::max()); }},
      {"INT32_MIN", [](TZYRVariant& v) { v.SetAsInteger(std::numeric_limits<int32_t>::min()); }},
      {"UINT32_MAX", [](TZYRVariant& v) { v.SetAsCardinal(std::numeric_limits<uint32_t>::max()); }},
      {"currency NaN", [&](TZYRVariant& v) { v.SetAsCurrency(nan); }},
      {"day INT32_MIN", [](TZYRVariant& v) { v.SetAsDayNumber(std::numeric_limits<int32_t>::min()); }},
      {"day INT32_MAX", [](TZYRVariant& v) { v.SetAsDayNumber(std::numeric_limits<int32_t>::max()); }},
      {"ms INT32_MAX", [](TZYRVariant& v) { v.SetAsMilliseconds(std::numeric_limits<int32_t>::max()); }},
      {"ms -1", [](TZYRVariant& v) { v.SetAsMilliseconds(-1); }},
      {"stamp extremes", [](TZYRVariant& v) { v.SetAsTimeStamp({std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}); }},
      {"datetime NaN", [&](TZYRVariant& v) { v.SetAsDateTime(nan); }},
      {"datetime 1e300", [](TZYRVariant& v) { v.SetAsDateTime(1e300); }},
      {"text of the field's size", [](TZYRVariant& v) { v.SetAsString("abcde"); }},
      {"text one byte over", [](TZYRVariant& v) { v.SetAsString("abcdef"); }},
      {"two-byte character at the cut", [](TZYRVariant& v) { v.SetAsString("abcd\xC3\xA9"); }},
      {"three-byte character at the cut", [](TZYRVariant& v) { v.SetAsString("abc\xE2\x82\xAC"); }},
      {"four-byte character at the cut", [](TZYRVariant& v) { v.SetAsString("ab\xF0\x9F\x93\x85"); }},
      {"long text", [](TZYRVariant& v) { v.SetAsString(std::string(100000, 'x')); }},
      {"empty text", [](TZYRVariant& v) { v.SetAsString(""); }},
      {"number text", [](TZYRVariant& v) { v.SetAsString("-9223372036854775809"); }},
      {"date text", [](TZYRVariant& v) { v.SetAsString("31/12/9999"); }},
      {"wide text over", [](TZYRVariant& v) { v.SetAsWideString(u"abcd\U0001F4C5"); }},
      {"true", [](TZYRVariant& v) { v.SetAsBoolean(true); }},
  };
  // What a single-byte string field of size 5 keeps of each text.
  const std::map<std::string, std::string> kept = {
      {"text of the field's size", "abcde"},   {"text one byte over", "abcde"},
      {"two-byte character at the cut", "abcd"}, {"three-byte character at the cut", "abc"},
      {"four-byte character at the cut", "ab"},  {"long text", "xxxxx"},
      {"empty text", "<null>"}};
  TZYRFieldDefs defs;
  for (int a = aftChar; a <= aftWideMemo; ++a) {
    if (IsBLOBAdvancedType(a)) continue;  // the caller refuses BLOB fields
    TZYRFieldDef* f = defs.AddFieldDef();
    f->SetName("f" + std::to_string(a));
    // Leaving out the BLOB types makes a field's index differ from its type number, so the loops
    // below ask the definition for its type rather than working it out from i.
    const int b = AdvancedTypeToBaseType(a);
    f->SetFieldType(a, IsStringType(b) || b == bftBytes || b == bftVarBytes ? kDeclaredSize : 0);
  }
  // The offsets, the bitmap size and the record size read below come from this call, so it must
  // follow the last SetFieldType.
  defs.CalcRecordLayout();
  const int32_t size = defs.GetMemoryRecordSize();
  for (const auto& [what, set] : values) {
    // Every value meets every field with a fresh variant and a fresh record, so one failure cannot
    // carry over into the next pair.
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TZYRFieldDef& f = *defs.GetItem(i);
      SCOPED_TRACE(what + " into " + AdvancedTypeName(f.GetAdvancedType()));
      TZYRVariant value;
      // The record alone in an exact-size allocation, filled with a
      // pattern, so any byte written outside the field shows.
      std::vector<uint8_t> pattern(size_t(size), 0xA5);
      auto record = std::make_unique<uint8_t[]>(size_t(size));
      // The pattern also fills the null bitmap. 0xA5 is 10100101 in binary, so some neighbours
      // start as NULL and others do not, and a wrong change of a null bit shows in either
      // direction.
      std::memcpy(record.get(), pattern.data(), pattern.size());
      // Refusals are engine errors or the run-time failures of conversions.
      bool refused = true;
      // The flag starts as true and is only assigned when the write call returns normally. An
      // exception from the setter or the conversion therefore leaves it true, and the three empty
      // handlers need no code.
      try {
        set(value);
        refused = kv::test::NativeErrorOf([&] { SetRecordFieldValue(i, defs, value, record.get()); }) != 0;
      } catch (const ERangeError&) {
      } catch (const EIntOverflow&) {
      } catch (const EConvertError&) {
      } catch (const std::exception& e) {
        // An exception of another kind fails the test without ending it. The flag is still true,
        // so the neighbour checks below run for this pair as well.
        ADD_FAILURE() << "not an engine error: " << e.what();
      }
      const int32_t from = f.GetMemoryOffset(), to = from + f.GetMemoryDataSize();
      // These checks also run after a refusal: a refused write may not have touched its neighbours
      // either. The scan starts behind the null bitmap, whose bits are compared one by one in the
      // next loop because the field's own bit may change.
      for (int32_t k = defs.GetNullBitmapSize(); k < size; ++k) {
        // The end is exclusive: a field at offset 10 with 6 bytes owns bytes 10 to 15, and byte 16
        // must still hold the pattern.
        if (k < from || k >= to) {
          ASSERT_EQ(record[size_t(k)], pattern[size_t(k)]) << "byte " << k << " outside the field";
        }
      }
      for (int32_t k = 0; k < defs.GetCount(); ++k) {
        if (k != i) {
          ASSERT_EQ(IsRecordFieldNull(k, record.get()), IsRecordFieldNull(k, pattern.data())) << "null bit " << k;
        }
      }
      // Nothing is expected of the field's own content after a refusal, so the read back is for
      // stored values only.
      if (refused) continue;
      if (IsStringType(f.GetBaseType()) && !IsWideAdvancedType(f.GetAdvancedType())) {
        // The buffer has one byte more than the field occupies, and its 0xEE filling is not zero,
        // so the text can end only where the read put a terminator.
        std::vector<char> out(size_t(f.GetMemoryDataSize()) + 1, '\xEE');
        const std::string text = GetRecordFieldData(i, defs, out.data(), record.get()) ? out.data() : "<null>";
        // The size limit counts bytes, not characters.
        EXPECT_TRUE(text == "<null>" || text.size() <= size_t(kDeclaredSize)) << text;
        EXPECT_TRUE(WholeUTF8(text)) << text;
        // Only the texts listed in the map have an exact result; numbers, dates and the rest are
        // held to the length and UTF-8 checks alone. For "abcd" plus a two-byte character, five
        // bytes would end in a lone 0xC3, so "abcd" is kept.
        if (auto k = kept.find(what); k != kept.end()) {
          EXPECT_EQ(text, k->second);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kv::engine
