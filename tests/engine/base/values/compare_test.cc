// Raw and value comparison with null codes, promotion and case rules, and
// the arithmetic of values at the edges of their types.
#include "engine/base/values/ZYRCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "tests/support/NativeError.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/values/ZYRVariant.h"

// Counts allocations, to show that equal types compare without any. The
// replaced new and delete pair malloc with free, which GCC cannot see across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static int gAllocations = 0;
// Counts the call, then takes the storage from malloc. A request for 0 bytes becomes 1, because
// operator new must return a non-null pointer and malloc(0) may return null. The library's default
// new[] forwards here, so array allocations are counted too. A test takes the count before and
// after the code it measures and compares the two.
void* operator new(size_t n) {
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Leaves the counter alone, so memory that is allocated and freed again between two readings still
// shows as an allocation.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace kv::engine {
namespace {

using kv::test::NativeErrorOf;

// Everything the loop needs is built before the readings, and no assertion runs inside the loop,
// so that only the comparisons themselves can move the counters. The engine's memory manager is
// read as well, because gAllocations sees nothing but operator new.
TEST(Compare, EqualTypesDoNotAllocate) {
  const int64_t a = 1, b = 2;
  const char16_t wa[] = u"\xC9t\xE9", wb[] = u"\xE9T\xC9";
  const int before = gAllocations;
  const int64_t engineBefore = EngineMemoryManager().AllocatedSize();
  int sum = 0;
  for (int k = 0; k < 100; ++k) {
    // Each round has to add 1: one cmpLess for 1 against 2, and two cmpEqual for text pairs that
    // differ only in case. 100 rounds therefore give 100.
    sum += CompareRawValues(&a, &b, bftSignedInt64, bftSignedInt64, false, false, -1, false);
    // UTF-8 text with two-byte letters at both ends. The pair is equal only if case is folded
    // beyond ASCII, which has to work without a converted copy of either side.
    sum += CompareRawValues("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", bftString, bftString,
                            false, false, -1, true);
    sum += CompareRawValues(wa, wb, bftWideString, bftWideString, false, false, -1, true);
  }
  EXPECT_EQ(sum, 100);
  // The check of sum runs before this reading, so anything that check allocated would be counted
  // here too.
  EXPECT_EQ(gAllocations, before);
  EXPECT_EQ(EngineMemoryManager().AllocatedSize(), engineBefore);
}

// The arguments are two addresses, their two base types, a null flag for each side, a length limit
// (-1 for none) and the ignore-case flag. The addresses carry no type, so a row with the wrong
// type code would read the wrong bytes. The table covers values that are present; null handling
// and errors follow it.
TEST(Compare, RawValues) {
  // These are named objects because the table stores their addresses.
  const int32_t ten = 10, minus = -1;
  // Above INT32_MAX on purpose. Read as a signed 32-bit number it would be -294967296 and would
  // sort below 10, so the unsigned row fails if the sign is mishandled.
  const uint32_t big = 4000000000u;
  const int64_t i64a = -5, i64b = 3;
  const double half = 0.5, third = 1.0 / 3;
  // A LOGICAL is held in 16 bits and any non-zero value is true. 1 and -1 must therefore compare
  // as equal, not as numbers.
  const int16_t f = 0, t1 = 1, t2 = -1;
  // The date decides before the time: {10, 500} is greater than {9, 900} although 500 is less than
  // 900. The time counts only when the dates are equal, as in {10, 500} against {10, 600}.
  const TZYRTimeStamp s1{10, 500}, s2{10, 600}, s3{9, 900};
  // Chosen so that comparing bytes or magnitudes gives the wrong answer: -2 is below -1, the tiny
  // positive 1e-300 is above -1, and 0.0 equals -0.0 although their sign bits differ.
  const TZYRExtended e1 = DoubleToExtended(-2.0), e2 = DoubleToExtended(-1.0),
                     e3 = DoubleToExtended(1e-300), z1 = DoubleToExtended(0.0),
                     z2 = DoubleToExtended(-0.0);
  // Rows are filled by position, so a row that sets max must also spell out ci. With max at 3,
  // "abcX" and "abcY" are equal because the fourth character is not looked at.
  struct Case {
    const void *a, *b;
    int ta, tb;
    int want;
    bool ci = false;
    int32_t max = -1;
  } cases[] = {
      {&ten, "9", bftSignedInt32, bftString, cmpLess},  // compared as the texts '10' and '9'
      {&ten, &minus, bftSignedInt32, bftSignedInt32, cmpGreater},
      {&big, &ten, bftUnsignedInt32, bftUnsignedInt32, cmpGreater},
      {&i64a, &i64b, bftSignedInt64, bftSignedInt64, cmpLess},
      {&half, &third, bftFloat, bftFloat, cmpGreater},
      {&f, &t1, bftLogical, bftLogical, cmpLess},
      {&t1, &t2, bftLogical, bftLogical, cmpEqual},
      {&s1, &s2, bftDateTime, bftDateTime, cmpLess},
      {&s1, &s3, bftDateTime, bftDateTime, cmpGreater},
      {&e1, &e2, bftExtended, bftExtended, cmpLess},
      {&e3, &e2, bftExtended, bftExtended, cmpGreater},
      {&z1, &z2, bftExtended, bftExtended, cmpEqual},
      {"apple", "Banana", bftString, bftString, cmpLess},
      {"Banana", "banana", bftString, bftString, cmpLess},
      {"Banana", "banana", bftString, bftString, cmpEqual, true},
      {"banana", "cherry", bftString, bftString, cmpLess},
      {"abcX", "abcY", bftString, bftString, cmpEqual, false, 3},
      {u"\xC9t\xE9", u"\xE9T\xC9", bftWideString, bftWideString, cmpEqual, true},
      {u"B", u"a", bftWideChar, bftWideChar, cmpGreater},
      {"b", u"a", bftString, bftWideString, cmpGreater},
      {&ten, &half, bftSignedInt32, bftFloat, cmpGreater},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareRawValues(c.a, c.b, c.ta, c.tb, false, false, c.max, c.ci), c.want)
        << BaseTypeName(c.ta) << " / " << BaseTypeName(c.tb);
  }
  // The flags are settled before the types. Codes 7 and 18 are bftSignedInt32 and bftBLOB, a pair
  // refused further down, yet with both sides null it simply gives cmpBothNull.
  EXPECT_EQ(CompareRawValues(nullptr, &ten, 7, 7, true, false, -1, false), cmpFirstNull);
  EXPECT_EQ(CompareRawValues(&ten, nullptr, 7, 7, false, true, -1, false), cmpSecondNull);
  EXPECT_EQ(CompareRawValues(nullptr, nullptr, 7, 18, true, true, -1, false), cmpBothNull);
  // The Sign form returns an order instead of a null code: null sorts before a value, giving -1
  // when the first side is null and 1 when the second is.
  EXPECT_EQ(CompareRawValuesSign(nullptr, &ten, 7, 7, true, false, -1, false), -1);
  EXPECT_EQ(CompareRawValuesSign(&ten, nullptr, 7, 7, false, true, -1, false), 1);
  EXPECT_EQ(CompareRawValuesSign(&ten, &ten, 7, 7, false, false, -1, false), 0);
  // An integer and a BLOB have no common type. Two BLOBs, below, are refused with a different
  // code, so having equal types is not enough to be comparable.
  EXPECT_EQ(NativeErrorOf([&] { CompareRawValues(&ten, "x", bftSignedInt32, bftBLOB, false, false, -1, false); }), 30044);
  // The flag says whether a side is null, not the pointer. A null pointer whose flag is false is
  // an error rather than a null value.
  EXPECT_EQ(NativeErrorOf([&] { CompareRawValues(&ten, nullptr, 7, 7, false, false, -1, false); }), 30140);
  EXPECT_EQ(NativeErrorOf([&] { CompareRawValues("a", "b", bftBLOB, bftBLOB, false, false, -1, false); }), 30047);
  // "x" is not a number, but this pair is compared as text, so nothing has to be parsed and no
  // error arises.
  EXPECT_EQ(NativeErrorOf([&] { CompareRawValues(&ten, "x", bftSignedInt32, bftString, false, false, -1, false); }), 0);
  // A side that does not convert into the common type fails the comparison.
  EXPECT_EQ(NativeErrorOf([&] { CompareRawValues(&ten, "x", bftDate, bftString, false, false, -1, false); }), 30051);
}

// The three flags of Compare are, in order: report nulls with their own codes, ignore case, and
// accept a partial match. "abc" against "abcdef" is equal with the last one set and less without
// it.
TEST(Compare, Values) {
  TZYRVariant a, b, n1, n2;
  a.SetAsString("abc");
  b.SetAsString("abcdef");
  EXPECT_EQ(a.Compare(b, false, false, true), cmpEqual);
  EXPECT_EQ(a.Compare(b, false, false, false), cmpLess);
  // Without null codes a null sorts before any value and two nulls are equal, which gives a
  // complete order. With them the caller learns which side was null.
  EXPECT_EQ(n1.Compare(a, false, false, false), cmpLess);
  EXPECT_EQ(n1.Compare(a, true, false, false), cmpFirstNull);
  EXPECT_EQ(a.Compare(n1, false, false, false), cmpGreater);
  EXPECT_EQ(n1.Compare(n2, false, false, false), cmpEqual);
  EXPECT_EQ(n1.Compare(n2, true, false, false), cmpBothNull);

  // A BLOB against text compares its bytes as text, with no terminator needed.
  TZYRVariant blob;
  blob.SetBuffer("ABC", 3, true, bftBLOB);
  TZYRVariant text;
  text.SetAsString("abc");
  EXPECT_EQ(blob.Compare(text, false, true, false), cmpEqual);
  // With case respected, 'A' (0x41) is below 'a' (0x61). The next line swaps the sides and must
  // give the opposite answer.
  EXPECT_EQ(blob.Compare(text, false, false, false), cmpLess);
  EXPECT_EQ(text.Compare(blob, false, false, false), cmpGreater);
  text.SetAsString("ABCD");
  EXPECT_EQ(blob.Compare(text, false, false, true), cmpEqual);
  TZYRVariant wideText;
  wideText.SetAsWideString(u"AB");
  TZYRVariant wideBlob;
  // The size is in bytes: two char16_t make 4. Since the other side is wide text, the BLOB's bytes
  // are read as wide characters too.
  wideBlob.SetBuffer(u"AB", 4, true, bftBLOB);
  EXPECT_EQ(wideBlob.Compare(wideText, false, false, false), cmpEqual);

  // A fixed-size value shorter than its type is refused, not read past its end.
  TZYRVariant shortInt, fullInt;
  shortInt.SetBuffer("\x01\x02\x03", 3, true, bftSignedInt64);
  fullInt.SetAsLargeInt(1);
  EXPECT_THROW(shortInt.Compare(fullInt, false, false, false), ERangeError);
  // Repeated with the sides swapped, since the size check must hold for the right operand as well
  // as the left.
  EXPECT_THROW(fullInt.Compare(shortInt, false, false, false), ERangeError);
}

// Each operation stores its result in the left operand, so the blocks build fresh values and then
// look at that operand. A refused operation must leave it unchanged.
TEST(Arithmetic, EdgeValues) {
  // Creates a value of the given base type on the heap and lets the setter fill it.
  auto make = [](int type, auto setter) {
    auto v = std::make_unique<TZYRVariant>(type);
    setter(*v);
    return v;
  };
  {  // 8- and 16-bit results outside the type fail with the range error
    auto a = make(bftSignedInt16, [](TZYRVariant& v) { v.SetAsSmallInt(30000); });
    // 30000 + 30000 = 60000, above the 16-bit limit of 32767. The same object serves as both
    // operands.
    EXPECT_THROW(a->Add(*a), ERangeError);
    EXPECT_EQ(a->GetAsSmallInt(), 30000);  // left as it was
    auto u = make(bftUnsignedInt8, [](TZYRVariant& v) { v.SetAsByte(200); });
    // 200 * 200 = 40000, far above 255.
    EXPECT_THROW(u->Multiply(*u), ERangeError);
  }
  {  // 32- and 64-bit overflow fails too instead of wrapping
    auto a = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(2147483647); });
    auto one = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(1); });
    EXPECT_THROW(a->Add(*one), EIntOverflow);
    // INT64_MAX / 2 + 1 is 2^62. Doubled it gives 2^63, just one more than INT64_MAX.
    auto l = make(bftSignedInt64, [](TZYRVariant& v) { v.SetAsLargeInt(INT64_MAX / 2 + 1); });
    auto two = make(bftSignedInt64, [](TZYRVariant& v) { v.SetAsLargeInt(2); });
    EXPECT_THROW(l->Multiply(*two), EIntOverflow);
    auto c = make(bftUnsignedInt32, [](TZYRVariant& v) { v.SetAsCardinal(4294967295u); });
    auto c1 = make(bftUnsignedInt32, [](TZYRVariant& v) { v.SetAsCardinal(1); });
    EXPECT_THROW(c->Add(*c1), EIntOverflow);
    // Adding a value to itself gives 1 + 1 = 2, so both operands must be read before the result is
    // written.
    c1->Add(*c1);
    EXPECT_EQ(c1->GetAsCardinal(), 2u);
  }
  {  // promotion decides the type of the result
    auto i = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(7); });
    auto d = make(bftFloat, [](TZYRVariant& v) { v.SetAsDouble(0.5); });
    // The left operand changes type here: integer and float meet in float, and 7 + 0.5 is kept as
    // 7.5.
    i->Add(*d);
    EXPECT_EQ(i->DataType(), bftFloat);
    EXPECT_EQ(i->GetAsDouble(), 7.5);
    auto s = make(bftString, [](TZYRVariant& v) { v.SetAsString("ab"); });
    auto n = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(12); });
    // The common type is text, so 12 becomes "12" and adding means appending. Multiplying text has
    // no meaning and is refused below.
    s->Add(*n);
    EXPECT_EQ(s->GetAsString(), "ab12");
    EXPECT_EQ(NativeErrorOf([&] { s->Multiply(*n); }), 30126);
    EXPECT_EQ(s->GetAsString(), "ab12");
    auto blob = make(bftBLOB, [](TZYRVariant& v) { v.SetBuffer("x", 1, true, bftBLOB); });
    EXPECT_EQ(NativeErrorOf([&] { n->Add(*blob); }), 30052);
  }
  {  // DATETIME carries whole days of milliseconds into the date
    auto a = make(bftDateTime, [](TZYRVariant& v) { v.SetAsTimeStamp({10, 86000000}); });
    auto b = make(bftDateTime, [](TZYRVariant& v) { v.SetAsTimeStamp({1, 1000000}); });
    // 86000000 + 1000000 = 87000000 ms. One day of 86400000 is taken out, leaving 600000, and the
    // date becomes 10 + 1 + 1 = 12.
    a->Add(*b);
    EXPECT_EQ(a->GetAsTimeStamp().Date, 12);
    EXPECT_EQ(a->GetAsTimeStamp().Time, 600000);
  }
  {  // division
    auto a = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(-7); });
    auto b = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(2); });
    a->Divide(*b);
    // -3.5 is cut toward zero to -3, not rounded down to -4.
    EXPECT_EQ(a->GetAsInteger(), -3);
    auto zero = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(0); });
    // Caught by hand because the message is checked along with the code.
    try {
      a->Divide(*zero);
      FAIL();
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), 30128);
      EXPECT_NE(std::string(e.what()).find("Division error: Division by zero"), std::string::npos);
    }
    auto m = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(INT32_MIN); });
    auto neg = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(-1); });
    // The quotient 2147483648 does not fit in 32 bits, and C++ leaves this division undefined. It
    // has to be caught beforehand and is reported with the same code as a zero divisor.
    EXPECT_EQ(NativeErrorOf([&] { m->Divide(*neg); }), 30128);
    auto f = make(bftFloat, [](TZYRVariant& v) { v.SetAsDouble(1.0); });
    auto fz = make(bftFloat, [](TZYRVariant& v) { v.SetAsDouble(0.0); });
    // IEEE arithmetic would give infinity here; the engine reports an error instead.
    EXPECT_EQ(NativeErrorOf([&] { f->Divide(*fz); }), 30128);
  }
  {  // LOGICAL: + is OR, * is AND, / by true keeps the value
    auto t = make(bftLogical, [](TZYRVariant& v) { v.SetAsBoolean(true); });
    auto f = make(bftLogical, [](TZYRVariant& v) { v.SetAsBoolean(false); });
    auto x = make(bftLogical, [](TZYRVariant& v) { v.SetAsBoolean(true); });
    // x is carried through the steps: true * false = false, false + true = true, true / true =
    // true. Dividing by false counts as dividing by zero.
    x->Multiply(*f);
    EXPECT_FALSE(x->GetAsBoolean());
    x->Add(*t);
    EXPECT_TRUE(x->GetAsBoolean());
    x->Divide(*t);
    EXPECT_TRUE(x->GetAsBoolean());
    EXPECT_EQ(NativeErrorOf([&] { x->Divide(*f); }), 30128);
  }
  {  // nulls
    TZYRVariant sum, n;
    auto five = make(bftSignedInt32, [](TZYRVariant& v) { v.SetAsInteger(5); });
    // Adding to a null takes over the other operand, so a running total can start without a value.
    // Multiplication differs: a null on either side makes the result null.
    sum.Add(*five);
    EXPECT_EQ(sum.GetAsInteger(), 5);
    sum.Multiply(n);
    EXPECT_TRUE(sum.IsNull());
    // The value is gone but the type stays.
    EXPECT_EQ(sum.DataType(), bftSignedInt32);
    n.Multiply(*five);
    EXPECT_TRUE(n.IsNull());
  }
}

// One value is reused, with Clear() between the cases so that none starts from the result or type
// of the one before.
TEST(Arithmetic, Negate) {
  TZYRVariant v;
  v.SetAsByte(0);
  v.Negate();
  EXPECT_EQ(v.GetAsInteger(), 0);
  v.Clear();
  v.SetAsByte(5);
  v.Negate();  // the negative lives in the next wider signed type
  EXPECT_EQ(v.DataType(), bftSignedInt16);
  EXPECT_EQ(v.GetAsSmallInt(), -5);
  v.Clear();
  v.SetAsCardinal(4000000000u);
  v.Negate();
  // -4000000000 is below INT32_MIN, so a 32-bit unsigned value needs 64 bits for its negative.
  EXPECT_EQ(v.GetAsLargeInt(), -4000000000LL);
  v.Clear();
  v.SetAsShortInt(-128);
  // 128 does not fit in a signed byte. Signed types are not widened the way unsigned ones are, so
  // the lowest value overflows.
  EXPECT_THROW(v.Negate(), EIntOverflow);
  v.Clear();
  v.SetAsLargeInt(INT64_MIN);
  EXPECT_THROW(v.Negate(), EIntOverflow);
  v.Clear();
  v.SetAsBoolean(false);
  v.Negate();
  // For LOGICAL, negation means NOT.
  EXPECT_TRUE(v.GetAsBoolean());
  v.Clear();
  v.SetAsExtended(DoubleToExtended(2.5));
  v.Negate();
  EXPECT_EQ(ExtendedToDouble(v.GetAsExtended()), -2.5);
  v.Clear();
  v.SetAsDayNumber(12);
  v.Negate();
  // A day number is negated as a plain integer, without a check that the result is a calendar
  // date.
  EXPECT_EQ(v.GetAsDayNumber(), -12);
  TZYRVariant s;
  s.SetAsString("x");
  EXPECT_EQ(NativeErrorOf([&] { s.Negate(); }), 30123);
  TZYRVariant n(bftSignedInt32);
  // Negating a typed null does nothing and raises no error.
  n.Negate();
  EXPECT_TRUE(n.IsNull());
}

}  // namespace
}  // namespace kv::engine
