/*
 * Exercises the engine's growable arrays and bit helpers through cases whose results can be worked
 * out by hand. The integer array shows how capacity grows and shrinks, the record ID array adds
 * ordered search and sorting by a selectable comparison, and the bit array adds a stream form with
 * an error code for each part that can be cut short. Flags such as Sorted and CompareAsInt64 are
 * plain fields that a test sets before the call, and they decide how IndexOf, CompareItems and
 * Sort work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRBitsArray.h"
#include "engine/base/runtime/ZYRException.h"
#include "tests/support/NativeError.h"
#include "engine/base/runtime/ZYRIntegerArray.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/runtime/ZYRRecordIDArray.h"

namespace kv::engine {
namespace {

using kv::test::NativeErrorOf;

TEST(TZYRIntegerArray, CapacityGrowsByDoublingStepsUpToTheLimit) {
  // The step starts at 10, is doubled before each growth and stops at the limit of 100. Capacity
  // therefore grows by 20, 40, 80 and then 100 at a time, which gives 20, 60, 140, 240, 340, 440.
  TZYRIntegerArray a(0, 100, 10);
  std::vector<int64_t> capacities;
  for (int i = 0; i < 400; ++i) {
    a.Append(i * 3);
    if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int64_t>{20, 60, 140, 240, 340, 440}));
  EXPECT_TRUE(a.Contains(399 * 3));
  EXPECT_FALSE(a.Contains(1));

  // A cut releases storage only when it frees more than the shrink step,
  // which doubles each time; regrown items are 0.
  a.SetSize(395);
  EXPECT_EQ(a.Capacity(), 395);  // 45 freed > 10
  a.SetSize(380);
  EXPECT_EQ(a.Capacity(), 395);  // 15 freed, not above the doubled step 20
  a.SetSize(300);
  EXPECT_EQ(a.Capacity(), 300);
  a.SetSize(290);
  EXPECT_EQ(a.Capacity(), 300);  // 10 freed, step now 40
  // Items 290 to 294 still lie within the capacity of 300 and held 870 to 882 before the cut, so
  // growing back has to clear them.
  a.SetSize(295);
  EXPECT_EQ(a[289], 289 * 3);
  for (int i = 290; i < 295; ++i) EXPECT_EQ(a[i], 0);
  a.SetSize(0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Items(), nullptr);
}

std::vector<TZYRRecordID> Ids(const TZYRRecordIDArray& a) { return {a.Items(), a.Items() + a.Count()}; }

TEST(TZYRRecordIDArray, InsertAndDelete) {
  TZYRRecordIDArray a;
  a.Append({1, 1});
  a.Append({3, 3});
  a.Insert(1, {2, 2});
  a.Insert(0, {0, 0});
  a.Insert(99, {4, 4});
  EXPECT_EQ(Ids(a), (std::vector<TZYRRecordID>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  a.Delete(0);
  // Index 2 is counted after the first deletion, in pages 1, 2, 3, 4, so the item with page 3
  // goes.
  a.Delete(2);
  a.Delete(7);  // nothing there
  EXPECT_EQ(Ids(a), (std::vector<TZYRRecordID>{{1, 1}, {2, 2}, {4, 4}}));
}

TEST(TZYRRecordIDArray, CompareModes) {
  struct Case {
    bool pageOnly, asInt64;
    TZYRRecordID a, b;
    int expected;
  };
  const Case cases[] = {
      {true, false, {5, 1}, {5, 9}, 0},
      {false, false, {5, 1}, {5, 9}, -1},
      {false, true, {7, 1}, {3, 2}, -1},   // item number first
      {false, false, {7, 1}, {3, 2}, 1},
      {false, false, {-1, 0}, {0, 0}, -1},  // page numbers are signed
      {false, true, {-1, 0}, {0, 0}, 1},    // ... but unsigned as stored bytes
      {false, false, {2, 65535}, {2, 1}, 1},
  };
  for (const Case& c : cases) {
    TZYRRecordIDArray a;
    a.ComparePageOnly = c.pageOnly;
    a.CompareAsInt64 = c.asInt64;
    EXPECT_EQ(a.CompareItems(c.a, c.b), c.expected) << c.a.PageNo << "," << c.a.ItemNo;
    // Swapping the operands must flip the sign, which a sort relies on.
    EXPECT_EQ(a.CompareItems(c.b, c.a), -c.expected);
  }
}

TEST(TZYRRecordIDArray, IndexOfSearchesSortedItemsBinarily) {
  for (int n : {11, 12, 17, 64, 101, 1000}) {
    TZYRRecordIDArray a;
    for (int i = 0; i < n; ++i) a.Append({10 * i, static_cast<uint16_t>(i % 3)});
    for (int i = 0; i < n; ++i) EXPECT_EQ(a.IndexOf({10 * i, static_cast<uint16_t>(i % 3)}), i) << n;
    EXPECT_EQ(a.IndexOf({-5, 0}), -1);
    EXPECT_EQ(a.IndexOf({10 * n, 0}), -1);
    for (int i = 0; i + 1 < n; ++i) EXPECT_EQ(a.IndexOf({10 * i + 5, 0}), -1) << n << " " << i;
  }
  // Unsorted: a scan for equal page and item numbers.
  TZYRRecordIDArray u;
  for (int i = 20; i > 0; --i) u.Append({i, 1});
  u.Sorted = false;
  // Pages run from 20 down to 1, so page 3 is at 20 - 3 = 17. The next probe has the same page but
  // another item number.
  EXPECT_EQ(u.IndexOf({3, 1}), 17);
  EXPECT_EQ(u.IndexOf({3, 2}), -1);
}

TEST(TZYRRecordIDArray, SortOrdersByTheChosenMode) {
  std::mt19937 rng(7);
  for (bool asInt64 : {false, true}) {
    TZYRRecordIDArray a;
    a.CompareAsInt64 = asInt64;
    // 300 pages times 5 item numbers give 1500 possible keys, so 5000 entries must contain
    // duplicates. Pages from -20 up make the signed and the unsigned order differ.
    for (int i = 0; i < 5000; ++i)
      a.Append({static_cast<int32_t>(rng() % 300) - 20, static_cast<uint16_t>(rng() % 5)});
    a.Sorted = false;
    a.Sort();
    EXPECT_TRUE(a.Sorted);
    std::vector<TZYRRecordID> v = Ids(a);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [&](auto& x, auto& y) { return a.CompareItems(x, y) < 0; }));
  }
  // All equal, and already sorted input, stay shallow and correct. The arrays
  // grow in one step: growth is not what this test is about.
  TZYRRecordIDArray same(0, 100000, 100000);
  for (int i = 0; i < 100000; ++i) same.Append({1, 1});
  same.Sort();
  TZYRRecordIDArray sorted(0, 100000, 100000);
  for (int i = 0; i < 100000; ++i) sorted.Append({i, 0});
  sorted.Sort();
  EXPECT_EQ(sorted[99999].PageNo, 99999);
}

TEST(TZYRRecordID, StoredFormIsSixLittleEndianBytes) {
  uint8_t b[6];
  // -2 is 0xFFFFFFFE, stored low byte first, and Load has to bring the sign back.
  TZYRRecordID{-2, 0x1234}.Store(b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));
  EXPECT_EQ(TZYRRecordID::Load(b), (TZYRRecordID{-2, 0x1234}));
}

TEST(TZYRBitsArray, BitsCountsAndRange) {
  TZYRBitsArray a;
  int32_t n = -1;
  EXPECT_FALSE(a.FindFirst(false, n));
  a.SetSize(10);
  EXPECT_TRUE(a.FindFirst(false, n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(a.FindFirst(true, n));
  // Bit 3 is set twice and counts once.
  for (int i : {3, 9, 3}) a.SetBit(i, true);
  EXPECT_EQ(a.SetBitsCount(), 2);
  EXPECT_TRUE(a.FindFirst(true, n));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(NativeErrorOf([&] { a.GetBit(10); }), 10394);
  EXPECT_EQ(NativeErrorOf([&] { a.GetBit(-1); }), 10394);
  EXPECT_EQ(NativeErrorOf([&] { a.SetBit(10, true); }), 10395);

  // A cut and a regrowth: the cut bits come back as 0.
  TZYRBitsArray b;
  b.SetSize(16);
  for (int i = 0; i < 16; ++i) b.SetBit(i, true);
  EXPECT_FALSE(b.FindFirst(false, n));
  // The cut falls inside the second byte, so bits 10 to 15 are not dropped with a whole byte and
  // have to be cleared.
  b.SetSize(10);
  EXPECT_EQ(b.SetBitsCount(), 10);
  b.SetSize(16);
  for (int i = 10; i < 16; ++i) EXPECT_FALSE(b.GetBit(i)) << i;
  EXPECT_TRUE(b.FindFirst(false, n));
  EXPECT_EQ(n, 10);
}

TEST(TZYRBitsArray, StreamForm) {
  TZYRBitsArray a;
  a.SetSize(10);
  a.SetBit(0, true);
  a.SetBit(9, true);
  TZYRMemoryStream s;
  a.SaveToStream(s);
  ASSERT_EQ(s.Size(), 10);
  // Bit count 10 and set-bit count 2 as 32-bit little-endian words, then 10 bits rounded up to 2
  // bytes; bit 9 is bit 1 of the second byte, 0x02.
  EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + 10),
            (std::vector<uint8_t>{10, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x02}));
  s.SetPosition(0);
  TZYRBitsArray b;
  b.LoadFromStream(s);
  EXPECT_EQ(b.BitsCount(), 10);
  EXPECT_EQ(b.SetBitsCount(), 2);
  EXPECT_TRUE(b.GetBit(9));
  EXPECT_FALSE(b.GetBit(8));

  // A damaged set-bit count does not survive loading: the bits decide.
  for (uint8_t stored : {0, 7, 0xFF}) {
    s.SetPosition(4);
    // With 0xFF the word is 0xFF0000FF, negative as a signed count; with 7 it is far above the 10
    // bits.
    const uint8_t word[4] = {stored, 0, 0, stored};
    s.Write(word, 4);
    s.SetPosition(0);
    TZYRBitsArray c;
    c.LoadFromStream(s);
    EXPECT_EQ(c.SetBitsCount(), 2);
  }

  TZYRBitsArray empty;
  TZYRMemoryStream e;
  empty.SaveToStream(e);
  EXPECT_EQ(e.Size(), 8);
}

TEST(TZYRBitsArray, DamagedStreamsGiveTheirCodes) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  const Case cases[] = {
      {{10, 0}, 10401},
      {{10, 0, 0, 0, 2, 0}, 10426},
      {{10, 0, 0, 0, 2, 0, 0, 0, 1}, 10402},                  // one byte of two
      {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 10402},          // a huge count, no bytes behind it
      {{0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10402},          // a negative count
  };
  for (const Case& c : cases) {
    TZYRMemoryStream s;
    s.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    s.SetPosition(0);
    TZYRBitsArray b;
    // Taken after the stream is filled, so the comparison covers LoadFromStream alone. A count of
    // 0x7FFFFFFF bits would need 268435456 bytes, and nothing extra may stay allocated after the
    // failure.
    int64_t before = EngineMemoryManager().AllocatedSize();
    EXPECT_EQ(NativeErrorOf([&] { b.LoadFromStream(s); }), c.code);
    EXPECT_EQ(EngineMemoryManager().AllocatedSize(), before);
  }
}

// Bit i is in byte i / 8 at position i % 8 from the low end: 13 is byte 1, bit 5, 0x20, and 23 is
// byte 2, bit 7, 0x80.
TEST(BitRoutines, SetAndTestBitsOfABuffer) {
  uint8_t buf[3] = {};
  SetBitValue(true, 0, buf);
  SetBitValue(true, 13, buf);
  SetBitValue(true, 23, buf);
  SetBitValue(false, 0, buf);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0x20);
  EXPECT_EQ(buf[2], 0x80);
  EXPECT_TRUE(IsBitSet(13, buf));
  EXPECT_FALSE(IsBitSet(12, buf));
}

}  // namespace
}  // namespace kv::engine
