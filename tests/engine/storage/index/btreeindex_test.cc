// The index's row side: entries following rows, unique checks, range scans
// (bounds, duplicates, resuming, empty ranges), estimates, record numbers and
// duplicate removal under a record bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "tests/support/BTreeTestSupport.h"
#include "tests/support/doubles/CursorDouble.h"

namespace kv::engine {
namespace {

using namespace testing;

// Rows with keys 1 .. 20 on a 128-byte page (many leaves); row i has id i.
class BTreeRowsTest : public ::testing::Test {
 protected:
  // The rows go in one by one in key order, and since the id equals the key, the expected ids of a
  // scan can be read as keys.
  BTreeRowsTest() : table({{"a", aftInteger}}, {{"a"}}), store(DiskStore(dir, 128)), tree(*store, table.keyRef) {
    for (int i = 1; i <= 20; ++i) tree.InsertRecordKey(kSession, Rec(i).data(), Id(i));
  }
  // No value gives a record whose column is NULL. A temporary result is enough for a call that
  // takes its data pointer, but a search condition keeps the pointer and needs a named vector.
  std::vector<uint8_t> Rec(std::optional<int> v) {
    return table.Record({v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt});
  }
  // The row number goes into PageNo, which is the part the tests compare.
  static TZYRRecordID Id(int i) { return {i, 0}; }
  // The ids a scan answers from its first call on.
  std::vector<int> Scan(bool Forward, TZYRScanSearchCondition* Start, TZYRScanSearchCondition* End) {
    // One state serves the whole loop because the position between calls lives in it; that is why
    // no current row is passed. Start and End follow the scan direction, so a backward scan starts
    // at its upper bound.
    TZYRIndexScanState state;
    std::vector<int> ids;
    TZYRRecordID id;
    for (bool first = true; tree.ScanNext(kSession, first, Forward, Start, End, nullptr, id, &state); first = false)
      ids.push_back(id.PageNo);
    return ids;
  }
  // The condition stores a raw pointer into Record, so Record must outlive it and must not be
  // resized. The non-const reference keeps a temporary from being passed by mistake.
  TZYRScanSearchCondition Bound(uint8_t Kind, std::vector<uint8_t>& Record) {
    TZYRScanSearchCondition c;
    c.Kind = Kind;
    c.RecordBuffer = Record.data();
    c.ColumnCount = 1;
    c.IndexID = 1;
    return c;
  }

  // Members are built in this order: the tree needs the store and the table's key, and the store
  // needs the directory. Destruction runs in reverse, so the tree goes before the store and the
  // store before its directory.
  ScratchDir dir;
  TTable table;
  std::unique_ptr<TZYRDiskPageManager> store;
  TZYRBTreeIndex tree;
};

TEST_F(BTreeRowsTest, ScansBetweenBounds) {
  auto r5 = Rec(5), r10 = Rec(10), r30 = Rec(30), r0 = Rec(0), r7 = Rec(7);
  auto ge5 = Bound(ckGreaterEqual, r5), le10 = Bound(ckLessEqual, r10), gt5 = Bound(ckGreater, r5),
       lt10 = Bound(ckLess, r10), ge30 = Bound(ckGreaterEqual, r30), lt0 = Bound(ckLess, r0),
       eq7 = Bound(ckEqual, r7), eq30 = Bound(ckEqual, r30);
  auto ge10 = Bound(ckGreaterEqual, r10), le5 = Bound(ckLessEqual, r5);
  std::vector<int> all(20);
  for (int i = 0; i < 20; ++i) all[size_t(i)] = i + 1;
  // The start is the bound the scan meets first: for 5 to 10 it is >= 5 going forward and <= 10
  // going backward. A null end leaves the far side open, except that a single equality also stops
  // the scan once its key has passed.
  struct Case {
    const char* what;
    bool forward;
    TZYRScanSearchCondition *start, *end;
    std::vector<int> ids;
  } cases[] = {
      {">= 5 and <= 10", true, &ge5, &le10, {5, 6, 7, 8, 9, 10}},
      {"<= 10 and >= 5, backward", false, &le10, &ge5, {10, 9, 8, 7, 6, 5}},
      {"> 5 and < 10", true, &gt5, &lt10, {6, 7, 8, 9}},
      {"one equality bounds both ends", true, &eq7, nullptr, {7}},
      {"one equality bounds both ends, backward", false, &eq7, nullptr, {7}},
      {"one lower bound runs to the end", true, &ge5, nullptr, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"no condition", true, nullptr, nullptr, all},
      {"nothing above the range", true, &ge30, nullptr, {}},
      {"no key equal", true, &eq30, nullptr, {}},
      {"empty two-sided range", true, &ge10, &le5, {}},
      {"empty two-sided range, backward", false, &le5, &ge10, {}},
      {"far bound satisfied by no entry", true, &ge5, &lt0, {}},
  };
  for (auto& c : cases) EXPECT_EQ(Scan(c.forward, c.start, c.end), c.ids) << c.what;

  // A first call needs a state (20077 without one), and that state must not already belong to a
  // running scan (20078). Scan therefore makes a fresh one each time.
  TZYRIndexScanState state;
  TZYRRecordID id;
  EXPECT_EQ(NativeErrorOf([&] { tree.ScanNext(kSession, true, true, &ge5, nullptr, nullptr, id, nullptr); }), 20077);
  ASSERT_TRUE(tree.ScanNext(kSession, true, true, &ge5, nullptr, nullptr, id, &state));
  EXPECT_EQ(NativeErrorOf([&] { tree.ScanNext(kSession, true, true, &ge5, nullptr, nullptr, id, &state); }), 20078);
}

TEST_F(BTreeRowsTest, DuplicatesAndResumedScans) {
  for (int i = 21; i <= 32; ++i) tree.InsertRecordKey(kSession, Rec(7).data(), Id(i));  // 13 rows with key 7
  auto r7 = Rec(7);
  auto eq7 = Bound(ckEqual, r7);
  std::vector<int> sevens = Scan(true, &eq7, nullptr);
  std::vector<int> backward = Scan(false, &eq7, nullptr);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, sevens);  // the run's end, found after the first answer, stops both ways alike
  // The order of ids within a run of equal keys is not fixed here, so the set is compared sorted.
  std::sort(sevens.begin(), sevens.end());
  std::vector<int> expected{7};
  for (int i = 21; i <= 32; ++i) expected.push_back(i);
  EXPECT_EQ(sevens, expected);

  // Resuming from a row before the range start answers the range's first row next.
  auto r5 = Rec(5), r10 = Rec(10), r2 = Rec(2), r15 = Rec(15);
  auto ge5 = Bound(ckGreaterEqual, r5), le10 = Bound(ckLessEqual, r10);
  struct Case {
    const char* what;
    bool forward;
    std::vector<uint8_t>* row;
    int rowId;
    int next;
  } cases[] = {
      {"forward from before the start", true, &r2, 2, 5},
      {"backward from beyond the end", false, &r15, 15, 10},
      {"forward from inside", true, &r5, 5, 6},
  };
  // With first false and an unused state, the position can only come from the row and id passed
  // in. The given row is not answered again: from row 5 the next id is 6, while row 2 lies before
  // the range and leads to its first row, 5.
  for (auto& c : cases) {
    TZYRIndexScanState state;
    TZYRRecordID id = Id(c.rowId);
    ASSERT_TRUE(tree.ScanNext(kSession, false, c.forward, c.forward ? &ge5 : &le10, c.forward ? &le10 : &ge5,
                              c.row->data(), id, &state))
        << c.what;
    EXPECT_EQ(id.PageNo, c.next) << c.what;
  }
}

TEST_F(BTreeRowsTest, RowsKeepTheIndexInStep) {
  auto r7 = Rec(7), r99 = Rec(99), none = Rec(std::nullopt);
  tree.UpdateRecordKey(kSession, r7.data(), r7.data(), Id(7));  // unchanged key: nothing moves
  // Moves the entry of id 7 from key 7 to key 99. The lookups below need key and id to match
  // together, so the old pair is gone and the new one is found.
  tree.UpdateRecordKey(kSession, r7.data(), r99.data(), Id(7));
  TZYRKeyPath path;
  EXPECT_FALSE(tree.FindRecordKeyPath(kSession, Id(7), r7.data(), path));
  EXPECT_TRUE(tree.FindRecordKeyPath(kSession, Id(7), r99.data(), path));
  // With the entry for key 7 gone, deleting it fails, and so does an update that names it as the
  // old key: a changed key has to find its old entry first.
  EXPECT_EQ(NativeErrorOf([&] { tree.DeleteRecordKey(kSession, r7.data(), Id(7)); }), 20027);
  EXPECT_EQ(NativeErrorOf([&] { tree.UpdateRecordKey(kSession, r7.data(), r99.data(), Id(7)); }), 20027);

  EXPECT_TRUE(tree.IsKeyFree(kSession, r99.data()));  // not unique: always free
  // The keys are still distinct at this point, 99 having replaced 7, so each collision below comes
  // from the key being asked about.
  tree.SetUnique(true);
  EXPECT_FALSE(tree.IsKeyFree(kSession, r99.data()));
  EXPECT_TRUE(tree.IsKeyFree(kSession, none.data()));
  tree.InsertRecordKey(kSession, none.data(), Id(50));
  EXPECT_FALSE(tree.IsKeyFree(kSession, none.data()));  // NULL keys collide in a unique index
  // Keeping its own key is allowed although IsKeyFree says 99 is taken. Moving to 3 collides with
  // row 3, while 300 is held by no row.
  EXPECT_TRUE(tree.CanUpdateKey(kSession, r99.data(), r99.data()));
  auto r3 = Rec(3), r300 = Rec(300);
  EXPECT_FALSE(tree.CanUpdateKey(kSession, r99.data(), r3.data()));
  EXPECT_TRUE(tree.CanUpdateKey(kSession, r99.data(), r300.data()));
  tree.CheckIntegrity(kSession);
}

TEST_F(BTreeRowsTest, ACursorsRowKeepsTheIndexInStep) {
  TCursorDouble cursor;
  cursor.Setup(table.fields);
  TSessionDouble session;
  // The cursor works under the same session id as the direct lookups below, so both look at one
  // session's changes.
  session.SetSessionID(kSession);
  cursor.SetSession(&session);
  // Overwrites just the data part of the cursor's buffer, GetRecordDataSize bytes from the start
  // of the record.
  auto put = [&](TZYRMemoryBlock& Buffer, int V) {
    const auto r = Rec(V);
    std::copy(r.begin(), r.begin() + cursor.GetRecordDataSize(), Buffer.Data());
  };
  EXPECT_EQ(NativeErrorOf([&] { tree.UpdateKey(cursor); }), 20076) << "no old-record buffer";
  cursor.SetRecordID(Id(40));
  put(cursor.GetRecordBuffer(), 40);
  tree.InsertKey(cursor);
  // UpdateKey reads the old key from the old-record buffer and the new one from the current
  // buffer, so both must be filled before the call. Here 40 becomes 0 for id 40.
  cursor.GetOldRecordBuffer() = cursor.AllocRecordBuffer();
  put(cursor.GetOldRecordBuffer(), 40);
  put(cursor.GetRecordBuffer(), 0);
  tree.UpdateKey(cursor);
  TZYRKeyPath path;
  auto r0 = Rec(0), r40 = Rec(40);
  EXPECT_TRUE(tree.FindRecordKeyPath(kSession, Id(40), r0.data(), path));
  EXPECT_FALSE(tree.FindRecordKeyPath(kSession, Id(40), r40.data(), path));
  // The key to delete comes from the current record buffer, now 0, together with the cursor's
  // record id. A second delete finds no such entry and fails.
  tree.DeleteKey(cursor);
  EXPECT_FALSE(tree.FindRecordKeyPath(kSession, Id(40), r0.data(), path));
  EXPECT_EQ(NativeErrorOf([&] { tree.DeleteKey(cursor); }), 20027);
  tree.CheckIntegrity(kSession);
}

// Record numbers asked again and again (they come from a list of the
// tree's ids then) follow every change, a commit and a rollback of the
// session's changes, against a sorted model of (key, id).
TEST_F(BTreeRowsTest, RecordNumbersFollowChangesCommitsAndRollbacks) {
  std::vector<std::pair<int, int>> model;  // (key, id), in key and then id order
  for (int i = 1; i <= 20; ++i) model.emplace_back(i, i);
  // Commits the fixture's inserts, so the random steps start from applied changes.
  store->ApplyChanges(kSession);
  // A fixed seed repeats the same sequence of changes on each run, so a failing step can be
  // reproduced.
  std::mt19937 rng(5);
  // New ids start above the fixture's 1 to 20 and keep growing, so none is used twice and a new
  // row sorts last among rows with its key.
  int nextID = 100;
  // Record numbers count from 1, so model[n] has number n + 1, and one past the last raises 20075.
  // Both directions are checked, over two rounds with no change between them. A failed ASSERT
  // leaves just this lambda; the test goes on.
  auto check = [&] {
    for (int round = 0; round < 2; ++round)
      for (size_t n = 0; n < model.size(); ++n) {
        ASSERT_EQ(tree.RecNoToRecordID(kSession, nullptr, int64_t(n) + 1).PageNo, model[n].second) << n;
        ASSERT_EQ(tree.GetRecNo(kSession, Id(model[n].second), Rec(model[n].first).data(), nullptr), int64_t(n) + 1);
      }
    EXPECT_EQ(NativeErrorOf([&] { tree.RecNoToRecordID(kSession, nullptr, int64_t(model.size()) + 1); }), 20075);
  };
  auto change = [&] {
    // About two steps in three insert. With fewer than 3 rows a step must insert, so the modulo by
    // model.size() in the other branch never divides by zero.
    if (rng() % 3 != 0 || model.size() < 3) {
      const int key = int(rng() % 30), id = nextID++;
      tree.InsertRecordKey(kSession, Rec(key).data(), Id(id));
      // Keeps the model in (key, id) order, the order in which the tree is expected to number its
      // rows. Keys 0 to 29 overlap the fixture's 1 to 20, so duplicates arise.
      model.insert(std::upper_bound(model.begin(), model.end(), std::pair{key, id}), {key, id});
    } else {
      const size_t at = rng() % model.size();
      tree.DeleteRecordKey(kSession, Rec(model[at].first).data(), Id(model[at].second));
      model.erase(model.begin() + std::ptrdiff_t(at));
    }
  };
  for (int step = 0; step < 30; ++step) {
    SCOPED_TRACE(step);
    change();
    check();
  }
  store->ApplyChanges(kSession);
  // The copy must be taken right after the commit, before any further change, because it is the
  // state the rollback has to bring back.
  const std::vector<std::pair<int, int>> committed = model;
  for (int step = 0; step < 5; ++step) change();
  // The session must see its own uncommitted changes in the record numbers before they are
  // cancelled.
  check();
  store->CancelChanges(kSession);
  model = committed;
  check();
}

TEST_F(BTreeRowsTest, EstimatesAndRecordNumbers) {
  for (int i = 21; i <= 29; ++i) tree.InsertRecordKey(kSession, Rec(7).data(), Id(i));  // key 7: 10 rows of 29
  auto r7 = Rec(7), r50 = Rec(50), r60 = Rec(60);
  auto eq7 = Bound(ckEqual, r7), ge50 = Bound(ckGreaterEqual, r50), le60 = Bound(ckLessEqual, r60);
  // A single equality is passed as both bounds. The true count is 10, and the estimate may lie
  // between 7 and 12.
  const int64_t seven = tree.EstimateRangeCount(kSession, eq7, 29, eq7);
  EXPECT_GE(seven, 7);
  EXPECT_LE(seven, 12);
  // Both bounds lie above the largest key, 20, so the range is empty.
  EXPECT_EQ(tree.EstimateRangeCount(kSession, ge50, 29, le60), 0);
  // The sign tells the side: -1 for a lower bound, 1 for an upper bound, 0 for an equality, which
  // bounds both.
  EXPECT_EQ(TZYRBTreeIndex::GetBoundKind(ge50), -1);
  EXPECT_EQ(TZYRBTreeIndex::GetBoundKind(le60), 1);
  EXPECT_EQ(TZYRBTreeIndex::GetBoundKind(eq7), 0);

  // Declared before the bitmap that takes its address, so it outlives it. The count of 29 matches
  // the rows in the tree.
  struct TTableStub : TZYRBitmapTable {
    int64_t GetTableRecordCount() override { return 29; }
    bool GetRecordIDComparePageOnly() const override { return false; }
    bool GetRecordIDCompareAsInt64() const override { return false; }
  } stub;
  EXPECT_EQ(tree.GetRecNo(kSession, Id(1), Rec(1).data(), nullptr), 1);
  EXPECT_EQ(tree.GetRecNo(kSession, Id(20), Rec(20).data(), nullptr), 29);
  // Keys 1 to 6 take numbers 1 to 6 and the ten rows with key 7 take 7 to 16, so key 8 is number
  // 17. The same id with key 9 matches no entry and gives -1.
  EXPECT_EQ(tree.GetRecNo(kSession, Id(8), Rec(8).data(), nullptr), 17);
  EXPECT_EQ(tree.GetRecNo(kSession, Id(8), Rec(9).data(), nullptr), -1);
  EXPECT_EQ(tree.RecNoToRecordID(kSession, nullptr, 1).PageNo, 1);
  EXPECT_EQ(tree.RecNoToRecordID(kSession, nullptr, 29).PageNo, 20);
  EXPECT_EQ(NativeErrorOf([&] { tree.RecNoToRecordID(kSession, nullptr, 30); }), 20075);

  // Under a bitmap of the even ids only those count.
  TZYRRecordBitmap bitmap(&stub);
  bitmap.Reset(true);
  for (int i = 2; i <= 28; i += 2) bitmap.Add(Id(i));
  EXPECT_EQ(tree.GetRecNo(kSession, Id(8), Rec(8).data(), &bitmap), 8);  // 2, 4, 6, 22, 24, 26, 28, 8
  EXPECT_EQ(tree.RecNoToRecordID(kSession, &bitmap, 3).PageNo, 6);
  EXPECT_EQ(tree.RecNoToRecordID(kSession, &bitmap, 8).PageNo, 8);
  // The bitmap holds 14 ids, 2 to 28 in steps of two, so number 15 is past the end although the
  // tree has 29 rows.
  EXPECT_EQ(NativeErrorOf([&] { tree.RecNoToRecordID(kSession, &bitmap, 15); }), 20075);

  // DISTINCT keys: of the rows with key 7 in the set only the first stays.
  tree.RemoveDuplicateKeys(kSession, &bitmap);
  EXPECT_EQ(bitmap.GetCount(), 11);  // 2, 4 .. 20, and one of 22 .. 28
  // A positive record number means the id is still in the bitmap. Which of the four stays is left
  // open; only that exactly one does.
  int sevens = 0;
  for (int i : {22, 24, 26, 28}) sevens += bitmap.GetRecNo(Id(i)) > 0;
  EXPECT_EQ(sevens, 1);
  EXPECT_EQ(NativeErrorOf([&] { tree.RemoveDuplicateKeys(kSession, nullptr); }), 20076);

  // An empty tree has its own error for a record number, 20074 instead of 20075, and estimates 0
  // even when told there are 10 rows. A path that was never positioned can be neither advanced nor
  // read.
  ScratchDir other;
  auto empty = DiskStore(other, 128);
  TZYRBTreeIndex none(*empty, table.keyRef);
  EXPECT_EQ(NativeErrorOf([&] { none.RecNoToRecordID(kSession, nullptr, 1); }), 20074);
  EXPECT_EQ(none.EstimateRangeCount(kSession, eq7, 10, eq7), 0);
  TZYRKeyPath path;
  EXPECT_EQ(NativeErrorOf([&] { none.Next(kSession, path); }), 20069);
  EXPECT_EQ(NativeErrorOf([&] { none.ReadEntry(kSession, path, nullptr, nullptr); }), 20068);
}

// An estimate counts what the range's scan answers: a comparison never
// selects a NULL, so NULL keys (at the open end of a one-sided range, or
// beside a bound's key in a later column) are left out; an equality on NULL
// still counts them. Checked against the scan on trees where NULLs outnumber
// the values (which a count of the NULLs would miss by far more than the
// estimate's own error).
TEST(BTreeEstimateTest, RangesLeaveNullKeysOut) {
  ScratchDir dir;
  TTable one({{"a", aftInteger}}, {{"a"}}), two({{"a", aftInteger}, {"b", aftInteger}}, {{"a"}, {"b"}});
  auto store = DiskStore(dir, 128);
  // Both trees live in one store and differ in their key: one column against two.
  TZYRBTreeIndex single(*store, one.keyRef), pair(*store, two.keyRef);
  auto value = [](int v) { return std::optional<std::string>(std::to_string(v)); };
  // Ids run on across both trees, while each total counts its own tree's entries: 20 + 60 = 80 in
  // the first, 6 * (4 + 8) + 40 = 112 in the second.
  int id = 0, total1 = 0, total2 = 0;
  for (int v = 1; v <= 20; ++v, ++total1) single.InsertRecordKey(kSession, one.Record({value(v)}).data(), {++id, 0});
  for (int i = 0; i < 60; ++i, ++total1) single.InsertRecordKey(kSession, one.Record({std::nullopt}).data(), {++id, 0});
  for (int a = 1; a <= 6; ++a) {
    for (int b = 1; b <= 4; ++b, ++total2) pair.InsertRecordKey(kSession, two.Record({value(a), value(b)}).data(), {++id, 0});
    for (int i = 0; i < 8; ++i, ++total2) pair.InsertRecordKey(kSession, two.Record({value(a), std::nullopt}).data(), {++id, 0});
  }
  for (int i = 0; i < 40; ++i, ++total2) pair.InsertRecordKey(kSession, two.Record({std::nullopt, value(1)}).data(), {++id, 0});

  // Without a value an entry of Values is a NULL key column, and the number of entries becomes the
  // bound's column count.
  struct TBound {
    uint8_t Kind;
    std::vector<std::optional<std::string>> Values;
  };
  // No expected counts are listed, since the scan supplies them. Low is just the first bound and
  // may be an upper one, as in "< 5"; an absent High makes the range one-sided.
  struct Case {
    const char* What;
    bool Pair;  // the two-column tree
    TBound Low;
    std::optional<TBound> High;
  };
  const Case cases[] = {
      {"< 5: NULLs before the values", false, {ckLess, {value(5)}}, {}},
      {"<= 20: every value, no NULL", false, {ckLessEqual, {value(20)}}, {}},
      {">= 15 reaches the end", false, {ckGreaterEqual, {value(15)}}, {}},
      {">= 3 and < 8", false, {ckGreaterEqual, {value(3)}}, TBound{ckLess, {value(8)}}},
      {"< NULL selects nothing", false, {ckLess, {std::nullopt}}, {}},
      {"= NULL finds the NULLs", false, {ckEqual, {std::nullopt}}, {}},
      {"(a, b) < (3, 2): the NULL first columns and (3, NULL) left out", true, {ckLess, {value(3), value(2)}}, {}},
      {"(a, b) > (2, 1) and <= (4, 3)", true, {ckGreater, {value(2), value(1)}}, TBound{ckLessEqual, {value(4), value(3)}}},
      {"(a, b) <= (3, NULL): only a < 3", true, {ckLessEqual, {value(3), std::nullopt}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TTable& table = c.Pair ? two : one;
    TZYRBTreeIndex& tree = c.Pair ? pair : single;
    const int64_t total = c.Pair ? total2 : total1;
    // A record needs a value for each field, so a shorter bound is filled up with NULLs. The
    // column count is taken from the unpadded Values, which keeps the filler apart from a NULL
    // that is part of the bound.
    auto fill = [&](const TBound& b) {
      std::vector<std::optional<std::string>> values = b.Values;
      values.resize(size_t(table.fields.GetCount()), std::nullopt);
      return table.Record(values);
    };
    // The conditions point into these two vectors, so they must stay alive and unchanged until the
    // estimate is done.
    std::vector<uint8_t> lowRec = fill(c.Low), highRec = c.High ? fill(*c.High) : std::vector<uint8_t>();
    TZYRScanSearchCondition low, high;
    low.Kind = c.Low.Kind;
    low.RecordBuffer = lowRec.data();
    low.ColumnCount = int32_t(c.Low.Values.size());
    low.IndexID = 1;
    if (c.High) {
      // Copying first carries over the index id; the kind, record and column count are then
      // replaced by the upper bound's own.
      high = low;
      high.Kind = c.High->Kind;
      high.RecordBuffer = highRec.data();
      high.ColumnCount = int32_t(c.High->Values.size());
    }
    int64_t answered = 0;
    TZYRIndexScanState state;
    TZYRRecordID rid;
    for (bool first = true; tree.ScanNext(kSession, first, true, &low, c.High ? &high : nullptr, nullptr, rid, &state);
         first = false)
      ++answered;
    // A one-sided range is given here by passing the same bound twice, whereas the scan takes a
    // null end for it.
    const int64_t estimate = tree.EstimateRangeCount(kSession, low, total, c.High ? high : low);
    // Positions in the tree are only as even as its pages are full.
    EXPECT_LE(std::abs(estimate - answered), total / 10) << estimate << " for " << answered;
  }
}

}  // namespace
}  // namespace kv::engine
