// Opening a data set and moving through it: ends, record numbers and counts,
// bookmarks (nil, deleted rows, comparison), and what observers hear.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/sql/dataset/DataSetTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::datasettest {
namespace {

std::string Name(TZYRDataSet& S) { return S.GetField(kName).GetAsString(); }

TEST(DataSetNavigation, EndsRecordNumbersAndCounts) {
  TFixture f;
  f.Set->Open();
  EXPECT_TRUE(f.Set->IsEmpty());
  EXPECT_EQ(f.Set->GetRecNo(), -1);
  // The result is the number of rows really moved, which is 0 without rows.
  EXPECT_EQ(f.Set->MoveBy(3), 0);
  f.Fill(5);
  EXPECT_EQ(f.Set->GetRecordCount(), 5);

  // Fill leaves the data set on the first row.
  EXPECT_TRUE(f.Set->GetBof());
  EXPECT_EQ(Name(*f.Set), "N1");
  EXPECT_EQ(f.Set->GetRecNo(), 1);
  f.Set->Prior();  // at the first: nothing moves
  EXPECT_TRUE(f.Set->GetBof());
  EXPECT_EQ(Name(*f.Set), "N1");

  std::vector<std::string> seen;
  // Eof turns true only when a Next finds no further row, not on reaching the last one, so N5 is
  // still visited inside the loop.
  while (!f.Set->GetEof()) {
    seen.push_back(Name(*f.Set) + "@" + std::to_string(f.Set->GetRecNo()));
    f.Set->Next();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"N1@1", "N2@2", "N3@3", "N4@4", "N5@5"}));
  EXPECT_EQ(Name(*f.Set), "N5") << "Next past the end stays on the last row";
  EXPECT_EQ(f.Set->GetRecNo(), 5);

  // The sign of the result gives the direction. From N5 three steps back reach N2, from there only
  // one of ten is possible, and from N1 four of ten.
  EXPECT_EQ(f.Set->MoveBy(-3), -3);
  EXPECT_EQ(Name(*f.Set), "N2");
  EXPECT_EQ(f.Set->MoveBy(-10), -1);
  EXPECT_TRUE(f.Set->GetBof());
  EXPECT_EQ(f.Set->MoveBy(10), 4);
  EXPECT_TRUE(f.Set->GetEof());
  f.Set->Last();
  EXPECT_EQ(Name(*f.Set), "N5");
  EXPECT_EQ(f.Set->GetRecNo(), 5);
  // Record numbers count from 1, and a row reached by number clears both end flags.
  f.Set->SetRecNo(3);
  EXPECT_EQ(Name(*f.Set), "N3");
  EXPECT_FALSE(f.Set->GetBof() || f.Set->GetEof());

  f.Set->Close();
  EXPECT_EQ(f.Set->GetRecordCount(), 0);
  EXPECT_EQ(f.Set->GetDatabase(), nullptr) << "the component is released with the last use";
}

TEST(DataSetNavigation, Bookmarks) {
  TFixture f;
  f.Set->Open();
  f.Fill(4);
  TZYRBookmark nilMark{};
  nilMark.fill(0xFF);
  // The byte at index 6 is 0 in a nil bookmark as well as in a real one, as the check on the third
  // row's bookmark shows.
  nilMark[6] = 0;
  ASSERT_TRUE(TZYRDataSet::IsNilBookmark(nilMark));

  const TZYRBookmark first = f.Set->GetBookmark();
  f.Set->MoveBy(2);
  const TZYRBookmark third = f.Set->GetBookmark();
  EXPECT_EQ(third[6], 0);
  EXPECT_EQ(f.Set->CompareBookmarks(first, third), -1);
  EXPECT_EQ(f.Set->CompareBookmarks(third, first), 1);
  EXPECT_EQ(f.Set->CompareBookmarks(third, third), 0);
  // A nil bookmark compares after every row, the opposite of a deleted row's bookmark below.
  EXPECT_EQ(f.Set->CompareBookmarks(nilMark, first), 1);
  EXPECT_EQ(f.Set->CompareBookmarks(first, nilMark), -1);
  EXPECT_EQ(f.Set->CompareBookmarks(nilMark, nilMark), 0);
  EXPECT_EQ(Name(*f.Set), "N3") << "comparing leaves the current record alone";

  f.Set->GotoBookmark(first);
  EXPECT_EQ(Name(*f.Set), "N1");
  EXPECT_EQ(f.Set->GetRecNo(), 1);

  // A deleted row's bookmark is invalid and compares before every row.
  f.Set->GotoBookmark(third);
  f.Set->Delete();
  EXPECT_EQ(Name(*f.Set), "N4") << "the next row takes the deleted one's place";
  EXPECT_EQ(f.Set->GetRecordCount(), 3);
  EXPECT_FALSE(f.Set->BookmarkValid(third));
  EXPECT_TRUE(f.Set->BookmarkValid(first));
  EXPECT_EQ(f.Set->CompareBookmarks(third, first), -1);
  EXPECT_THROW(f.Set->GotoBookmark(third), EDatabaseError);
  // The refused jump leaves the current record where it was.
  EXPECT_EQ(Name(*f.Set), "N4");
}

// Rows added, deleted and moved through another data set between two steps
// are seen by the next step, in the order of the index being walked.
TEST(DataSetNavigation, StepsSeeChangesMadeBetweenThem) {
  TFixture f;
  f.Set->Open();
  for (const char* n : {"B", "D", "F", "H", "J"}) {
    f.Set->Append();
    f.Set->GetField(kName).SetAsString(n);
    f.Set->Post();
  }
  // Both walk the unique index on NAME, so a changed name also changes the row's place in the
  // walk.
  TTableDataSet byName(*f.Engine, "PEOPLE", "UX_NAME"), other(*f.Engine, "PEOPLE", "UX_NAME");
  for (TTableDataSet* s : {&byName, &other}) {
    s->SetDatabaseName("db");
    s->Open();
  }
  // A null To adds a row named From, an empty To deletes that row, and any other To renames it.
  auto change = [&](const char* From, const char* To) {
    TZYRVariant key;
    key.SetAsString(From);
    // The null test has to come before To is dereferenced below.
    if (To == nullptr) {
      other.Append();
      other.GetField(kName).SetAsString(From);
      other.Post();
      return;
    }
    // A failed ASSERT_TRUE leaves only this lambda, not the test around it.
    ASSERT_TRUE(other.Locate("NAME", {&key}));
    if (*To == 0) {
      other.Delete();
      return;
    }
    other.Edit();
    other.GetField(kName).SetAsString(To);
    other.Post();
  };
  std::vector<std::string> seen{Name(byName)};
  byName.Next();
  seen.push_back(Name(byName));  // D
  change("E", nullptr);          // added right after the current row
  byName.Next();
  seen.push_back(Name(byName));  // E
  change("F", "");               // the next row goes
  byName.Next();
  seen.push_back(Name(byName));  // H
  // With J renamed to A, nothing follows H any more: Next reports Eof and stays on H.
  change("J", "A");              // the next row moves before the first
  byName.Next();
  EXPECT_TRUE(byName.GetEof());
  // F is gone, so the row before H is the added E.
  byName.Prior();
  seen.push_back(Name(byName));  // E again, from H backwards
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "D", "E", "H", "E"}));
  byName.First();
  EXPECT_EQ(Name(byName), "A");
}

// Records what a bound control hears.
struct TLog : TZYRDataSetObserver {
  std::vector<std::string> Events;
  void ActiveChanged(TZYRDataSet&) override { Events.push_back("active"); }
  void DataSetChanged(TZYRDataSet&) override { Events.push_back("changed"); }
  void DataSetScrolled(TZYRDataSet&, int32_t D) override { Events.push_back("scrolled " + std::to_string(D)); }
  void RecordChanged(TZYRDataSet&, TZYRField* F) override {
    // A null field stands for the whole record and is logged as "*".
    Events.push_back("record " + (F ? F->GetFieldName() : std::string("*")));
  }
  // The state is logged as its number: 1 is browse, 2 is edit.
  void StateChanged(TZYRDataSet& S) override { Events.push_back("state " + std::to_string(int(S.GetState()))); }
  void UpdateRecord(TZYRDataSet&) override { Events.push_back("update"); }
  void CheckBrowseMode(TZYRDataSet&) override { Events.push_back("check"); }
};

TEST(DataSetNavigation, ObserversHearEveryChange) {
  TFixture f;
  TLog log;
  f.Set->AddObserver(log);
  f.Set->Open();
  f.Fill(2);
  // Drops what Open and Fill caused, so the list below starts with Next.
  log.Events.clear();
  f.Set->Next();
  f.Set->Edit();
  f.Set->GetField(kName).SetAsString("x");
  // Prior accounts for the last five events: the check, the update request to the observers, the
  // return to browse, the change and the scroll.
  f.Set->Prior();  // posts the pending edit first
  EXPECT_EQ(log.Events, (std::vector<std::string>{"check", "scrolled 1", "check", "state 2", "record NAME", "check",
                                                  "update", "state 1", "changed", "scrolled -1"}));
  // The log is destroyed before the fixture, so it has to be taken off the data set first. The
  // Close that follows adds nothing to it.
  f.Set->RemoveObserver(log);
  f.Set->Close();
  EXPECT_EQ(log.Events.back(), "scrolled -1");
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
