// TZYRVariant: buffer ownership, typed accessors through conversion, the
// platform variant bridge and the value stream.
#include "engine/base/values/ZYRVariant.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "tests/support/NativeError.h"

namespace kv::engine {
namespace {

using kv::test::NativeErrorOf;

TEST(Variant, StateAndBuffers) {
  TZYRVariant v;
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), 0);
  // Reading an integer from NULL raises an error instead of giving 0.
  EXPECT_EQ(NativeErrorOf([&] { v.GetAsInteger(); }), 30016);
  v.SetAsInteger(5);
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_EQ(v.GetAsInteger(), 5);
  const uint8_t* before = v.Buffer();
  v.SetAsInteger(6);  // same type: written in place
  EXPECT_EQ(v.Buffer(), before);
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataSize(), 4);  // SetNull keeps type, buffer and size
  EXPECT_EQ(v.DataType(), bftSignedInt32);

  // A type given beforehand stays: the integer is stored as text, and the size of 2 is '5' plus
  // its terminator. The untyped value above took its type from the setter instead.
  TZYRVariant s(bftString);
  s.SetAsInteger(5);
  EXPECT_EQ(s.DataType(), bftString);
  EXPECT_EQ(s.DataSize(), 2);
  EXPECT_EQ(s.GetAsString(), "5");
  // An empty string is stored as NULL, so its length reads as -1, not 0.
  s.SetAsString("");
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(s.GetStringLength(), -1);
  s.SetAsString("abc");
  // The length leaves out the terminator that DataSize counts.
  EXPECT_EQ(s.GetStringLength(), 3);
  EXPECT_EQ(NativeErrorOf([&] { s.GetAsInteger(); }), 30051);

  // By reference: the value reads the borrowed bytes and never frees them.
  int32_t record = 77;
  TZYRVariant r;
  // The false argument makes the value borrow record rather than copy it, so record has to outlive
  // that use and later changes to it show through.
  r.SetBuffer(&record, 4, false, bftSignedInt32);
  EXPECT_TRUE(r.IsByReference());
  EXPECT_EQ(r.OwnedBuffer(), nullptr);
  record = 78;
  EXPECT_EQ(r.GetAsInteger(), 78);
  TZYRVariant copy;
  // The true argument gives the copy bytes of its own, so it keeps 78 when record moves on to 79.
  copy.Assign(r, true);
  record = 79;
  EXPECT_EQ(copy.GetAsInteger(), 78);
  EXPECT_FALSE(copy.IsByReference());
  int32_t out = 0;
  EXPECT_TRUE(copy.GetBuffer(&out, 4));
  EXPECT_EQ(out, 78);
  // A target smaller than the value's four bytes is refused, not filled with a cut-off value.
  EXPECT_EQ(NativeErrorOf([&] { copy.GetBuffer(&out, 3); }), 20056);
  r.SetAsInteger(1);  // a borrowed buffer is never written: the value takes its own
  EXPECT_EQ(record, 79);
  EXPECT_FALSE(r.IsByReference());

  TZYRVariant sized(bftBLOB);
  sized.SetDataSize(3);
  ASSERT_NE(sized.OwnedBuffer(), nullptr);
  std::memcpy(sized.OwnedBuffer(), "xyz", 3);
  // Growing keeps the three bytes already there.
  sized.SetDataSize(5);
  EXPECT_EQ(std::memcmp(sized.Buffer(), "xyz", 3), 0);
  sized.SetDataSize(0);
  EXPECT_TRUE(sized.IsNull());
  // Size 0 means NULL, yet the buffer pointer is still set, so test IsNull and not the pointer.
  EXPECT_NE(sized.Buffer(), nullptr);
}

TEST(Variant, ConversionsInPlace) {
  TZYRVariant v;
  v.SetAsString("abc");
  // A value that does not convert is not turned into NULL silently.
  EXPECT_EQ(NativeErrorOf([&] { v.SetDataType(bftSignedInt32); }), 30051);
  // The failed conversion must leave both type and contents as they were.
  EXPECT_EQ(v.DataType(), bftString);
  EXPECT_EQ(v.GetAsString(), "abc");
  // The counterpart that does give up the value: the type changes and the result is NULL.
  v.SetDataTypeOrNull(bftSignedInt32);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftSignedInt32);

  TZYRVariant n;
  n.SetAsString("42");
  n.ConvertTo(bftSignedInt16);
  EXPECT_EQ(n.DataType(), bftSignedInt16);
  EXPECT_EQ(n.GetAsSmallInt(), 42);
  EXPECT_EQ(n.GetAsString(), "42");
  EXPECT_EQ(n.GetAsWideString(), u"42");
  EXPECT_EQ(n.GetAsDouble(), 42.0);

  TZYRVariant d(bftDate);
  d.SetAsDate(10.0 / 24);  // 1899-12-30 10:00
  // A date drops its time of day, and the day number counts 0001-01-01 as 1, which puts 1899-12-30
  // at 693594.
  EXPECT_EQ(d.GetAsDayNumber(), 693594);
  EXPECT_EQ(d.GetAsDate(), 0.0);
  TZYRVariant dt;
  dt.SetAsDateTime(38055.75);
  EXPECT_EQ(dt.DataType(), bftDateTime);
  EXPECT_EQ(dt.GetAsDateTime(), 38055.75);
  // 0.75 of a day is 0.75 * 86400000 = 64800000 ms.
  EXPECT_EQ(dt.GetAsTimeStamp().Time, 64800000);
  TZYRVariant t;
  // The whole day is dropped, leaving 0.5 * 86400000 = 43200000 ms.
  t.SetAsTime(1.5);
  EXPECT_EQ(t.GetAsMilliseconds(), 43200000);

  TZYRVariant w(bftWideString);
  // The zero in the middle ends the text, although the size given covers the C behind it.
  const char16_t units[] = {u'A', u'B', 0, u'C', 0};
  w.SetBuffer(units, sizeof units, true, bftWideString);
  EXPECT_EQ(w.GetAsWideString(), u"AB");
  EXPECT_EQ(w.GetAsString(), "AB");

  TZYRVariant memo;
  memo.SetBuffer("no terminator", 13, true, bftMemo);  // read no further than its size
  EXPECT_EQ(memo.GetAsString(), "no terminator");

  TZYRVariant b;
  b.SetAsBoolean(true);
  EXPECT_EQ(b.GetAsSmallInt(), 1);
  EXPECT_EQ(b.GetAsString(), "True");
  int16_t raw;
  b.GetBuffer(&raw, 2);
  // True is stored as a 16-bit -1, while the integer accessor above reports 1.
  EXPECT_EQ(raw, -1);
}

TEST(Variant, PlatformVariantBridge) {
  using O = TZYROleVariant;
  // Sets only the integer member, which is enough for the integer and Boolean types in the table.
  auto ole = [](uint16_t type, int64_t value) {
    O o;
    o.VType = type;
    o.VInteger = value;
    return o;
  };
  struct Case {
    O in;
    int type;
  } cases[] = {
      {ole(O::varSmallint, -3), bftSignedInt16},   {ole(O::varInteger, 70000), bftSignedInt32},
      {ole(O::varInt64, 1LL << 40), bftSignedInt64}, {ole(O::varShortInt, -1), bftSignedInt8},
      {ole(O::varByte, 200), bftUnsignedInt8},      {ole(O::varWord, 60000), bftUnsignedInt16},
      {ole(O::varLongWord, 4000000000LL), bftUnsignedInt32},
      {ole(O::varBoolean, -1), bftLogical},
  };
  // Each value must come back with the same platform type and number. The unsigned cases lie above
  // the signed range of their width (200, 60000, 4000000000), so a wrong sign extension would
  // show.
  for (const Case& c : cases) {
    TZYRVariant v;
    v.SetAsVariant(c.in);
    EXPECT_EQ(v.DataType(), c.type);
    const O out = v.GetAsVariant();
    EXPECT_EQ(out.VType, c.in.VType);
    EXPECT_EQ(out.VInteger, c.in.VInteger);
  }
  TZYRVariant v;
  O in;
  in.VType = O::varDate;
  in.VDouble = 38055.75;
  v.SetAsVariant(in);
  EXPECT_EQ(v.GetAsVariant().VType, O::varDate);
  EXPECT_EQ(v.GetAsVariant().VDouble, 38055.75);
  in.VType = O::varString;
  in.VString = "text";
  // Starts afresh, so that the type left by the date plays no part in taking the string.
  v.Clear();
  v.SetAsVariant(in);
  EXPECT_EQ(v.GetAsVariant().VString, "text");
  in.VType = O::varOleStr;
  in.VOleStr = u"wide";
  v.Clear();
  v.SetAsVariant(in);
  EXPECT_EQ(v.GetAsVariant().VOleStr, u"wide");
  in.VType = O::varEmpty;
  EXPECT_EQ(NativeErrorOf([&] { v.SetAsVariant(in); }), 30113);
  TZYRVariant memo(bftMemo);
  // A NULL memo still converts, to varNull; one with contents has no platform counterpart and
  // raises 30114.
  EXPECT_EQ(memo.GetAsVariant().VType, O::varNull);
  memo.SetAsString("m");
  EXPECT_EQ(NativeErrorOf([&] { memo.GetAsVariant(); }), 30114);
  TZYRVariant nullInt(bftSignedInt32);
  // Unlike the memo, a NULL integer raises an error here instead of giving varNull.
  EXPECT_EQ(NativeErrorOf([&] { nullInt.GetAsVariant(); }), 30016);
}

// Returns a copy of the bytes because the stream that owns them ends with this function.
std::vector<uint8_t> Saved(const TZYRVariant& v) {
  TZYRMemoryStream s;
  v.SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

TEST(Variant, Stream) {
  TZYRVariant n(bftSignedInt32);
  // NULL takes two bytes, the type and the flag 255, with no size or data after them.
  EXPECT_EQ(Saved(n), (std::vector<uint8_t>{7, 255}));
  TZYRVariant v;
  v.SetAsInteger(7);
  const std::vector<uint8_t> bytes = Saved(v);
  // Type 7, flag 0, a four-byte size with the low byte first, then the four data bytes of the
  // value, which also happens to be 7.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 0, 4, 0, 0, 0, 7, 0, 0, 0}));

  TZYRMemoryStream in;
  TZYRVariant s;
  s.SetAsString("text");
  s.SaveToStream(in);
  // Two values back to back: loading the first must consume exactly its own bytes, or the second
  // starts in the wrong place.
  n.SaveToStream(in);
  in.SetPosition(0);
  TZYRVariant a, b;
  a.LoadFromStream(in);
  b.LoadFromStream(in);
  EXPECT_EQ(a.GetAsString(), "text");
  EXPECT_EQ(a.DataType(), bftString);
  EXPECT_TRUE(b.IsNull());
  EXPECT_EQ(b.DataType(), bftSignedInt32);

  // Damaged streams: each element fails with its own code, and a size larger
  // than the bytes left is refused before anything is allocated.
  struct Case {
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {{}, 10183},
      {{7}, 10184},
      {{7, 0, 4, 0}, 10185},
      {{7, 0, 4, 0, 0, 0, 7, 0}, 10186},
      {{18, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}, 10186},
      {{18, 0, 0xF0, 0xFF, 0xFF, 0xFF, 1, 2}, 10186},  // negative size
      {{8, 0, 3, 0, 0, 0, 1, 2, 3}, 10186},            // INT64 of 3 bytes
      {{7, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5}, 10186},      // INT32 of 5 bytes
      {{200, 0, 1, 0, 0, 0, 1}, 10186},                // no such type
  };
  // The code tells how far loading got: 10183 without a type byte, 10184 without the flag, 10185
  // with a cut-off size, and 10186 when the size or data does not fit the type or the bytes left.
  for (const Case& c : cases) {
    TZYRMemoryStream d;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!c.bytes.empty()) d.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    d.SetPosition(0);
    TZYRVariant x;
    EXPECT_EQ(NativeErrorOf([&] { x.LoadFromStream(d); }), c.code);
    // A failed load must not leave a half-read value behind.
    EXPECT_TRUE(x.IsNull());
  }
}

}  // namespace
}  // namespace kv::engine
