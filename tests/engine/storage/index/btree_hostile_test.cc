// The B-tree under hostile use: leaves emptied beside full siblings, keys at
// the edges of their types (NaN and infinities, minimum integers, empty and
// full-length text, malformed UTF-8 under case folding), long runs of one key,
// and pages crafted to lie about their links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRBTreePage.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "tests/support/BTreeTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace {

using namespace testing;

// A record of the table's only field holding the given raw bytes (none: NULL).
std::vector<uint8_t> RawRecord(const TTable& T, const std::vector<uint8_t>* Bytes) {
  std::vector<uint8_t> record(size_t(T.fields.GetRecordBufferSize()), 0);
  if (!Bytes) {
    SetBitValue(true, 0, record.data());
    return record;
  }
  const TZYRFieldDef* f = T.fields.GetItem(0);
  if (!Bytes->empty())
    std::memcpy(record.data() + f->GetMemoryOffset(), Bytes->data(),
              std::min<size_t>(Bytes->size(), size_t(f->GetMemoryDataSize())));
  return record;
}

template <class T>
std::vector<uint8_t> Bytes(T v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

struct TBitmapTableStub : TZYRBitmapTable {
  int64_t GetTableRecordCount() override { return 100; }
  bool GetRecordIDComparePageOnly() const override { return false; }
  bool GetRecordIDCompareAsInt64() const override { return false; }
};

// 128-byte pages and an integer key: ten 11-byte entries fill a leaf exactly.
// A leaf beside a full sibling is emptied by deletes (it then merges away), or
// was left empty by an earlier writer, whose merges needed room for more than
// nothing: either way the walks, scans and record numbers find every row.
TEST(BTreeHostileTest, LeavesEmptiedBesideFullSiblingsStillLeadToTheRows) {
  TTable table({{"a", aftInteger}}, {{"a"}});
  auto rec = [&](int v) { return table.Record({std::to_string(v)}); };
  struct Case {
    const char* what;
    std::vector<int> extra;    // keys inserted after 1 .. 15
    std::vector<int> emptied;  // keys deleted then
    std::vector<int> left;     // keys (and ids) left, in key order
  } cases[] = {
      // 1 .. 11 split into 1-5 | 6-11; 12 .. 15 fill the right leaf (10 entries).
      {"first leaf emptied", {}, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      // -4 .. 0 fill the left leaf, then the right one is emptied.
      {"last leaf emptied", {-4, -3, -2, -1, 0}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {-4, -3, -2, -1, 0, 1, 2, 3, 4, 5}},
  };
  for (auto& c : cases) for (bool earlierWriter : {false, true}) {
    SCOPED_TRACE(earlierWriter ? "left empty by an earlier writer" : "emptied by deletes");
    ScratchDir dir;
    auto store = DiskStore(dir, 128);
    TZYRBTreeIndex tree(*store, table.keyRef);
    for (int i = 1; i <= 15; ++i) tree.InsertRecordKey(kSession, rec(i).data(), {i, 0});
    for (int k : c.extra) tree.InsertRecordKey(kSession, rec(k).data(), {k, 0});
    if (earlierWriter) {
      TZYRKeyPath at;
      ASSERT_TRUE(tree.FindRecordKeyPath(kSession, {c.emptied.front(), 0}, rec(c.emptied.front()).data(), at));
      auto leaf = tree.LoadPage(kSession, at.Top().PageNo);
      leaf->SetCount(0);
      leaf->SetDirty(true);
    } else {
      for (int k : c.emptied) tree.DeleteRecordKey(kSession, rec(k).data(), {k, 0});
    }
    tree.CheckIntegrity(kSession);
    std::vector<int> forward, backward;
    TZYRKeyPath path;
    for (bool more = tree.First(kSession, path); more; more = tree.Next(kSession, path)) {
      TZYRRecordID id;
      tree.ReadEntry(kSession, path, nullptr, &id);
      forward.push_back(id.PageNo);
    }
    for (bool more = tree.Last(kSession, path); more; more = tree.Prior(kSession, path)) {
      TZYRRecordID id;
      tree.ReadEntry(kSession, path, nullptr, &id);
      backward.insert(backward.begin(), id.PageNo);
    }
    EXPECT_EQ(forward, c.left) << c.what;
    EXPECT_EQ(backward, c.left) << c.what;

    // A scan without bounds, record numbers and DISTINCT see the same rows.
    std::vector<int> scanned;
    TZYRIndexScanState state;
    TZYRRecordID id;
    for (bool first = true; tree.ScanNext(kSession, first, true, nullptr, nullptr, nullptr, id, &state); first = false)
      scanned.push_back(id.PageNo);
    EXPECT_EQ(scanned, c.left) << c.what;
    EXPECT_EQ(NativeErrorOf([&] { id = tree.RecNoToRecordID(kSession, nullptr, 1); }), 0) << c.what;
    EXPECT_EQ(id.PageNo, c.left.front()) << c.what;
    TBitmapTableStub stub;
    TZYRRecordBitmap bitmap(&stub);
    bitmap.Reset(true);
    for (int i : c.left) bitmap.Add({i, 0});
    tree.InsertRecordKey(kSession, rec(c.left.front()).data(), {99, 0});
    bitmap.Add({99, 0});
    tree.RemoveDuplicateKeys(kSession, &bitmap);
    EXPECT_EQ(bitmap.GetCount(), int64_t(c.left.size())) << c.what;
  }
}

// Keys at the edges of their types go in shuffled and come out in order,
// every row is found by its key, and every row can be deleted again.
TEST(BTreeHostileTest, ExtremeKeysKeepTheTreeSearchable) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  using Raw = std::vector<uint8_t>;
  std::vector<Raw> doubles, ints, bigs, texts;
  for (double d : {nan, -inf, inf, -0.0, 0.0, 1e308, -1e308, 5e-324, -nan, nan, 1.0, -1.0, 2.5})
    doubles.push_back(Bytes(d));
  for (int i = 0; i < 40; ++i) doubles.push_back(Bytes(i % 5 == 0 ? nan : double(i) - 20.5));
  for (int32_t v : {INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MIN + 1, INT32_MAX - 1}) ints.push_back(Bytes(v));
  for (int64_t v : {INT64_MIN, INT64_MAX, int64_t(-1), int64_t(0), INT64_MIN + 1}) bigs.push_back(Bytes(v));
  for (const char* s : {"", "a", "A", "\xC3", "\xC3\xA4", "\xC3\x84", "\xFF\xFE", "\xED\xA0\x80", "ZZZZZZZZ", "zzzzzzzz",
                        "\xF4\x8F\xBF\xBF", "\xE1\xBA\x9E", "ss", "SS", "\xC3\x9F"})
    texts.push_back(Raw(s, s + std::strlen(s)));
  std::vector<Raw> wides;
  for (std::u16string w : {u"", u"a", u"A", u"\xD800", u"\xDC00", u"\xD800\xDC00", u"\xFFFF", u"\x01C5", u"\x01C4",
                           u"\x01C6", u"zzzzzzz", u"\x0130", u"i"}) {
    Raw r(w.size() * 2);
    for (size_t i = 0; i < w.size(); ++i) StoreLE16(r.data() + 2 * i, uint16_t(w[i]));
    wides.push_back(r);
  }
  struct Case {
    const char* what;
    int type;
    bool caseInsensitive;
    bool descending;
    const std::vector<Raw>* values;
  } cases[] = {
      {"doubles with NaN and infinities", aftDouble, false, false, &doubles},
      {"doubles descending", aftDouble, false, true, &doubles},
      {"32-bit extremes", aftInteger, false, false, &ints},
      {"64-bit extremes", aftLargeInt, false, true, &bigs},
      {"text edges, case-insensitive", aftChar, true, false, &texts},
      {"text edges, case-sensitive", aftChar, false, false, &texts},
      {"wide text edges, case-insensitive", aftWideChar, true, false, &wides},
  };
  for (auto& c : cases) {
    TTable table({{"a", c.type}}, {{"a", c.descending, c.caseInsensitive}});
    ScratchDir dir;
    auto store = DiskStore(dir, 128);
    TZYRBTreeIndex tree(*store, table.keyRef);
    // Each value several times, and a NULL, in a shuffled order.
    struct Row {
      int id;
      std::vector<uint8_t> record;
    };
    std::vector<Row> rows;
    int id = 1;
    for (int copy = 0; copy < 4; ++copy) {
      for (const Raw& v : *c.values) rows.push_back({id++, RawRecord(table, &v)});
      rows.push_back({id++, RawRecord(table, nullptr)});
    }
    std::mt19937 rng(7);
    std::shuffle(rows.begin(), rows.end(), rng);
    for (const Row& r : rows) tree.InsertRecordKey(kSession, r.record.data(), {r.id, 0});
    ASSERT_NO_THROW(tree.CheckIntegrity(kSession)) << c.what;
    for (const Row& r : rows) {
      TZYRKeyPath path;
      EXPECT_TRUE(tree.FindRecordKeyPath(kSession, {r.id, 0}, r.record.data(), path)) << c.what << " row " << r.id;
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    for (const Row& r : rows)
      ASSERT_EQ(NativeErrorOf([&] { tree.DeleteRecordKey(kSession, r.record.data(), {r.id, 0}); }), 0)
          << c.what << " row " << r.id;
    TZYRKeyPath path;
    EXPECT_FALSE(tree.First(kSession, path)) << c.what;
  }
}

// One key thousands of times at the smallest page: every row is found and
// deleted in any order, the tree stays sound, and it takes well under a second.
TEST(BTreeHostileTest, LongRunsOfOneKey) {
  TTable table({{"a", aftInteger}}, {{"a"}});
  ScratchDir dir;
  auto store = DiskStore(dir, 128);
  TZYRBTreeIndex tree(*store, table.keyRef);
  auto seven = table.Record({"7"}), six = table.Record({"6"}), eight = table.Record({"8"});
  constexpr int kRows = 2000;
  std::vector<int> ids(kRows);
  for (int i = 0; i < kRows; ++i) ids[size_t(i)] = i + 1;
  std::mt19937 rng(11);
  std::shuffle(ids.begin(), ids.end(), rng);
  tree.InsertRecordKey(kSession, six.data(), {100000, 0});
  tree.InsertRecordKey(kSession, eight.data(), {100001, 0});
  for (int i : ids) tree.InsertRecordKey(kSession, seven.data(), {i, 0});
  tree.CheckIntegrity(kSession);
  TZYRScanSearchCondition eq;
  eq.Kind = ckEqual;
  eq.RecordBuffer = seven.data();
  eq.ColumnCount = 1;
  eq.IndexID = 1;
  TZYRIndexScanState state;
  TZYRRecordID id;
  int found = 0;
  for (bool first = true; tree.ScanNext(kSession, first, true, &eq, nullptr, nullptr, id, &state); first = false)
    ++found;
  EXPECT_EQ(found, kRows);
  tree.SetUnique(true);
  EXPECT_FALSE(tree.IsKeyFree(kSession, seven.data()));
  std::shuffle(ids.begin(), ids.end(), rng);
  for (int n = 0; n < kRows; ++n) {
    ASSERT_EQ(NativeErrorOf([&] { tree.DeleteRecordKey(kSession, seven.data(), {ids[size_t(n)], 0}); }), 0) << n;
    if (n % 500 == 0) {
      ASSERT_NO_THROW(tree.CheckIntegrity(kSession)) << n;
    }
  }
  EXPECT_TRUE(tree.IsKeyFree(kSession, seven.data()));
  EXPECT_EQ(tree.GetRecNo(kSession, {100001, 0}, eight.data(), nullptr), 2);
}


// Every operation of the index over a tree with one byte of one page changed
// ends normally or with an engine error: never a crash, a hang or another
// kind of exception. Every header byte is tried, entry bytes at a stride so
// the test stays quick; KV_BTREE_FLIP_STRIDE=1 tries them all.
TEST(BTreeHostileTest, FlippedBytesEndInEngineErrors) {
  TTable table({{"a", aftInteger}}, {{"a"}});
  ScratchDir dir;
  auto store = DiskStore(dir, 128);
  std::vector<int32_t> pages;
  int32_t root;
  {
    TZYRBTreeIndex tree(*store, table.keyRef);
    for (int i = 0; i < 120; ++i) tree.InsertRecordKey(kSession, table.Record({std::to_string(i % 45)}).data(), {i, 0});
    root = tree.GetRootPageNo();
    store->ApplyChanges(kSession);
  }
  for (int32_t p = 3; p < store->GetPageCount(); ++p) pages.push_back(p);
  const char* env = std::getenv("KV_BTREE_FLIP_STRIDE");
  const int stride = env ? std::max(1, std::atoi(env)) : 40;
  auto r5 = table.Record({"5"}), r20 = table.Record({"20"}), r99 = table.Record({"99"});
  TZYRScanSearchCondition ge5, le20;
  ge5.Kind = ckGreaterEqual, ge5.RecordBuffer = r5.data(), ge5.ColumnCount = 1, ge5.IndexID = 1;
  le20.Kind = ckLessEqual, le20.RecordBuffer = r20.data(), le20.ColumnCount = 1, le20.IndexID = 1;
  TBitmapTableStub stub;
  int tried = 0, failed = 0;
  for (int32_t page : pages) {
    for (int32_t at = 0; at < 128; ++at) {
      if (at >= btree::kHeaderSize && at % stride != 0) continue;
      for (uint8_t pattern : {uint8_t(0xFF), uint8_t(0x01)}) {
        {
          TZYRPage* raw = store->GetPage(kSession, page);
          raw->GetBuffer()[at] ^= pattern;
          raw->SetDirty(true);
          store->ReleasePage(raw);
        }
        TZYRBTreeIndex tree(*store, table.keyRef, root);
        std::vector<std::function<void()>> ops = {
            [&] { tree.CheckIntegrity(kSession); },
            [&] {
              TZYRKeyPath path;
              for (bool more = tree.First(kSession, path); more; more = tree.Next(kSession, path))
                tree.ReadEntry(kSession, path, nullptr, nullptr);
            },
            [&] {
              TZYRKeyPath path;
              for (bool more = tree.Last(kSession, path); more; more = tree.Prior(kSession, path))
                tree.ReadEntry(kSession, path, nullptr, nullptr);
            },
            [&] {
              TZYRIndexScanState state;
              TZYRRecordID id;
              for (bool first = true; tree.ScanNext(kSession, first, true, &ge5, &le20, nullptr, id, &state); first = false) {
              }
            },
            [&] { tree.EstimateRangeCount(kSession, ge5, 120, le20); },
            [&] { tree.GetRecNo(kSession, {50, 0}, table.Record({"5"}).data(), nullptr); },
            [&] { tree.RecNoToRecordID(kSession, nullptr, 100); },
            [&] {
              TZYRRecordBitmap bitmap(&stub);
              bitmap.Reset(true);
              for (int i = 0; i < 120; ++i) bitmap.Add({i, 0});
              tree.RemoveDuplicateKeys(kSession, &bitmap);
            },
            [&] {
              for (int i = 0; i < 30; ++i) tree.InsertRecordKey(kSession, r99.data(), {1000 + i, 0});
              for (int i = 0; i < 60; ++i) tree.DeleteRecordKey(kSession, table.Record({std::to_string(i % 45)}).data(), {i, 0});
            },
            [&] { tree.Drop(kSession); },
        };
        for (size_t o = 0; o < ops.size(); ++o) {
          ++tried;
          try {
            ops[o]();
          } catch (const EZYRException&) {
            ++failed;
          } catch (const std::exception& e) {
            ADD_FAILURE() << "page " << page << " byte " << at << " ^" << int(pattern) << " op " << o << ": "
                          << e.what();
          }
        }
        store->CancelChanges(kSession);
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(tried, failed);
}


// A tree of the given depth over one full leaf (keys and ids 0 .. 9) at
// 128-byte pages: every node above it is a single page whose twelve entries
// all lead to the page below, and every page's sibling links lead back to
// itself. Each step of a walk stays short, but a walk comes back to the leaf
// through every entry of every node above it.
void CraftSharedChildTree(TZYRBTreeIndex& Tree, const TTable& T, int Depth) {
  for (int i = 0; i < 10; ++i) Tree.InsertRecordKey(kSession, T.Record({std::to_string(i)}).data(), {i, 0});
  auto root = Tree.LoadPage(kSession, Tree.GetRootPageNo());
  auto linkToItself = [](TZYRBTreePage& Page) {
    Page.SetPrior(Page.GetPageNo());
    Page.SetNext(Page.GetPageNo());
    Page.SetDirty(true);
  };
  auto leadAllTo = [](TZYRBTreePage& Node, int32_t Child) {
    Node.SetLeaf(false);
    Node.SetCount(0);
    uint8_t ref[4];
    StoreLE32(ref, uint32_t(Child));
    for (int32_t i = 0; i < 12; ++i) Node.InsertEntry(nullptr, ref, i);
    Node.SetDirty(true);
  };
  auto leaf = Tree.NewPage(kSession);
  leaf->CopyEntriesFrom(*root, 0, 10);
  leaf->SetRoot(false);
  linkToItself(*leaf);
  int32_t child = leaf->GetPageNo();
  for (int level = Depth - 2; level >= 1; --level) {
    auto node = Tree.NewPage(kSession);
    leadAllTo(*node, child);
    linkToItself(*node);
    child = node->GetPageNo();
  }
  leadAllTo(*root, child);
}

// A walk over such a tree ends in the damaged-page error once it has made
// more moves than the file can hold entries, in either direction, while a
// shallow one (120 moves) still ends normally. Unchecked, the walks at
// depths 3, 4 and 5 would pass 1,440, 17,280 and 207,360 entries.
TEST(BTreeHostileTest, WalksThroughSharedChildrenAreBoundedByTheFile) {
  TTable table({{"a", aftInteger}}, {{"a"}});
  struct Case {
    int depth;
    int error;  // of a full walk
  } cases[] = {{2, 0}, {3, 20041}, {4, 20041}, {5, 20041}};
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "depth " << c.depth << (forward ? " forward" : " backward"));
      ScratchDir dir;
      auto store = DiskStore(dir, 128);
      TZYRBTreeIndex tree(*store, table.keyRef);
      CraftSharedChildTree(tree, table, c.depth);
      // The first entry, then twice as many moves as the file's pages hold entries.
      const int64_t most = 1 + 2 * (int64_t(store->GetPageCount()) + 1) * 12;
      int64_t walked = 0;
      TZYRKeyPath path;
      const int error = NativeErrorOf([&] {
        for (bool more = forward ? tree.First(kSession, path) : tree.Last(kSession, path); more;
             more = forward ? tree.Next(kSession, path) : tree.Prior(kSession, path))
          ++walked;
      });
      EXPECT_EQ(error, c.error);
      EXPECT_LE(walked, most);
      if (c.error == 0) {
        EXPECT_EQ(walked, 120);
      }
    }
  }
}

// A large sound tree, grown at random and thinned, is walked from end to end
// in both directions without reaching the walk's limit, and a scan started
// over again on the same state walks it again.
TEST(BTreeHostileTest, LargeSoundTreesAreWalkedInFull) {
  TTable table({{"a", aftInteger}}, {{"a"}});
  ScratchDir dir;
  auto store = DiskStore(dir, 128);
  TZYRBTreeIndex tree(*store, table.keyRef);
  constexpr int kRows = 12000;
  std::vector<int> ids(kRows);
  for (int i = 0; i < kRows; ++i) ids[size_t(i)] = i;
  std::mt19937 rng(5);
  std::shuffle(ids.begin(), ids.end(), rng);
  auto rec = [&](int id) { return table.Record({std::to_string(id / 3)}); };
  for (int id : ids) tree.InsertRecordKey(kSession, rec(id).data(), {id, 0});
  std::set<int> left(ids.begin(), ids.end());
  for (int n = 0; n < kRows / 4; ++n) {
    tree.DeleteRecordKey(kSession, rec(ids[size_t(n)]).data(), {ids[size_t(n)], 0});
    left.erase(ids[size_t(n)]);
  }
  ASSERT_NO_THROW(tree.CheckIntegrity(kSession));
  for (bool forward : {true, false}) {
    std::vector<int> seen;
    TZYRKeyPath path;
    ASSERT_EQ(NativeErrorOf([&] {
      for (bool more = forward ? tree.First(kSession, path) : tree.Last(kSession, path); more;
           more = forward ? tree.Next(kSession, path) : tree.Prior(kSession, path)) {
        TZYRRecordID id;
        tree.ReadEntry(kSession, path, nullptr, &id);
        seen.push_back(id.PageNo);
      }
    }), 0) << forward;
    if (!forward) std::reverse(seen.begin(), seen.end());
    // In key order; rows of one key in any order among themselves.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](int a, int b) { return a / 3 < b / 3; })) << forward;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<int>(left.begin(), left.end())) << forward;
    int scanned = 0;
    TZYRIndexScanState state;
    TZYRRecordID id;
    for (bool first = true; tree.ScanNext(kSession, first, forward, nullptr, nullptr, nullptr, id, &state);
         first = false)
      ++scanned;
    EXPECT_EQ(scanned, int(left.size())) << forward;
  }
}


// The record bitmap at the edges: record numbers far outside the set, and an
// ID removed from the end of a sorted set and then added again (a row slot
// reused by a new row).
TEST(BTreeHostileTest, RecordBitmapEdges) {
  TBitmapTableStub stub;
  TZYRRecordBitmap bitmap(&stub);
  bitmap.Reset(true);
  for (int i = 1; i <= 20; ++i) bitmap.Add({i, 0});
  for (int64_t recNo : {int64_t(0), int64_t(-1), int64_t(21), INT64_MIN, INT64_MAX})
    EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordID(recNo); }), 11326) << recNo;
  bitmap.Remove({20, 0});
  EXPECT_EQ(NativeErrorOf([&] { bitmap.Add({20, 0}); }), 0);
  EXPECT_TRUE(bitmap.IsSorted());
  EXPECT_EQ(bitmap.GetRecNo({20, 0}), 20);
  EXPECT_EQ(NativeErrorOf([&] { bitmap.Add({20, 0}); }), 11328);
  bitmap.Remove({20, 0});
  bitmap.Add({19, 5});  // above 19/0, still ascending
  EXPECT_TRUE(bitmap.IsSorted());
  EXPECT_EQ(bitmap.GetRecNo({19, 5}), 20);
}


// A process killed at a write or size change while it changes a tree over
// several commits (every third event) leaves a sound tree holding exactly the
// rows of one of its commits.
TEST(BTreeHostileTest, KilledWhileChangingTheTree) {
  TTable table({{"a", aftInteger}}, {{"a"}});
  ScratchDir dir;
  const std::string name = dir.File("index.adb");
  int32_t root;
  {
    auto store = DiskStore(dir, 128);
    TZYRBTreeIndex tree(*store, table.keyRef);
    tree.InsertRecordKey(kSession, table.Record({"0"}).data(), {1000, 0});
    root = tree.GetRootPageNo();
    store->ApplyChanges(kSession);
    store->CloseFile();
  }
  const std::vector<uint8_t> start = [&] {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
  }();
  // Commit c inserts ids 30c .. 30c + 29 and deletes ten of the commit before.
  constexpr int kCommits = 4;
  using TRows = std::set<std::pair<int, int>>;  // (key, id)
  std::vector<TRows> after(1, TRows{{0, 1000}});
  auto keyOf = [](int id) { return (id * 37) % 23; };
  for (int c = 1; c <= kCommits; ++c) {
    TRows rows = after.back();
    for (int id = 30 * c; id < 30 * c + 30; ++id) rows.insert({keyOf(id), id});
    if (c > 1)
      for (int id = 30 * (c - 1); id < 30 * (c - 1) + 30; id += 3) rows.erase({keyOf(id), id});
    after.push_back(rows);
  }
  auto workload = [&] {
    TZYRDiskPageManager store(TZYRLockParams{10, 10});
    bool readOnly = false;
    store.OpenFile(name, readOnly, false, false);
    store.SetSyncCommits(false);
    TZYRBTreeIndex tree(store, table.keyRef, root);
    for (int c = 1; c <= kCommits; ++c) {
      for (int id = 30 * c; id < 30 * c + 30; ++id)
        tree.InsertRecordKey(kSession, table.Record({std::to_string(keyOf(id))}).data(), {id, 0});
      if (c > 1)
        for (int id = 30 * (c - 1); id < 30 * (c - 1) + 30; id += 3)
          tree.DeleteRecordKey(kSession, table.Record({std::to_string(keyOf(id))}).data(), {id, 0});
      store.ApplyChanges(kSession);
    }
    store.CloseFile();
  };
  bool finished = false;
  for (int at = 1; !finished && at < 5000; at += 3) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(start.data(), 1, start.size(), f);
    std::fclose(f);
    const int rc = InChild([&] {
      kv::test::ArmCrash(at);
      workload();
      kv::test::DisarmCrash();
      return 0;
    });
    ASSERT_TRUE(rc == 0 || rc == kv::test::kCrashedExitCode) << "event " << at << ": exit " << rc;
    finished = rc == 0;
    TZYRDiskPageManager store(TZYRLockParams{10, 10});
    bool readOnly = false;
    store.OpenFile(name, readOnly, false, false);
    TZYRBTreeIndex tree(store, table.keyRef, root);
    ASSERT_NO_THROW(tree.CheckIntegrity(kSession)) << "event " << at;
    TRows seen;
    TZYRKeyPath path;
    std::vector<uint8_t> key(size_t(table.keyRef.KeySize));
    for (bool more = tree.First(kSession, path); more; more = tree.Next(kSession, path)) {
      TZYRRecordID id;
      tree.ReadEntry(kSession, path, key.data(), &id);
      seen.insert({int(LoadLE32(key.data() + 1)), id.PageNo});
    }
    EXPECT_NE(std::find(after.begin(), after.end(), seen), after.end()) << "event " << at << ": " << seen.size();
    if (finished) {
      EXPECT_EQ(seen, after.back());
    }
    store.CloseFile();
    if (HasFailure()) return;
  }
  EXPECT_TRUE(finished);
}


// Scans bounded on the first of two key columns (a partial key, so one bound
// spans many leaves) against a model, in both directions, for every kind of
// bound, on a tree grown and thinned at random.
TEST(BTreeHostileTest, PartialKeyScansMatchAModel) {
  TTable table({{"a", aftInteger}, {"b", aftChar}}, {{"a"}, {"b", true}}, 6);
  ScratchDir dir;
  auto store = DiskStore(dir, 128);
  TZYRBTreeIndex tree(*store, table.keyRef);
  std::map<int, std::pair<int, std::string>> rows;  // id -> (a, b)
  std::mt19937 rng(3);
  auto record = [&](int a, const std::string& b) { return table.Record({std::to_string(a), b}); };
  int nextId = 1;
  for (int step = 0; step < 1200; ++step) {
    if (rows.empty() || rng() % 100 < 60) {
      const int a = int(rng() % 9) - 4;
      const std::string b(1 + rng() % 4, char('a' + rng() % 3));
      tree.InsertRecordKey(kSession, record(a, b).data(), {nextId, 0});
      rows[nextId++] = {a, b};
    } else {
      auto it = std::next(rows.begin(), long(rng() % rows.size()));
      tree.DeleteRecordKey(kSession, record(it->second.first, it->second.second).data(), {it->first, 0});
      rows.erase(it);
    }
    if (step % 100 != 99) continue;
    ASSERT_NO_THROW(tree.CheckIntegrity(kSession)) << step;
    for (int kind = ckEqual; kind <= ckGreaterEqual; ++kind) {
      for (int bound = -5; bound <= 5; ++bound) {
        auto bufferRecord = record(bound, "zzz");  // the second column must not count
        TZYRScanSearchCondition c;
        c.Kind = uint8_t(kind);
        c.RecordBuffer = bufferRecord.data();
        c.ColumnCount = 1;
        c.IndexID = 1;
        std::multiset<int> expected;
        for (auto& [id, v] : rows) {
          const int a = v.first;
          const bool in = kind == ckEqual ? a == bound : kind == ckLess ? a < bound : kind == ckGreater ? a > bound
                        : kind == ckLessEqual ? a <= bound : a >= bound;
          if (in) expected.insert(id);
        }
        for (bool forward : {true, false}) {
          // One condition bounds both ends, whichever way the scan runs.
          std::multiset<int> got;
          std::vector<int> order;
          TZYRIndexScanState state;
          TZYRRecordID id;
          for (bool first = true; tree.ScanNext(kSession, first, forward, &c, nullptr, nullptr, id, &state);
               first = false) {
            got.insert(id.PageNo);
            order.push_back(rows.at(id.PageNo).first);
          }
          EXPECT_EQ(got, expected) << "step " << step << " kind " << kind << " bound " << bound << " forward "
                                   << forward;
          for (size_t i = 1; i < order.size(); ++i)
            ASSERT_TRUE(forward ? order[i - 1] <= order[i] : order[i - 1] >= order[i]);
          // Resumed from any row, the scan goes on with the rows of the range
          // that come after it in the scan's direction.
          std::vector<int> walk;  // ids in index order
          TZYRKeyPath path;
          for (bool more = tree.First(kSession, path); more; more = tree.Next(kSession, path)) {
            TZYRRecordID e;
            tree.ReadEntry(kSession, path, nullptr, &e);
            walk.push_back(e.PageNo);
          }
          if (!forward) std::reverse(walk.begin(), walk.end());
          const size_t from = rng() % walk.size();
          std::multiset<int> rest;
          for (size_t i = from + 1; i < walk.size(); ++i)
            if (expected.count(walk[i])) rest.insert(walk[i]);
          const auto& row = rows.at(walk[from]);
          auto rowRecord = record(row.first, row.second);
          TZYRIndexScanState resumed;
          TZYRRecordID at{walk[from], 0};
          std::multiset<int> more;
          for (bool ok = tree.ScanNext(kSession, false, forward, &c, nullptr, rowRecord.data(), at, &resumed); ok;
               ok = tree.ScanNext(kSession, false, forward, &c, nullptr, nullptr, at, &resumed))
            more.insert(at.PageNo);
          EXPECT_EQ(more, rest) << "resumed: step " << step << " kind " << kind << " bound " << bound << " forward "
                                << forward << " from " << from;
        }
      }
    }
    if (HasFailure()) return;
  }
}


// Runs of equal keys inserted in clusters and deleted by whole key ranges
// leave leaves empty beside full ones all over the tree, nodes included: the
// tree stays sound and every row stays findable by its key.
TEST(BTreeHostileTest, RangeDeletesAmongClustersKeepEveryRowFindable) {
  TTable table({{"a", aftInteger}}, {{"a"}});
  // Seed 51 empties a node whose only child merged into its prior sibling.
  for (unsigned seed : {1u, 51u}) {
    ScratchDir dir;
    auto store = DiskStore(dir, 128);
    TZYRBTreeIndex tree(*store, table.keyRef);
    std::mt19937 rng(seed);
    std::multimap<int, int> model;  // key -> id
    int nextId = 1;
    auto record = [&](int k) { return table.Record({std::to_string(k)}); };
    for (int step = 0; step < 440; ++step) {
      if (rng() % 100 < 55) {
        const int base = int(rng() % 2000), n = 1 + int(rng() % 25);
        for (int i = 0; i < n; ++i) {
          const int k = base + int(rng() % 3);
          tree.InsertRecordKey(kSession, record(k).data(), {nextId, 0});
          model.insert({k, nextId++});
        }
      } else {
        const int a = int(rng() % 2000), w = int(rng() % 60);
        for (auto it = model.lower_bound(a); it != model.end() && it->first < a + w; it = model.erase(it))
          ASSERT_EQ(NativeErrorOf([&] { tree.DeleteRecordKey(kSession, record(it->first).data(), {it->second, 0}); }), 0)
              << "seed " << seed << " step " << step << " key " << it->first;
      }
      ASSERT_NO_THROW(tree.CheckIntegrity(kSession)) << "seed " << seed << " step " << step;
      if (step % 20 != 19) continue;
      for (auto& [k, id] : model) {
        TZYRKeyPath path;
        ASSERT_TRUE(tree.FindRecordKeyPath(kSession, {id, 0}, record(k).data(), path))
            << "seed " << seed << " step " << step << " key " << k;
      }
    }
  }
}

}  // namespace
}  // namespace kv::engine
