// Filters, searches and projections given hostile input: texts cut off,
// nested too deep or holding quotes, brackets and semicolons; searches with
// NULL and oversized values; projections the cursor refuses. Each raises the
// engine's error or gives the plain answer, and the data set stays usable.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/sql/dataset/DataSetTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::datasettest {
namespace {

using kv::test::NativeErrorOf;

// Rows N1..N3 (ages 1..3) and one with NAME NULL and the default age.
struct THostileFixture : TFixture {
  THostileFixture() {
    Set->Open();
    Fill(3);
    Set->Append();
    Set->Post();
  }
};

TEST(DataSetHostile, FilterTexts) {
  THostileFixture f;
  // The text, the native error of setting it (0: none) and the rows it
  // leaves. A text that does not parse leaves the data set unfiltered.
  const struct {
    std::string Text;
    int32_t Error;
    int64_t Rows;
  } cases[] = {
      {"NAME = 'abc", 30061, 0},
      {"[NAME", 30061, 0},
      {"[NA]]ME] = 'x'", 30115, 0},  // "NA]ME" is no field
      {"NAME = 'a'; DROP TABLE PEOPLE", 30072, 0},
      {"NAME = 'x' OR 1=1 --", 0, 4},
      {"NAME = 'it''s'", 0, 0},
      {"AGE = ", 30066, 0},
      {"NAME IS NULL", 0, 1},
      {"NAME = NULL", 0, 0},
      {"AGE / 0 = 1", 30128, 0},
      {"AGE = 99999999999999999999999", 0, 0},
      {std::string(20000, '(') + "AGE=1" + std::string(20000, ')'), 30139, 0},
      {std::string(200000, 'A'), 30063, 0},
      {"NAME = '" + std::string(100000, 'z') + "'", 0, 0},
      {std::string("AGE = 1") + '\0' + "x", 30062, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 40));
    EXPECT_EQ(NativeErrorOf([&] {
                f.Set->SetFilterText(c.Text);
                f.Set->SetFiltered(true);
              }),
              c.Error);
    EXPECT_EQ(f.Set->GetFiltered(), c.Error == 0 || c.Error == 30128) << "a division fails at the first read";
    EXPECT_EQ(NativeErrorOf([&] { f.Set->FindFirst(); }), c.Error) << "FindRecord parses the same text";
    if (c.Error == 0) EXPECT_EQ(f.Set->GetRecordCount(), c.Rows);
    f.Set->SetFiltered(false);
  }
  f.Set->SetFilterText("");
  EXPECT_EQ(f.Set->GetRecordCount(), 4);
}

TEST(DataSetHostile, SearchesWithNullAndOversizedValues) {
  THostileFixture f;
  TZYRVariant nul, big, n2;
  big.SetAsString(std::string(100000, 'N'));
  n2.SetAsString("N2");
  // Fields, values, found (or the native error) and the name then current.
  const struct {
    std::string Fields;
    std::vector<const TZYRVariant*> Values;
    int32_t Error;
    bool Found;
    std::string Current;
  } cases[] = {
      {"NAME", {&nul}, 0, true, ""},
      {"NAME;AGE", {&nul, &nul}, 0, false, ""},
      {"NAME", {&big}, 0, false, ""},
      {"NOTES", {&nul}, 0, true, "N1"},
      {"NAME;NAME", {&n2, &n2}, 0, true, "N2"},
      {"NAME", {}, 30112, false, ""},
      {"NAME", {&n2, &n2}, 30112, false, ""},
      {"[NAME]", {&n2}, 30115, false, ""},
      {std::string(100000, 'X'), {&n2}, 30115, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fields.substr(0, 40));
    for (TZYRLocateOptions o : {TZYRLocateOptions{}, TZYRLocateOptions{true, true}}) {
      f.Set->Last();
      bool found = false;
      EXPECT_EQ(NativeErrorOf([&] { found = f.Set->Locate(c.Fields, c.Values, o); }), c.Error);
      EXPECT_EQ(found, c.Found);
      if (found) EXPECT_EQ(f.Set->GetField(kName).GetAsString(), c.Current);
      EXPECT_EQ(NativeErrorOf([&] { f.Set->Lookup(c.Fields, c.Values, "NAME;AGE;NOTES"); }), c.Error);
    }
  }
}

// A projection the cursor refuses (at once or when the data set opens
// again) leaves a data set that opens on all its fields.
TEST(DataSetHostile, RefusedProjection) {
  THostileFixture f;
  const struct {
    std::vector<std::string> Fields, Names;
    int32_t Error;
  } cases[] = {
      {{"NAME", "NAME"}, {"", ""}, 10424},
      {{"NAME", "AGE"}, {"X", "X"}, 10424},
      {{"NOPE"}, {""}, 10323},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NativeErrorOf([&] { f.Set->Reopen(c.Fields, c.Names); }), c.Error);
    EXPECT_FALSE(f.Set->GetProjectionActive());
    f.Set->Open();
    EXPECT_EQ(f.Set->GetFieldCount(), 4);
    EXPECT_EQ(f.Set->GetRecordCount(), 4);
  }
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
