// The record bitmap: order kept as added, sorted-list duplicate refusal,
// navigation steps in list order, and the errors of absent IDs and numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;

// Supplies the bitmap with a settable row count and answers no to both questions about special
// ways of comparing IDs.
struct TTableStub : TZYRBitmapTable {
  int64_t GetTableRecordCount() override { return Rows; }
  bool GetRecordIDComparePageOnly() const override { return false; }
  bool GetRecordIDCompareAsInt64() const override { return false; }
  int64_t Rows = 0;
};

TZYRRecordID R(int32_t Page, uint16_t Item) { return {Page, Item}; }

// The list is sorted while IDs arrive in ascending order, and only then is a repeated ID an error.
// Pages 1 to 30 keep it sorted; R(5, 1) arriving after R(30, 0) ends that, and the list stays
// usable in arrival order.
TEST(RecordBitmapTest, AddKeepsOrderAndRefusesOnlySortedDuplicates) {
  TTableStub table;
  TZYRRecordBitmap map(&table);
  EXPECT_EQ(NativeErrorOf([] { TZYRRecordBitmap none(nullptr); }), 10425);
  map.Reset(true);
  for (int i = 1; i <= 30; ++i) map.Add(R(i, 0));
  EXPECT_TRUE(map.IsSorted());
  EXPECT_EQ(NativeErrorOf([&] { map.Add(R(30, 0)); }), 11328);
  EXPECT_TRUE(map.Contains(R(17, 0)));  // bisection over a sorted list
  EXPECT_FALSE(map.Contains(R(17, 1)));
  map.Add(R(5, 1));  // out of order: unsorted from now on
  EXPECT_FALSE(map.IsSorted());
  EXPECT_EQ(NativeErrorOf([&] { map.Add(R(5, 1)); }), 0);  // an unsorted list no longer refuses
  EXPECT_EQ(map.GetCount(), 32);
  // R(5, 1) now stands at 31 and 32; the look-up gives the first of them.
  EXPECT_EQ(map.GetRecNo(R(5, 1)), 31);
  EXPECT_TRUE(map.Contains(R(5, 1)));
  EXPECT_EQ(map.GetRecNo(R(99, 0)), -1);

  map.Reset(false);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_TRUE(map.IsSorted());
}

// In Insert the third argument puts the ID last and the fourth puts it first; with both false it
// goes right behind the anchor. From 1, 3 the list becomes 1, 2, 3, then 0, 1, 2, 3, then 0, 1, 2,
// 3, 9.
TEST(RecordBitmapTest, InsertRemoveAndNumbers) {
  TTableStub table;
  table.Rows = 50000;
  TZYRRecordBitmap map(&table);
  map.Reset(true);
  map.PrepareForTable();
  map.Add(R(1, 0));
  map.Add(R(3, 0));
  map.Insert(R(2, 0), R(1, 0), false, false);
  map.Insert(R(0, 0), R(1, 0), false, true);
  map.Insert(R(9, 0), R(1, 0), true, false);
  // The IDs happen to be ascending here, but inserting has still given up the sorted state.
  EXPECT_FALSE(map.IsSorted());
  std::vector<int32_t> pages;
  for (int64_t n = 1; n <= map.GetCount(); ++n) pages.push_back(map.GetRecordID(n).PageNo);
  EXPECT_EQ(pages, (std::vector<int32_t>{0, 1, 2, 3, 9}));

  struct Case {
    const char* what;
    std::function<void()> f;
    int32_t code;
  } cases[] = {
      {"insert after an absent ID", [&] { map.Insert(R(4, 0), R(7, 7), false, false); }, 11332},
      {"remove an absent ID", [&] { map.Remove(R(7, 7)); }, 11327},
      {"record number 0", [&] { map.GetRecordID(0); }, 11326},
      {"record number past the end", [&] { map.GetRecordID(6); }, 11326},
  };
  // The refused calls must leave the five IDs alone, because the checks after this loop count on
  // them. Record numbers start at 1, so 6 is the first past the end.
  for (auto& c : cases) EXPECT_EQ(NativeErrorOf(c.f), c.code) << c.what;
  map.Remove(R(2, 0));
  // Removing page 2 closes the gap, so page 3 moves from number 4 to number 3.
  EXPECT_EQ(map.GetRecordID(3).PageNo, 3);
  EXPECT_EQ(map.GetCount(), 4);
}

// Look-ups of a large unsorted list, many between changes (they go through
// an index then) and single ones after a change, against a plain vector.
TEST(RecordBitmapTest, LookUpsOfALargeUnsortedListMatchAModel) {
  TTableStub table;
  TZYRRecordBitmap map(&table);
  map.Reset(true);
  std::vector<TZYRRecordID> model;
  std::mt19937 rng(11);
  // Pages run from -5 to 394 with items 0 to 2, which gives 1200 possible IDs: repeats can occur,
  // and negative page numbers are covered.
  auto randomID = [&] { return R(int32_t(rng() % 400) - 5, uint16_t(rng() % 3)); };
  for (int i = 0; i < 300; ++i) {
    const TZYRRecordID id = randomID();
    map.Add(id);
    model.push_back(id);
  }
  // Mirrors GetRecNo: the first match counted from 1, or -1 when the ID is absent.
  auto position = [&](const TZYRRecordID& ID) {
    const auto it = std::find(model.begin(), model.end(), ID);
    return it == model.end() ? int64_t(-1) : int64_t(it - model.begin()) + 1;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const int lookups = rng() % 2 ? 1 : 20;
    for (int k = 0; k < lookups; ++k) {
      // About two look-ups in three take an ID from the list; the rest are random and may miss.
      const TZYRRecordID id = rng() % 3 ? model[rng() % model.size()] : randomID();
      ASSERT_EQ(map.GetRecNo(id), position(id));
      ASSERT_EQ(map.Contains(id), position(id) > 0);
      TZYRNavigationInfo info;
      info.Mode = nmNext;
      info.RecordID = id;
      map.GetRecord(info);
      const int64_t at = position(id);
      // The position counts from 1 while the vector counts from 0, so model[at] is already the
      // next ID. At position 300 of 300 there is none, hence nsAfterLast.
      ASSERT_EQ(info.Status, at < 0 ? nsNotFound : at < int64_t(model.size()) ? nsRead : nsAfterLast);
      if (info.Status == nsRead) {
        ASSERT_EQ(info.RecordID, model[size_t(at)]);
      }
    }
    const TZYRRecordID id = randomID();
    switch (rng() % 4) {
      case 0:
        map.Add(id);
        model.push_back(id);
        break;
      case 1: {
        const TZYRRecordID after = model[rng() % model.size()];
        map.Insert(id, after, false, false);
        // The position counted from 1 is also the offset just behind the first match, where Insert
        // places the new ID.
        model.insert(model.begin() + position(after), id);
        break;
      }
      case 2:
        // The random ID serves as its own anchor and may be absent, so inserting at the front must
        // not depend on finding the anchor.
        map.Insert(id, id, false, true);
        model.insert(model.begin(), id);
        break;
      default: {
        // With repeats, both sides drop the first match. The list starts with 300 IDs and loses at
        // most one a round, so after 200 rounds it cannot be empty.
        const TZYRRecordID gone = model[rng() % model.size()];
        map.Remove(gone);
        model.erase(model.begin() + (position(gone) - 1));
      }
    }
    ASSERT_EQ(map.GetCount(), int64_t(model.size()));
  }
}

// While Collect is on, Contains answers true for an ID that was not there and adds it. Once it is
// off, asking for R(7, 0) answers false and leaves the count at 2.
TEST(RecordBitmapTest, CollectAddsWhatItTests) {
  TTableStub table;
  TZYRRecordBitmap map(&table);
  map.Reset(true);
  map.SetCollect(true);
  EXPECT_TRUE(map.Contains(R(4, 2)));
  EXPECT_TRUE(map.Contains(R(6, 0)));
  EXPECT_EQ(map.GetCount(), 2);
  map.Reset(true);  // clears Collect, keeps the set
  EXPECT_FALSE(map.GetCollect());
  EXPECT_FALSE(map.Contains(R(7, 0)));
  EXPECT_EQ(map.GetCount(), 2);
}

// Changes recorded for undo go back exactly, in nested scopes too: an inner
// scope that ends keeps its changes for the outer one to take back, one that
// rolls back leaves the outer one's; a reset inside is taken back as well.
TEST(RecordBitmapTest, UndoGivesBackTheSetAsItWas) {
  TTableStub table;
  TZYRRecordBitmap map(&table);
  map.Reset(true);
  for (int i = 1; i <= 40; ++i) map.Add(R(i, 0));
  // Everything an undo must restore: the IDs in order and both flags, compared together.
  struct TState {
    std::vector<TZYRRecordID> IDs;
    bool Sorted, Active;
    bool operator==(const TState&) const = default;
  };
  const auto state = [&] {
    TState s{{}, map.IsSorted(), map.GetActive()};
    for (int64_t n = 1; n <= map.GetCount(); ++n) s.IDs.push_back(map.GetRecordID(n));
    return s;
  };
  std::mt19937 rng(11);
  // Starts above the 40 seeded pages and only grows, even across rollbacks, so no ID repeats. The
  // look-up check at the end of a round needs this, since GetRecNo gives the first match.
  int32_t next = 100;
  const auto change = [&] {
    const int64_t n = map.GetCount();
    // An empty list can only be inserted into; it would also make the modulo by n divide by zero.
    // The anchor R(0, 0) is never in the list, which is fine for inserts at either end.
    switch (n == 0 ? 0 : rng() % 4) {
      case 0: map.Insert(R(next++, 0), R(0, 0), true, false); break;
      case 1: map.Insert(R(next++, 1), map.GetRecordID(1 + int64_t(rng() % n)), false, false); break;
      case 2: map.Insert(R(next++, 2), R(0, 0), false, true); break;
      default: map.Remove(map.GetRecordID(1 + int64_t(rng() % n))); break;
    }
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const TState before = state();
    const size_t outer = map.BeginUndo();
    for (int i = 0; i < 5; ++i) change();
    const TState middle = state();
    const size_t inner = map.BeginUndo();
    for (int i = 0; i < 5; ++i) change();
    // Round 0 takes this reset back through the inner scope, round 9 through the outer one, and
    // round 3 keeps it, so later rounds start from a short list.
    if (round % 3 == 0) {
      map.Reset(false);  // a rebuild inside the change
      map.Reset(true);
      map.Add(R(next++, 3));
    }
    if (round % 2 == 0) {
      map.RollbackTo(inner);
      EXPECT_EQ(state(), middle);
    }
    // Rolling back does not close a scope, so the inner one is ended on both paths, and before the
    // outer one.
    map.EndUndo(inner);
    for (int i = 0; i < 3; ++i) change();
    const TState after = state();
    if (round % 4 == 3) {
      map.EndUndo(outer);  // kept
      EXPECT_EQ(state(), after);
      continue;
    }
    map.RollbackTo(outer);
    map.EndUndo(outer);
    EXPECT_EQ(state(), before);
    // Look-ups after an undo answer from the list as it is now.
    for (int64_t n = 1; n <= map.GetCount(); ++n) ASSERT_EQ(map.GetRecNo(map.GetRecordID(n)), n);
  }
  // Outside a scope nothing is recorded and nothing taken back.
  const TState now = state();
  map.RollbackTo(0);
  EXPECT_EQ(state(), now);
}

// Neighbours follow list order, not page order: in 5, 3, 8 the ID after 3 is 8 and the one before
// it is 5. BeforeFirst and AfterLast replace the starting ID, so those rows leave it at 0.
TEST(RecordBitmapTest, NavigationSteps) {
  TTableStub table;
  TZYRRecordBitmap map(&table);
  struct Step {
    const char* what;
    bool active;
    std::vector<int32_t> pages;
    bool before, after;
    int32_t from;
    uint8_t mode;
    uint8_t status;
    int32_t reached;  // page of the ID reached, -1 when unchanged
  } steps[] = {
      {"inactive", false, {1}, true, false, 0, nmNext, nsNotFound, -1},
      {"empty", true, {}, true, false, 0, nmNext, nsAfterLast, -1},
      {"next from before first", true, {1}, true, false, 0, nmNext, nsRead, 1},
      {"prior from before first", true, {1, 2}, true, false, 0, nmPrior, nsBeforeFirst, -1},
      {"current from before first", true, {1, 2}, true, false, 0, nmCurrent, nsNotFound, -1},
      {"prior from after last", true, {1, 2}, false, true, 0, nmPrior, nsRead, 2},
      {"next from after last", true, {1, 2}, false, true, 0, nmNext, nsAfterLast, -1},
      {"next from the only ID", true, {1}, false, false, 1, nmNext, nsAfterLast, -1},
      {"next in the middle", true, {5, 3, 8}, false, false, 3, nmNext, nsRead, 8},
      {"prior in the middle", true, {5, 3, 8}, false, false, 3, nmPrior, nsRead, 5},
      {"prior from the first", true, {5, 3, 8}, false, false, 5, nmPrior, nsBeforeFirst, -1},
      {"current present", true, {5, 3, 8}, false, false, 8, nmCurrent, nsRead, 8},
      {"current absent", true, {5, 3, 8}, false, false, 4, nmCurrent, nsNotFound, -1},
  };
  for (const auto& s : steps) {
    // Emptying comes first because Reset(true) can keep the IDs it finds, as the collecting test
    // shows.
    map.Reset(false);
    map.Reset(s.active);
    for (int32_t p : s.pages) map.Add(R(p, 0));
    TZYRNavigationInfo info;
    info.BeforeFirst = s.before;
    info.AfterLast = s.after;
    info.RecordID = R(s.from, 0);
    info.Mode = s.mode;
    map.GetRecord(info);
    EXPECT_EQ(info.Status, s.status) << s.what;
    // A step that reaches nothing must leave the caller's ID as it was.
    EXPECT_EQ(info.RecordID.PageNo, s.reached == -1 ? s.from : s.reached) << s.what;
  }
}

}  // namespace
}  // namespace kv::engine
