// B-tree pages, keys and the tree operations: the node-level edge cases, key
// order (NULLs, descending, case, partial keys), damaged pages, and the tree
// against std::multimap under random inserts and deletes at tiny page sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDef.h"
#include "engine/storage/index/ZYRBTreeController.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRBTreePage.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "tests/support/BTreeTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;

using testing::DiskStore;
using testing::kSession;
using testing::TTable;

// Every case is compared both ways round, so a comparison that handles only one side, say a NULL
// on the left, fails on the swapped call.
TEST(BTreeKeyTest, KeyOrder) {
  TTable t({{"a", aftInteger}, {"s", aftChar}}, {{"a"}, {"s"}});
  TTable desc({{"a", aftInteger}, {"s", aftChar}}, {{"a", true}, {"s"}});
  // The second flag of a column is descending, the third case-insensitive: "abc" and "ABC" are
  // equal under ci and differ under cs.
  TTable ci({{"a", aftInteger}, {"s", aftChar}}, {{"s", false, true}});
  TTable cs({{"a", aftInteger}, {"s", aftChar}}, {{"s"}});
  using V = std::vector<std::optional<std::string>>;
  struct Case {
    const char* what;
    TTable* table;
    V a, b;
    // CompareKeys must return exactly -1, 0 or 1, in index order rather than value order: 5
    // against 7 gives 1 in the descending index.
    int expected;
    int32_t columns;  // 0: all
  } cases[] = {
      {"numbers", &t, {"5", "x"}, {"7", "a"}, -1, 0},
      {"negative before positive", &t, {"-3", "x"}, {"2", "a"}, -1, 0},
      {"second column decides", &t, {"5", "abc"}, {"5", "abd"}, -1, 0},
      {"NULL before a value", &t, {std::nullopt, "x"}, {"-100", "x"}, -1, 0},
      {"two NULLs are equal", &t, {std::nullopt, "x"}, {std::nullopt, "x"}, 0, 0},
      {"NULL after values when descending", &desc, {std::nullopt, "x"}, {"1", "x"}, 1, 0},
      {"descending numbers", &desc, {"5", "x"}, {"7", "x"}, 1, 0},
      {"case-insensitive equal", &ci, {"0", "abc"}, {"0", "ABC"}, 0, 0},
      {"case-sensitive differs", &cs, {"0", "abc"}, {"0", "ABC"}, 1, 0},
      {"collation, not bytes", &ci, {"0", "apple"}, {"0", "Banana"}, -1, 0},
      {"prefix of one column", &t, {"5", "x"}, {"5", "y"}, 0, 1},
  };
  for (auto& c : cases) {
    auto a = c.table->Key(c.a), b = c.table->Key(c.b);
    // The scope lowers the number of columns CompareKeys looks at until the end of this loop pass.
    // With one column, (5, x) and (5, y) compare equal because the second column is never reached.
    TZYRPartialKeyScope scope(c.table->keyRef, c.columns ? c.columns : c.table->keyRef.GetColumnCount());
    EXPECT_EQ(c.table->keyRef.CompareKeys(a.data(), b.data()), c.expected) << c.what;
    EXPECT_EQ(c.table->keyRef.CompareKeys(b.data(), a.data()), -c.expected) << c.what;
  }
  EXPECT_EQ(t.keyRef.CompareColumnCount, 2);  // restored by the scope
  // The integer column takes 5 bytes, one leading byte and four of value; the text column takes
  // its own leading byte and the field's data size.
  EXPECT_EQ(t.keyRef.KeySize, 5 + 1 + t.fields.GetItem(1)->GetMemoryDataSize());

  // An index column whose name is not among the fields gives 20043; having no field definitions at
  // all is a different error, 20045.
  TZYRIndexDef missing;
  missing.SetColumnCount(1);
  missing.GetColumn(0).SetFieldName("nope");
  TZYRBTreeKeyRef k;
  EXPECT_EQ(NativeErrorOf([&] { k.Init(missing, &t.fields); }), 20043);
  EXPECT_EQ(NativeErrorOf([&] { k.Init(missing, nullptr); }), 20045);
}

// A path holds one item per level from the root down, pushed as page number, entry number and the
// page's entry count.
TEST(BTreeKeyTest, KeyPath) {
  TZYRKeyPath a, b;
  a.Push(3, 1, 4);
  a.Push(9, 2, 10);
  // The position nests level by level: entry 2 of 10 in the leaf is 0.2 of the way through entry 1
  // of 4 above it, so (1 + 0.2) / 4 = 0.3.
  EXPECT_DOUBLE_EQ(a.GetRelativePosition(), 0.3);
  b.Push(3, 1, 4);
  b.Push(9, 5, 10);
  // Both paths take entry 1 of page 3, so the leaf level decides: entry 2 comes before entry 5.
  EXPECT_EQ(TZYRKeyPath::Compare(a, b), -1);
  EXPECT_EQ(TZYRKeyPath::Compare(b, a), 1);
  EXPECT_EQ(TZYRKeyPath::Compare(a, a), 0);
  // The same entry of the same parent cannot lead to two different pages, so such paths do not
  // come from one tree state and comparing them is an error rather than an order.
  b.Items[1].PageNo = 10;
  EXPECT_EQ(NativeErrorOf([&] { TZYRKeyPath::Compare(a, b); }), 20052);
  // With the leaf level gone the two paths differ in depth, which is refused as well.
  b.Pop();
  EXPECT_EQ(NativeErrorOf([&] { TZYRKeyPath::Compare(a, b); }), 20051);
  TZYRKeyPath deep;
  // The path has a depth limit below 40 levels. This limit is also what can end a descent through
  // child links that form a loop, as in the damaged page test below.
  EXPECT_EQ(NativeErrorOf([&] {
              for (int i = 0; i < 40; ++i) deep.Push(i, 0, 1);
            }),
            20051);
}

// The page-level rules at a 128-byte page: an int key makes 11-byte leaf
// entries, so ten fill a leaf exactly.
class BTreePageTest : public ::testing::Test {
 protected:
  BTreePageTest() : table({{"a", aftInteger}}, {{"a"}}), store(DiskStore(dir, 128)), tree(*store, table.keyRef) {}
  std::vector<uint8_t> K(int v) { return table.Key({std::to_string(v)}); }
  // The root is loaded anew on each call, so a test that has inserted since must call this again
  // to be sure it looks at the current root.
  std::unique_ptr<TZYRBTreePage> Root() { return tree.LoadPage(kSession, tree.GetRootPageNo()); }

  // Members are built in the order declared here and destroyed in reverse. The store needs the
  // directory, and the tree is built from the store and the table's key definition, so moving one
  // of these lines breaks the constructor.
  ScratchDir dir;
  TTable table;
  std::unique_ptr<TZYRDiskPageManager> store;
  TZYRBTreeIndex tree;
};

TEST_F(BTreePageTest, ExactFillAndRootSplit) {
  for (int i = 0; i < 10; ++i) tree.Insert(kSession, K(i).data(), {100 + i, 0});
  const int32_t root = tree.GetRootPageNo();
  {
    auto page = Root();
    EXPECT_TRUE(page->IsLeaf());
    EXPECT_EQ(page->GetCount(), 10);  // 18 + 10 x 11 = 128: full, not split
  }
  // The eleventh entry no longer fits. The root keeps its page number through the split: its
  // entries move down into two leaves and the page itself becomes their parent, so a root number
  // noted earlier stays valid.
  tree.Insert(kSession, K(10).data(), {110, 0});
  auto page = Root();
  EXPECT_EQ(tree.GetRootPageNo(), root);
  ASSERT_FALSE(page->IsLeaf());
  ASSERT_EQ(page->GetCount(), 2);
  auto left = tree.LoadPage(kSession, page->ChildAt(0)), right = tree.LoadPage(kSession, page->ChildAt(1));
  // The ten old entries divide evenly, keys 0 to 4 on the left and 5 to 9 on the right, and then
  // key 10 joins the right leaf.
  EXPECT_EQ(left->GetCount(), 5);
  EXPECT_EQ(right->GetCount(), 6);
  EXPECT_EQ(left->GetNext(), right->GetPageNo());
  EXPECT_EQ(right->GetPrior(), left->GetPageNo());
  EXPECT_FALSE(left->IsRoot());
  EXPECT_EQ(std::vector<uint8_t>(page->EntryKey(0), page->EntryKey(0) + 5), std::vector<uint8_t>(5, 0));
  // The separator of a child is the lowest key in it, here 5. A key equal to the separator
  // therefore belongs to the right leaf.
  EXPECT_EQ(page->CompareKeyAt(K(5).data(), 1), 0);
  tree.CheckIntegrity(kSession);
}

TEST_F(BTreePageTest, SearchKeyModes) {
  // Entries 3 to 7 hold the key 50.
  for (int v : {10, 20, 30, 50, 50, 50, 50, 50, 60, 70}) tree.Insert(kSession, K(v).data(), {v, 0});
  // Ten entries just fill a leaf, so the root is still the one page that holds them all and can be
  // searched directly.
  auto page = Root();
  struct Case {
    // Here low is the first entry the search considers. Key 10 sits at entry 0, so a search from
    // entry 1 does not find it and answers 1.
    int key, low, mode;
    // When the key is not found this is the place where it would be inserted: 5 gives 0, 55 gives
    // 8 (just after the run of 50s) and 99 gives 10, one past the last entry.
    int32_t entry;
    int code;
  } cases[] = {
      {50, 0, smFirstEqual, 3, skFound}, {50, 0, smLastEqual, 7, skFound}, {99, 0, smAnyEqual, 10, skNotFound},
      {5, 0, smAnyEqual, 0, skNotFound},  {55, 0, smFirstEqual, 8, skNotFound}, {10, 1, smFirstEqual, 1, skNotFound},
  };
  for (auto& c : cases) {
    TZYRSearchResult r = page->SearchKey(K(c.key).data(), c.low, c.mode);
    EXPECT_EQ(r.EntryNo, c.entry) << c.key << " mode " << c.mode;
    EXPECT_EQ(r.Code, c.code) << c.key << " mode " << c.mode;
  }
  // smAnyEqual may stop at whichever equal entry the search meets first, so only the bounds of the
  // run can be checked.
  TZYRSearchResult any = page->SearchKey(K(50).data(), 0, smAnyEqual);
  EXPECT_TRUE(any.EntryNo >= 3 && any.EntryNo <= 7);
  // An empty page has its own result code, distinct from not found, and deleting from it is an
  // error. This empties the page under the tree, so it has to stay the last step of the test.
  page->SetCount(0);
  EXPECT_EQ(page->SearchKey(K(50).data(), 0, smAnyEqual).Code, skEmpty);
  EXPECT_EQ(NativeErrorOf([&] { page->DeleteEntry(0); }), 20025);
}

TEST_F(BTreePageTest, DamagedPagesAreRefused) {
  for (int i = 0; i < 30; ++i) tree.Insert(kSession, K(i).data(), {i, 0});
  TZYRKeyPath path;
  // The path is taken while the tree is still intact; its top item names the leaf that every case
  // below damages.
  ASSERT_TRUE(tree.FindKeyPath(kSession, K(12).data(), {12, 0}, path));
  const int32_t child = path.Top().PageNo;  // the leaf an insertion of 12 reaches
  struct Case {
    const char* what;
    int32_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"count beyond the page", btree::kCountOffset, {0xFF, 0x00}},
      {"other key size", btree::kKeySizeOffset, {9, 0}},
      {"extra header beyond the page", btree::kExtraOffset, {0x80, 0}},
      {"unknown leaf flag", btree::kLeafFlagOffset, {7}},
  };
  for (auto& c : cases) {
    // The bytes are changed in the store's own page, which is released before the tree runs, so
    // the tree meets the damage when it loads the page itself.
    TZYRPage* raw = store->GetPage(kSession, child);
    std::vector<uint8_t> saved(raw->GetBuffer() + c.offset, raw->GetBuffer() + c.offset + c.bytes.size());
    std::memcpy(raw->GetBuffer() + c.offset, c.bytes.data(), c.bytes.size());
    store->ReleasePage(raw);
    // The insert has to refuse the page before changing anything. Only the damaged bytes are put
    // back afterwards, and the integrity check after the loop expects the rest of the tree as it
    // was.
    EXPECT_EQ(NativeErrorOf([&] { tree.Insert(kSession, K(12).data(), {999, 0}); }), 20041) << c.what;
    EXPECT_EQ(NativeErrorOf([&] { tree.CheckIntegrity(kSession); }), 20041) << c.what;
    raw = store->GetPage(kSession, child);
    std::memcpy(raw->GetBuffer() + c.offset, saved.data(), saved.size());
    store->ReleasePage(raw);
  }
  tree.CheckIntegrity(kSession);

  // A child link that loops back to the root: refused, never followed forever.
  std::vector<uint8_t> separator;
  {
    auto root = Root();
    // The separator is copied before its link is overwritten. Inserting a key equal to it descends
    // through entry 1, which now leads back to the root.
    separator.assign(root->EntryKey(1), root->EntryKey(1) + table.keyRef.KeySize);
    StoreLE32(root->EntryReference(1), static_cast<uint32_t>(tree.GetRootPageNo()));
  }
  EXPECT_NE(NativeErrorOf([&] { tree.CheckIntegrity(kSession); }), 0);
  const int32_t code = NativeErrorOf([&] { tree.Insert(kSession, separator.data(), {999, 0}); });
  // Either outcome ends the descent: the page is refused when loaded (20041), or the path runs
  // into its depth limit (20051).
  EXPECT_TRUE(code == 20041 || code == 20051) << code;
}

TEST_F(BTreePageTest, OutOfOrderKeysFailTheCheck) {
  for (int i = 0; i < 30; ++i) tree.Insert(kSession, K(i).data(), {i, 0});
  auto root = Root();
  auto left = tree.LoadPage(kSession, root->ChildAt(0)), leaf = tree.LoadPage(kSession, root->ChildAt(1));
  // Only the first two entries of the second leaf are saved and put back after each case. The case
  // that changes the left leaf is not undone by this, so it has to come last.
  std::vector<uint8_t> saved(leaf->EntryKey(0), leaf->EntryKey(0) + 2 * leaf->EntrySize());
  struct Case {
    const char* what;
    std::function<void()> damage;
    int32_t code;
  } cases[] = {
      {"leaf out of order", [&] { leaf->SetEntryKey(0, K(1000).data()); }, 20028},
      {"child below its separator",
       [&] {
         // The two new keys are in order between themselves and with the rest of the leaf, so the
         // only rule broken is that no key in a child lies below its separator.
         leaf->SetEntryKey(0, K(-5).data());
         leaf->SetEntryKey(1, K(-4).data());
       },
       20031},
      {"child above the next separator", [&] { left->SetEntryKey(left->GetCount() - 1, K(1000).data()); }, 20030},
  };
  for (auto& c : cases) {
    c.damage();
    EXPECT_EQ(NativeErrorOf([&] { tree.CheckIntegrity(kSession); }), c.code) << c.what;
    std::memcpy(leaf->EntryKey(0), saved.data(), saved.size());
  }
}

TEST(BTreeIndexTest, KeysThatLeaveFewerThanFourEntriesPerPageAreRefused) {
  ScratchDir dir;
  // An entry is the key and a 6-byte record identifier, after an 18-byte page header: 18 + 4 x 28
  // = 130 does not fit into 128 bytes, 18 + 4 x 26 = 122 does.
  auto store = DiskStore(dir, 128);
  TTable wide({{"s", aftChar}}, {{"s"}}, 20);  // 22-byte key, 28-byte entry: 3 per page
  // The key size is checked when the index object is constructed, before there is any page; that
  // is why the construction itself stands inside the lambda.
  EXPECT_EQ(NativeErrorOf([&] { TZYRBTreeIndex tree(*store, wide.keyRef); }), 20042);
  TTable fits({{"s", aftChar}}, {{"s"}}, 18);  // 26-byte entry: 4 per page
  EXPECT_EQ(NativeErrorOf([&] { TZYRBTreeIndex tree(*store, fits.keyRef); }), 0);
}

// Duplicates written in any order (as another writer may leave them) are
// still found, by the walking pass.
TEST(BTreeIndexTest, UnorderedDuplicatesAreStillFound) {
  ScratchDir dir;
  auto store = DiskStore(dir, 128);
  TTable t({{"a", aftInteger}}, {{"a"}});
  TZYRBTreeIndex tree(*store, t.keyRef);
  auto k = t.Key({"7"});
  // Eight entries stay below the ten that fill a leaf, so the whole run lies in the root page and
  // can be rewritten in one place.
  for (int i = 0; i < 8; ++i) tree.Insert(kSession, k.data(), {i, 0});
  {
    auto root = tree.LoadPage(kSession, tree.GetRootPageNo());
    ASSERT_TRUE(root->IsLeaf());
    // Entry i receives identifier 7 - i, which turns the run round to 7, 6, ... 0. Bisection by
    // identifier goes the wrong way in such a run.
    for (int32_t i = 0; i < 8; ++i) TZYRRecordID{7 - i, 0}.Store(root->EntryReference(i));
  }
  for (int i : {0, 7, 3}) EXPECT_TRUE(tree.Delete(kSession, k.data(), {i, 0})) << i;
  // Identifier 3 was deleted just above, so the walking pass must also end with a plain false when
  // the entry is not there, and it must not stay switched on for later calls.
  EXPECT_FALSE(tree.Delete(kSession, k.data(), {3, 0}));
  EXPECT_FALSE(tree.GetExhaustiveFind());
}

// A statement rolled back puts every page of the tree back byte for byte:
// leaves an insert changed in place (only the bytes it moved are kept),
// leaves that split (kept whole), a new root, on a disk store (pages in the
// session's dirty list) and a memory store (pages borrowed from the store).
TEST(BTreeIndexTest, AStatementRolledBackPutsEveryPageBack) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // inserted inside the statement
  } cases[] = {
      {"one key between", {41}},
      {"one key after all", {1001}},
      {"one key before all", {-5}},
      {"keys after all until leaves split", {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012}},
      {"keys everywhere", {3, 17, 17, 55, 1001, -1, 200, 201, 202, 203, 204, 205, 206, 99, 98, 97, 96, 95, 94}},
  };
  for (bool memory : {false, true})
    for (int before : {0, 6, 60}) {  // entries before: an empty root, a root leaf, a tree
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (memory ? ", memory" : ", disk") + ", " + std::to_string(before));
        ScratchDir dir;
        std::unique_ptr<TZYRPageManager> store;
        if (memory)
          store = std::make_unique<TZYRMemoryPageManager>();
        else
          store = DiskStore(dir, 128);
        TTable table({{"a", aftInteger}}, {{"a", false}});
        TZYRBTreeIndex tree(*store, table.keyRef);
        // The starting keys are multiples of ten, at most 590. That puts 41 between two of them,
        // 1001 after them all and -5 before them all.
        for (int k = 0; k < before; ++k) tree.Insert(kSession, table.Key({std::to_string(k * 10)}).data(), {k + 1, 0});
        // Applying the changes first and then touching every third key leaves the larger tree with
        // both applied pages and freshly changed ones when the statement begins.
        if (before == 60) store->ApplyChanges(kSession);
        for (int k = 0; k < before; k += 3)  // changed again: in the dirty list
          tree.Insert(kSession, table.Key({std::to_string(k * 10 + 5)}).data(), {500 + k, 0});
        // The number of pages is taken before the statement, so pages that the statement adds are
        // not compared.
        const int32_t pages = store->GetPageCount();
        std::vector<std::vector<uint8_t>> bytes;
        // The copy is of whole buffers, page headers included, so a count or a sibling link that
        // is not put back shows up just like a wrong entry.
        for (int32_t no = 0; no < pages; ++no) {
          TZYRPage* p = store->GetPage(kSession, no);
          bytes.emplace_back(p->GetBuffer(), p->GetBuffer() + p->GetBufferSize());
          store->ReleasePage(p);
        }
        // The root number is -1 until the first insert makes a root page, which is the case when
        // there are no entries before.
        const int32_t root = tree.GetRootPageNo();
        store->BeginStatement(kSession);
        // Identifiers from 2000 up are apart from those used before the statement (1 to 60, and
        // 500 to 557), so no inserted entry equals an existing one.
        for (size_t k = 0; k < c.keys.size(); ++k)
          tree.Insert(kSession, table.Key({std::to_string(c.keys[k])}).data(), {2000 + int32_t(k), 0});
        store->RollbackStatement(kSession);
        for (int32_t no = 0; no < pages; ++no) {
          TZYRPage* p = store->GetPage(kSession, no);
          EXPECT_EQ(std::vector<uint8_t>(p->GetBuffer(), p->GetBuffer() + p->GetBufferSize()), bytes[size_t(no)])
              << "page " << no;
          store->ReleasePage(p);
        }
        if (root != -1) tree.CheckIntegrity(kSession);  // (a root made in the statement went with it)
      }
    }
}

// The tree against std::multimap: random inserts and deletes with many
// duplicates and NULLs, an integrity check after every step, the content
// and range scans in both directions compared with the model.
struct ModelCase {
  const char* name;
  bool memory;
  // Used only for a disk store; the memory store is constructed without a page size.
  int32_t pageSize;
  bool descending;
  bool text;  // a string key (wide enough for splits at 4096-byte pages)
};

class BTreeModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BTreeModelTest, MatchesMultimap) {
  const ModelCase& mc = GetParam();
  ScratchDir dir;
  std::unique_ptr<TZYRPageManager> store;
  if (mc.memory)
    store = std::make_unique<TZYRMemoryPageManager>();
  else
    store = DiskStore(dir, mc.pageSize);
  // The width of 180 applies to the text column. Going by the 20-wide key above, it gives a
  // 182-byte key and a 188-byte entry, so a 1024-byte page holds five and splits come early.
  TTable table({{"a", mc.text ? aftChar : aftInteger}}, {{"a", mc.descending}}, 180);
  TZYRBTreeIndex tree(*store, table.keyRef);

  // Model key: nullopt (NULL) or a number; text keys are the number zero-padded.
  using MKey = std::optional<int>;
  auto keyOf = [&](MKey v) {
    if (!v) return table.Key({std::nullopt});
    char buf[16];
    // The values run from -10 to 49, and adding 100 keeps the text free of a minus sign, which
    // would upset the order: -10 becomes 000090 and 5 becomes 000105.
    std::snprintf(buf, sizeof buf, "%06d", *v + 100);  // text order is number order
    return table.Key({mc.text ? std::string(buf) : std::to_string(*v)});
  };
  // The model has to sort as the index does, or the range checks would compare different ranges.
  // NULL comes first when ascending and last when descending, and two NULLs are equal because
  // neither is less.
  auto less = [&](const MKey& a, const MKey& b) {
    if (!a || !b) return !a && b ? !mc.descending : a && !b ? mc.descending : false;
    return mc.descending ? *a > *b : *a < *b;
  };
  std::multimap<MKey, int32_t, decltype(less)> model(less);
  // The seed is fixed, so a failure reported at some step comes back at the same step.
  std::mt19937 rng(1234);
  // Identifiers are never reused, so an entry read from the tree can be traced to its model entry
  // by identifier alone, even inside a run of equal keys.
  int32_t nextID = 1;

  // The model keeps equal keys in insertion order and the tree does not, so both sides are
  // gathered as identifiers per key and sorted before they are compared.
  auto checkContent = [&] {
    std::map<MKey, std::vector<int32_t>, decltype(less)> expected(less), seen(less);
    for (auto& [k, id] : model) expected[k].push_back(id);
    TZYRKeyPath path;
    std::vector<uint8_t> key(size_t(table.keyRef.KeySize));
    std::vector<uint8_t> prev;
    if (tree.First(kSession, path)) {
      do {
        TZYRRecordID id;
        tree.ReadEntry(kSession, path, key.data(), &id);
        if (!prev.empty()) {
          ASSERT_LE(table.keyRef.CompareKeys(prev.data(), key.data()), 0);
        }
        prev = key;
        // Find the model key by the id (ids are unique).
        auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.second == id.PageNo; });
        ASSERT_NE(it, model.end()) << "entry not in the model: " << id.PageNo;
        // The identifier led to the model entry; the key stored beside it must match too, or the
        // tree has paired an identifier with another entry's key.
        ASSERT_EQ(table.keyRef.CompareKeys(keyOf(it->first).data(), key.data()), 0);
        seen[it->first].push_back(id.PageNo);
      } while (tree.Next(kSession, path));
    }
    for (auto& [k, ids] : expected) std::sort(ids.begin(), ids.end());
    for (auto& [k, ids] : seen) std::sort(ids.begin(), ids.end());
    ASSERT_EQ(seen, expected);
  };

  // Forward from the lower bound to the upper, and backward the other way.
  auto checkRange = [&](int lowKind, MKey low, int highKind, MKey high) {
    std::vector<int32_t> expected;
    auto inRange = [&](const MKey& k) {
      // Kind 0 means no bound. All kinds but the strict ones include the bound itself, so ckEqual
      // on both sides with the same key leaves just that key. Low and high are meant in index
      // order: in a descending index the low bound is the larger number.
      bool okLow = lowKind == 0 || (lowKind == ckGreater ? less(low, k) : !less(k, low));
      bool okHigh = highKind == 0 || (highKind == ckLess ? less(k, high) : !less(high, k));
      return okLow && okHigh;
    };
    for (auto& [k, id] : model)
      if (inRange(k)) expected.push_back(id);
    std::sort(expected.begin(), expected.end());
    auto lowKey = keyOf(low), highKey = keyOf(high);
    for (bool forward : {true, false}) {
      std::vector<int32_t> got;
      TZYRKeyPath path;
      // The scan starts from the bound it meets first, the low one going forward and the high one
      // going backward, with that bound's own kind.
      const int startKind = forward ? lowKind : highKind;
      bool more = tree.Locate(kSession, forward, startKind, forward ? lowKey.data() : highKey.data(), path);
      std::vector<uint8_t> key(size_t(table.keyRef.KeySize));
      while (more) {
        TZYRRecordID id;
        tree.ReadEntry(kSession, path, key.data(), &id);
        // The far bound ends the scan; every row is checked against both.
        int cl = lowKind ? table.keyRef.CompareKeys(key.data(), lowKey.data()) : 1;
        // For a missing bound the fixed results, 1 for low and -1 for high, make its test below
        // false for every row.
        int ch = highKind ? table.keyRef.CompareKeys(key.data(), highKey.data()) : -1;
        bool pastHigh = highKind == ckLess ? ch >= 0 : ch > 0;
        bool belowLow = lowKind == ckGreater ? cl <= 0 : cl < 0;
        // Only the far bound may end the scan. A row outside the near bound is skipped, while a
        // start too far along loses rows and fails the comparison.
        if (forward ? pastHigh : belowLow) break;
        if (!pastHigh && !belowLow) got.push_back(id.PageNo);
        more = forward ? tree.Next(kSession, path) : tree.Prior(kSession, path);
      }
      // The two directions deliver the rows in opposite order, so they are compared as sorted
      // sets; the order of keys is the business of checkContent.
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, expected) << (forward ? "forward" : "backward") << " kinds " << lowKind << "/" << highKind;
    }
  };

  const int steps = mc.memory ? 900 : 1500;
  for (int step = 0; step < steps; ++step) {
    // In the first two thirds of the steps 65 in 100 insert and 30 delete, so the tree grows and
    // splits; after that 30 insert and 65 delete, so it shrinks. The remaining 5 try to delete a
    // pair that is not there.
    const bool growing = step < steps * 2 / 3;
    const int r = int(rng() % 100);
    if (model.empty() || r < (growing ? 65 : 30)) {
      // Sixty different values over many hundreds of inserts give long runs of equal keys, and
      // about one key in 23 is NULL.
      MKey k = rng() % 23 == 0 ? MKey() : MKey(int(rng() % 60) - 10);
      int32_t id = nextID++;
      tree.Insert(kSession, keyOf(k).data(), {id, 0});
      model.emplace(k, id);
    } else if (r < 95) {
      auto it = std::next(model.begin(), long(rng() % model.size()));
      ASSERT_TRUE(tree.Delete(kSession, keyOf(it->first).data(), {it->second, 0})) << "step " << step;
      model.erase(it);
    } else {
      // A pair that is not there: an existing key with an unknown id.
      MKey k = model.empty() ? MKey(1) : std::next(model.begin(), long(rng() % model.size()))->first;
      // Every identifier given out is below nextID, so this pair cannot exist. The key does, so
      // the delete has to search its run before it answers false.
      ASSERT_FALSE(tree.Delete(kSession, keyOf(k).data(), {nextID + 1000, 0}));
    }
    ASSERT_NO_THROW(tree.CheckIntegrity(kSession)) << "step " << step;
    if (step % 25 == 0) {
      checkContent();
      MKey a = int(rng() % 60) - 10, b = int(rng() % 60) - 10;
      if (less(b, a) && rng() % 2) std::swap(a, b);  // sometimes an empty two-sided range
      static const int lows[] = {0, ckGreater, ckGreaterEqual}, highs[] = {0, ckLess, ckLessEqual};
      checkRange(lows[rng() % 3], a, highs[rng() % 3], b);
      checkRange(ckEqual, a, ckEqual, a);
      // A failed ASSERT inside a lambda leaves only the lambda, so the test has to stop itself
      // here.
      if (HasFatalFailure()) return;
    }
    // Applying the changes now and then makes the following steps work on applied pages as well as
    // on changed ones.
    if (step % 100 == 99) store->ApplyChanges(kSession);
  }
  // Deleting from the lowest key up empties the tree, including the removal of its last entry. An
  // empty tree must still pass the integrity check and report no first entry.
  while (!model.empty()) {
    auto it = model.begin();
    ASSERT_TRUE(tree.Delete(kSession, keyOf(it->first).data(), {it->second, 0}));
    model.erase(it);
  }
  tree.CheckIntegrity(kSession);
  TZYRKeyPath path;
  EXPECT_FALSE(tree.First(kSession, path));
  tree.Drop(kSession);
  store->ApplyChanges(kSession);
}

// The four cases cover both kinds of store, both directions and both key types. The names become
// part of the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, BTreeModelTest,
                         ::testing::Values(ModelCase{"Disk128", false, 128, false, false},
                                           ModelCase{"Disk128Descending", false, 128, true, false},
                                           ModelCase{"Disk1024Text", false, 1024, false, true},
                                           ModelCase{"MemoryText", true, 4096, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::engine
