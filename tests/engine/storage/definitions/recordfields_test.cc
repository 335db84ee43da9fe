// Field values in and out of memory records: every field type side by side
// in one record (a value must land at its own offset and nowhere else),
// NULL and the empty string, strings cut to their field, and bad numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/definitions/ZYRRecordFields.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "tests/support/NativeError.h"

namespace kv::engine {
namespace {

using test::NativeErrorOf;

constexpr int32_t kSize = 5;  // declared size of the sized types

// One field of every advanced type, in type order.
std::unique_ptr<TZYRFieldDefs> AllTypes() {
  auto owned = std::make_unique<TZYRFieldDefs>();
  TZYRFieldDefs& defs = *owned;
  // BLOB types are included here, so the fields follow the type numbers without a gap and a test
  // can find a field by its type.
  for (int a = aftChar; a <= aftWideMemo; ++a) {
    TZYRFieldDef* f = defs.AddFieldDef();
    f->SetName("f" + std::to_string(a));
    const int b = AdvancedTypeToBaseType(a);
    f->SetFieldType(a, IsStringType(b) || b == bftBytes || b == bftVarBytes ? kSize : 0);
  }
  // Offsets and sizes are valid only after this call, and NewRecord depends on them.
  defs.CalcRecordLayout();
  return owned;
}

// A record in an engine block of exactly the record's size, so that a read
// or write past it is caught.
TZYRMemoryBlock NewRecord(const TZYRFieldDefs& Defs) {
  TZYRMemoryBlock r(Defs.GetMemoryRecordSize(), true);
  // A set bit means NULL, so each field starts as NULL and a test that finds a value knows that a
  // write cleared the bit.
  std::memset(r.Data(), 0xFF, static_cast<size_t>(Defs.GetNullBitmapSize()));
  return r;
}

// A distinct byte pattern per field for the fixed-size types.
std::vector<uint8_t> Pattern(const TZYRFieldDef& F, int Seed) {
  std::vector<uint8_t> v(static_cast<size_t>(F.GetMemoryDataSize()));
  // Seed 2 gives 0x21, 0x22, 0x23 and so on. The cast keeps the low eight bits, so seed 20 starts
  // at 321 - 256 = 65, which is 0x41.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(Seed * 16 + i + 1);
  return v;
}

// The zero-terminated UTF-16 text at a possibly unaligned address.
std::u16string WideAt(const uint8_t* P) {
  std::u16string s;
  // Copying each unit with memcpy avoids reading a char16_t through a misaligned pointer. The
  // comma expression copies first and tests second, so the zero unit ends the loop and is not
  // appended. The text must have such a unit, as there is no other limit.
  for (char16_t c; std::memcpy(&c, P, 2), c != 0; P += 2) s += c;
  return s;
}

// All fields are written before the first one is read, so a write that runs into a neighbour,
// before or after it, is found by the second loop.
TEST(RecordFields, EveryTypeKeepsItsValueBesideTheOthers) {
  const auto all = AllTypes();
  const TZYRFieldDefs& defs = *all;
  TZYRMemoryBlock record = NewRecord(defs);
  const std::u16string wide = u"w\u00e9";  // fits the wide fields of size 5
  std::vector<std::vector<uint8_t>> written(size_t(defs.GetCount()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRFieldDef& f = *defs.GetItem(i);
    if (IsWideAdvancedType(f.GetAdvancedType()) && IsStringType(f.GetBaseType())) {
      // A wide field takes the address of a pointer to the text, whereas the other string fields
      // take the text pointer itself.
      const char16_t* p = wide.c_str();
      SetRecordFieldData(i, defs, &p, record.Data());
    } else if (IsStringType(f.GetBaseType())) {
      const std::string text = "s" + std::to_string(i);
      SetRecordFieldData(i, defs, text.c_str(), record.Data());
    } else {
      // The bytes are kept in written because the second loop compares against them. BLOB fields
      // pass through here too, but their bytes are not compared.
      written[size_t(i)] = Pattern(f, i);
      SetRecordFieldData(i, defs, written[size_t(i)].data(), record.Data());
    }
  }
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRFieldDef& f = *defs.GetItem(i);
    SCOPED_TRACE(AdvancedTypeName(f.GetAdvancedType()));
    EXPECT_FALSE(IsRecordFieldNull(i, record.Data()));
    // 0xEE marks bytes that the read left alone, which is how the checks below see where a copy
    // stopped.
    std::vector<uint8_t> dest(64, 0xEE);
    ASSERT_TRUE(GetRecordFieldData(i, defs, dest.data(), record.Data()));
    if (IsBLOBAdvancedType(f.GetAdvancedType())) {
      EXPECT_EQ(dest, std::vector<uint8_t>(64, 0xEE)) << "a BLOB field copies nothing";
    } else if (IsWideAdvancedType(f.GetAdvancedType())) {
      const uint8_t* p = nullptr;
      ASSERT_TRUE(GetRecordFieldData(i, defs, &p, record.Data()));
      // A wide read hands out an address inside the record instead of a copy, so the pointer is
      // good only as long as the record's block.
      EXPECT_EQ(p, record.Data() + f.GetMemoryOffset());
      EXPECT_EQ(WideAt(p), wide);
    } else if (IsStringType(f.GetBaseType())) {
      const std::string text = "s" + std::to_string(i);
      EXPECT_STREQ(reinterpret_cast<const char*>(dest.data()), text.c_str());
      // For "s12" the terminator is at index 3, so index 4 must still be 0xEE.
      EXPECT_EQ(dest[text.size() + 1], 0xEE) << "only the text and its terminator are copied";
    } else {
      const std::vector<uint8_t>& v = written[size_t(i)];
      EXPECT_TRUE(std::equal(v.begin(), v.end(), dest.begin()));
      EXPECT_EQ(dest[v.size()], 0xEE);
    }
    EXPECT_TRUE(GetRecordFieldData(i, defs, nullptr, record.Data())) << "no destination: the answer only";
  }

  // Every value moves into another record through the two routines, wide
  // texts by their (odd) addresses inside the first record.
  TZYRMemoryBlock copy = NewRecord(defs);
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRFieldDef& f = *defs.GetItem(i);
    // A BLOB read copies nothing, so there would be no value to pass on.
    if (IsBLOBAdvancedType(f.GetAdvancedType())) continue;
    std::vector<uint8_t> value(64);
    const bool wide = IsWideAdvancedType(f.GetAdvancedType());
    const uint8_t* address = nullptr;
    // The same variable serves both calls: the read stores the text's address in it, and the write
    // takes the address of that pointer as its source.
    ASSERT_TRUE(GetRecordFieldData(i, defs, wide ? static_cast<void*>(&address) : value.data(), record.Data()));
    SetRecordFieldData(i, defs, wide ? static_cast<const void*>(&address) : value.data(), copy.Data());
    // The whole field is compared, including the bytes behind a string's terminator.
    EXPECT_EQ(std::memcmp(copy.Data() + f.GetMemoryOffset(), record.Data() + f.GetMemoryOffset(),
                          size_t(f.GetMemoryDataSize())),
              0)
        << AdvancedTypeName(f.GetAdvancedType());
  }
}

TEST(RecordFields, NullAndEmptyStrings) {
  const auto all = AllTypes();
  const TZYRFieldDefs& defs = *all;
  TZYRMemoryBlock record = NewRecord(defs);
  // AllTypes adds the fields in type order, so the index is the type number less one as long as
  // aftChar is 1.
  const int32_t str = aftVarchar - 1, wstr = aftWideVarchar - 1, integer = aftInteger - 1;
  const int32_t v = 42;
  SetRecordFieldData(integer, defs, &v, record.Data());
  SetRecordFieldData(str, defs, "abc", record.Data());
  int32_t out = 0;
  ASSERT_TRUE(GetRecordFieldData(integer, defs, &out, record.Data()));
  EXPECT_EQ(out, 42);

  // A null source pointer makes the field NULL.
  SetRecordFieldData(integer, defs, nullptr, record.Data());
  // The 7 differs from the 42 stored before, so a read that copied the old value anyway would be
  // noticed.
  out = 7;
  EXPECT_FALSE(GetRecordFieldData(integer, defs, &out, record.Data()));
  EXPECT_EQ(out, 7) << "a NULL field copies nothing";

  // The field holds "abc" at this point, so the empty string has to turn a present value into
  // NULL.
  SetRecordFieldData(str, defs, "", record.Data());
  EXPECT_FALSE(GetRecordFieldData(str, defs, nullptr, record.Data())) << "an empty string is kept as NULL";
  const char16_t* empty = u"";
  SetRecordFieldData(wstr, defs, &empty, record.Data());
  EXPECT_FALSE(GetRecordFieldData(wstr, defs, nullptr, record.Data()));
  SetRecordFieldData(str, defs, "x", record.Data());
  EXPECT_TRUE(GetRecordFieldData(str, defs, nullptr, record.Data())) << "a value clears the null bit";
}

TEST(RecordFields, LongStringsAreCutToTheFieldAtACharacterBoundary) {
  struct Case {
    int Type;
    int32_t Size;
    std::u16string Wide;  // for the wide types
    std::string Text;     // for the others
    std::string Expect;   // UTF-8 of what is kept
  };
  // Sizes count bytes for the narrow types and UTF-16 units for the wide ones. In the fourth case
  // the first euro sign ends at byte 4 and the second would need bytes 5 to 7, so four bytes stay.
  // In the last case two units would keep half of the surrogate pair, so only "a" stays.
  const Case cases[] = {
      {aftVarchar, 5, {}, "abcdefgh", "abcde"},
      {aftChar, 5, {}, "abcde", "abcde"},
      {aftVarchar, 5, {}, "abcd\xc3\xa9", "abcd"},            // a two-byte character does not fit whole
      {aftVarchar, 5, {}, "a\xe2\x82\xac\xe2\x82\xac", "a\xe2\x82\xac"},
      {aftWideVarchar, 3, u"abcd", {}, "abc"},
      {aftWideChar, 2, u"a\U0001F600", {}, "a"},               // a surrogate pair is not split
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expect);
    TZYRFieldDefs defs;
    defs.AddFieldDef()->SetFieldType(c.Type, c.Size);
    defs.CalcRecordLayout();
    TZYRMemoryBlock record = NewRecord(defs);
    if (IsWideAdvancedType(c.Type)) {
      const char16_t* p = c.Wide.c_str();
      SetRecordFieldData(0, defs, &p, record.Data());
      const uint8_t* got = nullptr;
      ASSERT_TRUE(GetRecordFieldData(0, defs, &got, record.Data()));
      std::string utf8;
      for (char16_t q : WideAt(got)) utf8 += static_cast<char>(q);  // ASCII expectations
      EXPECT_EQ(utf8, c.Expect);
    } else {
      SetRecordFieldData(0, defs, c.Text.c_str(), record.Data());
      // The filling has no zero byte, so the text compared below ends only if the read terminated
      // it.
      std::vector<char> dest(64, 'Z');
      ASSERT_TRUE(GetRecordFieldData(0, defs, dest.data(), record.Data()));
      EXPECT_EQ(std::string(dest.data()), c.Expect);
    }
  }
}

TEST(RecordFields, UnterminatedStringInADamagedRecordStaysInsideTheField) {
  TZYRFieldDefs defs;
  defs.AddFieldDef()->SetFieldType(aftInteger, 0);
  defs.AddFieldDef()->SetFieldType(aftVarchar, 5);  // the record's last bytes
  defs.CalcRecordLayout();
  TZYRMemoryBlock record = NewRecord(defs);
  // The null bits of both fields are in the first bitmap byte. While the bit was set, the read
  // would report NULL and not reach the damaged text.
  record.Data()[0] = 0;  // both fields hold a value
  // Six bytes cover the five of the declared size and the terminator's place, so no zero is left
  // in the field. The read has to stop after five by itself and add the terminator in the
  // destination.
  std::memset(record.Data() + defs.GetItem(1)->GetMemoryOffset(), 'x', 6);
  std::vector<char> dest(64, 'Z');
  ASSERT_TRUE(GetRecordFieldData(1, defs, dest.data(), record.Data()));
  EXPECT_EQ(std::string(dest.data()), "xxxxx");
}

TEST(RecordFields, FieldNumbersOutsideTheDefinitionsAreRefused) {
  const auto all = AllTypes();
  const TZYRFieldDefs& defs = *all;
  TZYRMemoryBlock record = NewRecord(defs);
  const int32_t v = 1, count = defs.GetCount();
  // Valid numbers run from 0 to count - 1, so count is the first one past the end. The null
  // pointer variants show that the number is checked even when there is no value to copy.
  for (int32_t no : {count, -1, 1000000}) {
    EXPECT_EQ(NativeErrorOf([&] { SetRecordFieldData(no, defs, &v, record.Data()); }), 10004);
    EXPECT_EQ(NativeErrorOf([&] { SetRecordFieldData(no, defs, nullptr, record.Data()); }), 10004);
    int32_t out;
    EXPECT_EQ(NativeErrorOf([&] { GetRecordFieldData(no, defs, &out, record.Data()); }), 10000);
    EXPECT_EQ(NativeErrorOf([&] { GetRecordFieldData(no, defs, nullptr, record.Data()); }), 10000);
  }
  // The loop above already requires the refusal; this part checks the wording. Both numbers in the
  // text are the count of types from aftChar to aftWideMemo, so adding a type changes them.
  try {
    SetRecordFieldData(count, defs, &v, record.Data());
  } catch (const EZYRException& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid field number - FieldNo = 35, FieldCount = 35"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kv::engine
