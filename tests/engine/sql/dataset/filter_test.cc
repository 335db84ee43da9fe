// Filters of a data set: the text with its options and parameters, the
// OnFilterRecord handler, FindRecord, Locate and Lookup around a filter and
// their scroll events, the extra filter expression and the projection.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/expressions/ZYRExpression.h"
#include "tests/engine/sql/dataset/DataSetTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::datasettest {
namespace {

using kv::test::NativeErrorOf;

std::vector<std::string> Names(TZYRDataSet& S) {
  std::vector<std::string> out;
  for (S.First(); !S.GetEof(); S.Next()) out.push_back(S.GetField(kName).GetAsString());
  return out;
}

std::string Current(TZYRDataSet& S) { return S.GetField(kName).GetAsString(); }

// Rows "Ann" 1, "anna" 2, "Bob" 3, "O'Brien" 4, "bobby" 5 (ages in order).
void FillNamed(TFixture& F) {
  int age = 0;
  for (const char* n : {"Ann", "anna", "Bob", "O'Brien", "bobby"}) {
    F.Set->Append();
    F.Set->GetField(kName).SetAsString(n);
    F.Set->GetField(kAge).SetAsInteger(++age);
    F.Set->Post();
  }
  F.Set->First();
}

TEST(DataSetFilter, TextOptionsAndParameters) {
  TFixture f;
  f.Set->Open();
  FillNamed(f);
  const struct {
    const char* Text;
    TZYRFilterOptions Options;
    std::vector<std::string> Expected;
  } cases[] = {
      {"AGE > 3", {}, {"O'Brien", "bobby"}},
      {"NAME = 'b*'", {}, {"bobby"}},                      // partial compare
      {"NAME = 'b*'", {true, false}, {"Bob", "bobby"}},    // and case-insensitive
      {"NAME = 'b*'", {false, true}, {}},                  // "*" is a plain character
      {"NAME = 'ann'", {true, false}, {"Ann"}},
      {"NAME = 'Bob' OR AGE = 1", {}, {"Ann", "Bob"}},
  };
  f.Set->SetFiltered(true);
  for (const auto& c : cases) {
    f.Set->SetFilterTextAndOptions(c.Text, c.Options);
    EXPECT_EQ(Names(*f.Set), c.Expected) << c.Text;
    EXPECT_EQ(f.Set->GetRecordCount(), int64_t(c.Expected.size())) << c.Text;
  }

  // A value read from a record reaches the filter as a parameter: its quote
  // is data, not syntax.
  f.Set->SetFiltered(false);
  TZYRVariant four;
  four.SetAsInteger(4);
  ASSERT_TRUE(f.Set->Locate("AGE", {&four}));
  const std::string stored = Current(*f.Set);
  ASSERT_EQ(stored, "O'Brien");
  f.Set->GetFilterParams().AddParam()->SetName("N");
  f.Set->GetFilterParams().FindParam("N")->SetAsString(stored);
  f.Set->SetFilterTextAndOptions("NAME = :N OR NAME = 'x'", {});
  f.Set->SetFiltered(true);
  EXPECT_EQ(Names(*f.Set), std::vector<std::string>{"O'Brien"});
  // A new value counts from the next refresh.
  f.Set->GetFilterParams().FindParam("N")->SetAsString("Bob");
  f.Set->Refresh();
  EXPECT_EQ(Names(*f.Set), std::vector<std::string>{"Bob"});

  // A text that does not parse raises and stays set; the set stays usable.
  EXPECT_NE(NativeErrorOf([&] { f.Set->SetFilterText("AGE >"); }), 0);
  EXPECT_EQ(f.Set->GetFilter(), "AGE >");
  f.Set->SetFilterText("AGE < 3");
  EXPECT_EQ(Names(*f.Set), (std::vector<std::string>{"Ann", "anna"}));
  // Unfiltered, the text is kept but not applied.
  f.Set->SetFiltered(false);
  EXPECT_EQ(f.Set->GetRecordCount(), 5);
  // Reopened, a filtered set applies its text again.
  f.Set->SetFiltered(true);
  f.Set->Close();
  f.Set->Open();
  EXPECT_EQ(f.Set->GetRecordCount(), 2);
}

TEST(DataSetFilter, OnFilterRecordHandler) {
  TFixture f;
  f.Set->Open();
  f.Fill(6);
  std::vector<std::string> asked;
  f.Set->SetFiltered(true);
  // Assigned while open and filtered: the next read already asks it.
  f.Set->SetOnFilterRecord([&](TZYRDataSet& S, bool& Accept) {
    EXPECT_EQ(S.GetState(), TZYRDataSetState::Filter);
    asked.push_back(S.GetField(kName).GetAsString());
    Accept = S.GetField(kAge).GetAsInteger() % 2 == 0;
  });
  EXPECT_FALSE(asked.empty()) << "First after the assignment reads through the handler";
  EXPECT_EQ(Names(*f.Set), (std::vector<std::string>{"N2", "N4", "N6"}));
  EXPECT_EQ(f.Set->GetState(), TZYRDataSetState::Browse);

  // Text and handler both apply.
  f.Set->SetFilterText("AGE > 3");
  EXPECT_EQ(Names(*f.Set), (std::vector<std::string>{"N4", "N6"}));

  // An exception in the handler goes to the application's handler and the
  // scan goes on, the record keeping the answer given so far.
  std::vector<std::string> errors;
  f.Set->OnHandleException = [&](TZYRDataSet&, std::exception_ptr E) {
    try {
      std::rethrow_exception(E);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  };
  f.Set->SetFilterText("");
  f.Set->SetOnFilterRecord([](TZYRDataSet& S, bool& Accept) {
    Accept = S.GetField(kAge).GetAsInteger() != 3;
    if (S.GetField(kAge).GetAsInteger() == 5) throw std::runtime_error("bad record");
  });
  EXPECT_EQ(Names(*f.Set), (std::vector<std::string>{"N1", "N2", "N4", "N5", "N6"}));
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "bad record");

  // Unassigned: every record again.
  f.Set->SetOnFilterRecord(nullptr);
  EXPECT_EQ(f.Set->GetRecordCount(), 6);
}

TEST(DataSetFilter, AnExternalCursorOutlivesItsDataSetsHandler) {
  TFixture f;
  f.Set->Open();
  f.Fill(3);
  f.Set->Close();
  TZYRLocalCursor c;
  c.SetSession(f.Db->GetHandle().get());
  c.SetTableName("PEOPLE");
  c.Open();
  c.InitFieldDefs();
  {
    TZYRDataSet set(*f.Engine);
    set.SetExternalCursor(&c);
    set.SetFiltered(true);
    set.SetOnFilterRecord([](TZYRDataSet& S, bool& Accept) { Accept = S.GetField(kAge).GetAsInteger() != 2; });
    set.Open();
    EXPECT_EQ(set.GetRecordCount(), 2);
  }
  // The cursor reads on after the data set went, asking nothing of it.
  int rows = 0;
  for (c.SetToBegin(); c.GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK;) ++rows;
  EXPECT_EQ(rows, 3);
}

TEST(DataSetFilter, SettingFilteredAgainStillGoesFirst) {
  TFixture f;
  f.Set->Open();
  f.Fill(4);
  int scrolls = 0;
  f.Set->AfterScroll = [&](TZYRDataSet&) { ++scrolls; };
  for (bool value : {false, true, true}) {
    f.Set->Last();
    scrolls = 0;
    f.Set->SetFiltered(value);
    EXPECT_EQ(Current(*f.Set), "N1") << value;
    EXPECT_EQ(scrolls, 1) << value;
  }
}

TEST(DataSetFilter, FindRecordUsesTheTextNotTheHandler) {
  TFixture f;
  f.Set->Open();
  f.Fill(6);
  int asked = 0;
  f.Set->SetOnFilterRecord([&](TZYRDataSet&, bool& Accept) {
    ++asked;
    Accept = false;
  });
  f.Set->SetFilterText("AGE = 2 OR AGE = 3 OR AGE = 5");
  ASSERT_FALSE(f.Set->GetFiltered());
  std::vector<std::string> found;
  for (bool ok = f.Set->FindFirst(); ok; ok = f.Set->FindNext()) found.push_back(Current(*f.Set));
  EXPECT_EQ(found, (std::vector<std::string>{"N2", "N3", "N5"}));
  EXPECT_EQ(Current(*f.Set), "N5") << "a failed FindNext stays on the last found";
  EXPECT_TRUE(f.Set->FindPrior());
  EXPECT_EQ(Current(*f.Set), "N3");
  EXPECT_TRUE(f.Set->FindLast());
  EXPECT_EQ(Current(*f.Set), "N5");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(f.Set->GetRecordCount(), 6) << "the text applied for the searches only";
  f.Set->First();
  f.Set->Next();
  EXPECT_EQ(Current(*f.Set), "N2");
}

TEST(DataSetFilter, LocateAndLookupEventsAndTheCurrentRecord) {
  TFixture f;
  f.Set->Open();
  f.Fill(5);
  std::vector<std::string> events;
  f.Set->BeforeScroll = [&](TZYRDataSet&) { events.push_back("before"); };
  f.Set->AfterScroll = [&](TZYRDataSet& S) { events.push_back("after " + S.GetField(kName).GetAsString()); };
  f.Set->MoveBy(1);
  events.clear();
  TZYRVariant v, name;

  v.SetAsInteger(99);
  EXPECT_FALSE(f.Set->Locate("AGE", {&v}));
  EXPECT_EQ(Current(*f.Set), "N2");
  EXPECT_EQ(events, std::vector<std::string>{"before"});
  f.Set->Next();
  EXPECT_EQ(Current(*f.Set), "N3") << "the cursor was put back on the current record";

  // With a filter, only rows that pass it are found.
  f.Set->SetFilterText("AGE <> 4");
  f.Set->SetFiltered(true);
  name.SetAsString("N4");
  EXPECT_FALSE(f.Set->Locate("NAME", {&name}));
  name.SetAsString("N5");
  events.clear();
  EXPECT_TRUE(f.Set->Locate("NAME", {&name}));
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after N5"}));
  EXPECT_EQ(f.Set->GetRecNo(), 4);

  // Lookup never moves the current record, and answers nothing without a match.
  f.Set->First();
  events.clear();
  v.SetAsInteger(3);
  auto found = f.Set->Lookup("AGE", {&v}, "NAME;ID");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->GetAsString(), "N3");
  EXPECT_EQ(found[1]->GetAsLargeInt(), 3);
  v.SetAsInteger(4);
  EXPECT_TRUE(f.Set->Lookup("AGE", {&v}, "NAME").empty());
  EXPECT_EQ(Current(*f.Set), "N1");
  EXPECT_TRUE(events.empty());
  f.Set->Next();
  EXPECT_EQ(Current(*f.Set), "N2") << "the next move starts from the current record";
  EXPECT_EQ(f.Set->GetState(), TZYRDataSetState::Browse);

  // Different counts of names and values, an unknown field: raised, nothing moves.
  EXPECT_EQ(NativeErrorOf([&] { f.Set->Locate("AGE;NAME", {&v}); }), 30112);
  EXPECT_NE(NativeErrorOf([&] { f.Set->Locate("NOPE", {&v}); }), 0);
  EXPECT_EQ(f.Set->GetState(), TZYRDataSetState::Browse);
  EXPECT_EQ(Current(*f.Set), "N2");
}

TEST(DataSetFilter, ProjectionAndExtraFilter) {
  TFixture f;
  f.Set->Open();
  f.Fill(4);
  EXPECT_EQ(NativeErrorOf([&] { f.Set->Reopen({"NAME", "AGE"}, {"X"}); }), 10321);
  EXPECT_EQ(NativeErrorOf([&] { f.Set->Reopen({}, {}); }), 10322);
  EXPECT_FALSE(f.Set->GetProjectionActive());

  f.Set->Reopen({"AGE", "NAME"}, {"YEARS", ""});
  EXPECT_TRUE(f.Set->GetProjectionActive());
  ASSERT_EQ(f.Set->GetFieldCount(), 2);
  EXPECT_EQ(f.Set->GetField(0).GetFieldName(), "YEARS");
  EXPECT_EQ(f.Set->GetField(1).GetFieldName(), "NAME");
  EXPECT_EQ(f.Set->FieldByName("YEARS").GetAsInteger(), 1);
  EXPECT_EQ(f.Set->GetField(1).GetAsString(), "N1");

  auto e = std::make_unique<TZYRExpression>();
  e->ParseText(f.Set->GetCursor(), "AGE >= 3", false, false);
  f.Set->SetFilterExpression(std::move(e));
  f.Set->Refresh();
  EXPECT_EQ(f.Set->GetRecordCount(), 2);
  f.Set->First();
  EXPECT_EQ(f.Set->GetField(1).GetAsString(), "N3");

  f.Set->Close();
  EXPECT_FALSE(f.Set->GetProjectionActive());
  f.Set->Open();
  EXPECT_EQ(f.Set->GetFieldCount(), 4) << "a projection lasts until the data set closes";
}

TEST(DataSetFilter, OperationsWithoutACursor) {
  TFixture f;
  const std::vector<std::pair<int32_t, std::function<void()>>> calls = {
      {10269, [&] { f.Set->ApplyFilter(); }},
      {10270, [&] { f.Set->ClearFilter(); }},
      {10271, [&] { f.Set->LocateRecord("ID", {nullptr}, {}); }},
      {10300, [&] { f.Set->SetFilterExpression(nullptr); }},
      {10320, [&] { f.Set->Reopen({"ID"}, {""}); }},
  };
  for (const auto& [code, call] : calls) EXPECT_EQ(NativeErrorOf(call), code);
  // Inactive, the setters only store.
  f.Set->SetFilterText("AGE > 1");
  f.Set->SetFiltered(true);
  f.Set->SetOnFilterRecord([](TZYRDataSet&, bool&) {});
  EXPECT_EQ(f.Set->GetFilter(), "AGE > 1");
  EXPECT_TRUE(f.Set->GetFiltered());
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
