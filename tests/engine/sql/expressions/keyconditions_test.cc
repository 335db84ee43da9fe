// Index search terms taken out of a filter: which comparisons an index
// serves and with which bound, constants moved to the field's type, terms
// given back, and equalities that can never hold.
#include <gtest/gtest.h>

#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "tests/engine/sql/cursor/CursorTestSupport.h"

namespace kv::engine::sql {
namespace {

using namespace cursortest;

// Filters are parsed and bound against a cursor on an indexed table, then searched for terms an
// index can serve. Extraction moves such terms out of the tree into a condition array and records
// in a restore list how to put them back, so a test checks both sides: what the array received and
// what the tree still holds. RestoreConditions must run before the full filter can be evaluated
// again. Equalities that no stored text can meet are asked for separately and need no extraction.
struct Fixture {
  // Declared before Cursor so that the cursor is destroyed first, while its database still exists.
  TDb Db;
  std::unique_ptr<TZYRLocalCursor> Cursor;
  explicit Fixture(bool CaseInsensitiveName) {
    TPeople p(true, true, CaseInsensitiveName);  // PK on ID, NAME, AGE descending
    Db.Create(p);
    Cursor = Db.Open();
  }
};

TEST(KeyConditions, WhichComparisonsBecomeWhichBounds) {
  struct Case {
    const char* Filter;
    bool CaseInsensitive, Partial, CaseInsensitiveIndex;
    int Kind;        // ckNone: stays in the tree
    int32_t KeyAge;  // the bound written for AGE terms (-1: not checked)
  };
  // A literal on the left turns the comparison round: 5 < ID is ID > 5. A descending column turns
  // it once more, so AGE > 5 becomes ckLess 5. A fraction is cut to the integer below: AGE >= 2.5
  // means AGE > 2, hence ckLess 2, and AGE < 2.5 means AGE <= 2, hence ckGreaterEqual 2. AGE = 2.5
  // has no integer form and stays. NAME terms need an index whose case rule equals the filter's.
  const Case cases[] = {
      {"ID > 5", false, false, false, ckGreater, -1},
      {"5 < ID", false, false, false, ckGreater, -1},
      {"5 >= ID", false, false, false, ckLessEqual, -1},
      {"ID <> 5", false, false, false, ckNone, -1},
      {"ID = 5", false, false, false, ckEqual, -1},
      {"AGE > 5", false, false, false, ckLess, 5},  // descending index
      {"AGE <= 5", false, false, false, ckGreaterEqual, 5},
      {"AGE >= 2.5", false, false, false, ckLess, 2},  // AGE > 2 on a descending index
      {"AGE < 2.5", false, false, false, ckGreaterEqual, 2},
      {"AGE = 2.5", false, false, false, ckNone, -1},
      {"AGE = NULL", false, false, false, ckNone, -1},
      {"NAME = 'x'", true, false, false, ckNone, -1},
      {"NAME = 'x'", true, false, true, ckEqual, -1},
      {"NAME = 'x'", false, false, true, ckNone, -1},
      {"NAME = 'x*'", false, true, false, ckNone, -1},
      {"ID + 0 = 5", false, false, false, ckNone, -1},
      {"ID = 5 OR ID = 6", false, false, false, ckNone, -1},
  };
  for (const Case& k : cases) {
    // Made anew for each case, since the case rule of the NAME index is fixed when the table is
    // created.
    Fixture f(k.CaseInsensitiveIndex);
    TZYRExpression e;
    e.ParseText(f.Cursor.get(), k.Filter, k.CaseInsensitive, k.Partial);
    e.BindCursor(f.Cursor.get());
    TZYRScanSearchConditionArray conditions;
    TZYRScanRestoreList restore;
    e.ExtractScanConditions(f.Cursor->GetIndexDefs(), conditions, restore);
    if (k.Kind == ckNone) {
      EXPECT_EQ(conditions.GetCount(), 0) << k.Filter;
      EXPECT_FALSE(e.IsEmpty()) << k.Filter;
      continue;
    }
    ASSERT_EQ(conditions.GetCount(), 1) << k.Filter;
    EXPECT_EQ(conditions.GetItem(0).Kind, k.Kind) << k.Filter;
    EXPECT_EQ(conditions.GetItem(0).ColumnCount, 1);
    EXPECT_TRUE(e.IsEmpty()) << k.Filter << ": the term left the tree";
    if (k.KeyAge >= 0) {
      TZYRVariant v;
      const TZYRFieldDef& age = *f.Cursor->GetFieldDefs().GetItem(2);
      // The bound is stored in record layout, so AGE is read from the condition's buffer at the
      // same offset and size as from a row.
      v.SetBuffer(conditions.GetItem(0).RecordBuffer + age.GetMemoryOffset(), age.GetMemoryDataSize(), false,
                  age.GetBaseType());
      EXPECT_EQ(v.GetAsInteger(), k.KeyAge) << k.Filter;
    }
    TZYRScanSearchConditionArray::RestoreConditions(restore);
    EXPECT_FALSE(e.IsEmpty()) << k.Filter << ": given back";
  }
}

TEST(KeyConditions, TermsTakenFromAnAndComeBackUnderOneAnd) {
  Fixture f(false);
  Insert(*f.Cursor, 1, "a", 7);
  f.Cursor->SetToBegin();
  ASSERT_EQ(f.Cursor->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  TZYRExpression e;
  e.ParseText(f.Cursor.get(), "ID = 1 AND NAME <> 'b' AND AGE = 7", false, false);
  e.BindCursor(f.Cursor.get());
  TZYRScanSearchConditionArray conditions;
  TZYRScanRestoreList restore;
  e.ExtractScanConditions(f.Cursor->GetIndexDefs(), conditions, restore);
  // ID and AGE each yield a condition; "<>" has no bound to offer, so the NAME term is the one
  // left.
  EXPECT_EQ(conditions.GetCount(), 2);
  ASSERT_FALSE(e.IsEmpty()) << "NAME <> 'b' stays";
  TZYRScanSearchConditionArray::RestoreConditions(restore);
  ASSERT_TRUE(IsAndNode(e.GetRoot()));
  // Three operands directly under the root show that the returned terms joined the remaining one
  // instead of nesting a second AND.
  EXPECT_EQ(e.GetRoot()->Operands().size(), 3u);
  e.BindRecordBuffer(f.Cursor->GetRecordBuffer().Data());
  EXPECT_TRUE(e.GetValueAsBoolean()) << "every term is evaluated again";
}

TEST(KeyConditions, AnEqualityLongerThanItsTextFieldNeverHolds) {
  Fixture f(false);
  struct Case {
    const char* Filter;
    bool Impossible;
  } const cases[] = {{"NAME = 'abcdefghijk'", true},  {"'abcdefghijk' = NAME AND ID = 1", true},
                     {"NAME = 'abcdefghij'", false},  {"NAME > 'abcdefghijk'", false},
                     {"NAME = 'abcdefghijk' OR ID = 1", false}};
  // The literal has 11 characters where 10 still fit. Either side of "=" counts, and one such term
  // under AND rules out the whole filter. Under OR the other branch can still hold, and ">" can be
  // true for a longer literal, as with a NAME of 'b'.
  for (const Case& k : cases) {
    TZYRExpression e;
    e.ParseText(f.Cursor.get(), k.Filter, false, false);
    e.BindCursor(f.Cursor.get());
    EXPECT_EQ(e.HasImpossibleCondition(), k.Impossible) << k.Filter;
  }
}

}  // namespace
}  // namespace kv::engine::sql
