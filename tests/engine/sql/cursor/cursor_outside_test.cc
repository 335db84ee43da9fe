// Attacks from outside the cursor's authors: filters whose constants do not
// fit their field exactly (negative fractions, values past the field's range,
// text longer than the field, NULL) under NOT and OR, with and without the
// indexes that could serve them (descending and case-insensitive ones
// included), on memory and disk tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/sql/cursor/CursorTestSupport.h"

namespace kv::engine::sql::cursortest {
namespace {

struct TPerson {
  int32_t Id;
  std::optional<std::string> Name;
  std::optional<int32_t> Age;
};

const std::vector<TPerson> kPeople = {
    {1, "abcdefghij", -3}, {2, "abcdefghi", -1}, {3, "ABC", 0},       {4, "abc", 2},
    {5, std::nullopt, 3},  {6, "b", std::nullopt}, {7, "Abd", 2147483647}, {8, "", -2147483647},
};

std::vector<int32_t> FilteredIds(TZYRLocalCursor& C, const std::string& Filter, bool CaseInsensitive) {
  C.SetFilter(Filter, CaseInsensitive, false);
  std::vector<int32_t> ids = Ids(C);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(CursorOutside, FiltersWithInexactConstantsSelectTheSameRowsWithAndWithoutIndexes) {
  const std::vector<std::string> filters = {
      "AGE > -0.5",
      "AGE >= -0.5",
      "AGE < -0.5",
      "AGE <= -1.5",
      "AGE = -1.5",
      "AGE <> 2.5",
      "NOT (AGE >= 2.5)",
      "AGE >= 2.5 OR ID = 1",
      "AGE > 3000000000",
      "AGE < 3000000000",
      "AGE > -3000000000",
      "AGE <= -3000000000",
      "AGE = 2147483647.5",
      "AGE <= 2147483647.5",
      "AGE = NULL",
      "AGE <> NULL",
      "NOT (AGE = NULL)",
      "AGE IS NULL OR AGE < -2",
      "ID > 3 AND ID < 3.5",
      "ID >= -0.5 AND ID <= 2.5",
      "NAME = 'abcdefghijk'",
      "NAME >= 'abcdefghijk'",
      "NAME < 'abcdefghijk'",
      "NAME <= 'abcdefghij'",
      "NOT (NAME > 'abcdefghijk')",
      "NAME = ''",
      "NAME > 'ABC' AND NAME < 'abd'",
  };
  for (TWhere where : {wMemory, wDisk})
    for (bool ci : {false, true}) {
      TDb db(where);
      TPeople indexed(true, true, ci);
      db.Create(indexed, "PEOPLE");
      db.Create(TPeople(false), "BARE");
      auto a = db.Open("PEOPLE");
      auto b = db.Open("BARE");
      for (const TPerson& p : kPeople) {
        Insert(*a, p.Id, p.Name, p.Age);
        ASSERT_EQ(a->GetStatus(), 0) << a->GetStatusMessage();
        Insert(*b, p.Id, p.Name, p.Age);
      }
      for (const std::string& f : filters)
        for (bool ciFilter : {false, true}) {
          SCOPED_TRACE(f + (where == wDisk ? " (disk)" : "") + (ci ? " (ci index)" : "") +
                       (ciFilter ? " (ci filter)" : ""));
          EXPECT_EQ(FilteredIds(*a, f, ciFilter), FilteredIds(*b, f, ciFilter));
        }
    }
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
