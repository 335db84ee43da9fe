// Runs of equal keys in the B-tree stay in record identifier order through
// random inserts and deletes, whatever the direction of the index's columns,
// so every delete finds its entry by bisection; the integrity check refuses
// a run out of that order, within a leaf and across two leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRBTreePage.h"
#include "tests/support/BTreeTestSupport.h"

namespace kv::engine {
namespace {

using namespace testing;

struct OrderCase {
  const char* name;
  int32_t pageSize;
  std::vector<bool> descending;  // one per column, over fields a, b
  int distinct;                  // values per column: few means long runs
};

// Model entry: per-column value (nullopt: NULL), and the record identifier.
using MValues = std::vector<std::optional<int>>;
using MID = std::pair<int32_t, uint16_t>;

class BTreeOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(BTreeOrderTest, RunsStayInRecordIdentifierOrder) {
  const OrderCase& oc = GetParam();
  ScratchDir dir;
  auto store = DiskStore(dir, oc.pageSize);
  std::vector<TTable::Column> columns;
  const char* names[] = {"a", "b"};
  for (size_t i = 0; i < oc.descending.size(); ++i) columns.push_back({names[i], oc.descending[i]});
  TTable table({{"a", aftInteger}, {"b", aftInteger}}, columns);
  TZYRBTreeIndex tree(*store, table.keyRef);
  const size_t n = oc.descending.size();

  auto keyOf = [&](const MValues& v) {
    std::vector<std::optional<std::string>> values(2, std::string("0"));
    for (size_t i = 0; i < n; ++i) values[i] = v[i] ? std::optional(std::to_string(*v[i])) : std::nullopt;
    return table.Key(values);
  };
  std::multimap<MValues, MID> model;  // grouped by key; the order within is the tree's business
  std::mt19937 rng(20261217);
  // Identifiers come back after deletes and arrive in any order, as row slots do.
  std::vector<MID> freeIDs;
  for (int32_t p = 1; p <= 40; ++p)
    for (uint16_t i = 0; i < 12; ++i) freeIDs.push_back({p * 3, i});
  std::shuffle(freeIDs.begin(), freeIDs.end(), rng);

  auto checkTree = [&] {
    tree.CheckIntegrity(kSession);
    std::multimap<MValues, MID> seen;
    std::vector<uint8_t> key(size_t(table.keyRef.KeySize)), prev;
    TZYRRecordID prevID{};
    TZYRKeyPath path;
    size_t count = 0;
    for (bool more = tree.First(kSession, path); more; more = tree.Next(kSession, path), ++count) {
      TZYRRecordID id;
      tree.ReadEntry(kSession, path, key.data(), &id);
      if (!prev.empty()) {
        const int c = table.keyRef.CompareKeys(prev.data(), key.data());
        ASSERT_LE(c, 0);
        if (c == 0) {
          ASSERT_LT(std::tie(prevID.PageNo, prevID.ItemNo), std::tie(id.PageNo, id.ItemNo))
              << "run out of order at entry " << count;
        }
      }
      prev = key;
      prevID = id;
    }
    ASSERT_EQ(count, model.size());
  };

  for (int step = 0; step < 2500; ++step) {
    const bool grow = freeIDs.size() > 240 ? rng() % 100 < 70 : rng() % 100 < 35;
    if (model.empty() || (grow && !freeIDs.empty())) {
      MValues v;
      for (size_t i = 0; i < n; ++i)
        v.push_back(rng() % 11 == 0 ? std::nullopt : std::optional(int(rng() % unsigned(oc.distinct)) - 1));
      const MID id = freeIDs.back();
      freeIDs.pop_back();
      tree.Insert(kSession, keyOf(v).data(), {id.first, id.second});
      model.emplace(v, id);
    } else {
      auto it = std::next(model.begin(), long(rng() % model.size()));
      const auto key = keyOf(it->first);
      ASSERT_TRUE(tree.Delete(kSession, key.data(), {it->second.first, it->second.second})) << "step " << step;
      ASSERT_FALSE(tree.Delete(kSession, key.data(), {it->second.first, it->second.second})) << "step " << step;
      freeIDs.insert(freeIDs.begin() + long(rng() % (freeIDs.size() + 1)), it->second);
      model.erase(it);
    }
    if (step % 50 == 0 || step > 2450) {
      ASSERT_NO_FATAL_FAILURE(checkTree()) << "step " << step;
    }
    if (step % 200 == 199) store->ApplyChanges(kSession);
  }
}

// Two entries of one run swapped, within a leaf or across the boundary of two
// leaves (where the separator alone cannot tell), fail the integrity check.
TEST(BTreeOrderCheckTest, RunsOutOfOrderFailTheCheck) {
  struct Case {
    const char* what;
    int entries;     // of one key: 8 stay in the root leaf, 30 span leaves
    bool acrossLeaves;
  } cases[] = {{"within a leaf", 8, false}, {"across leaves", 30, true}};
  for (bool descending : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (descending ? ", descending" : ", ascending"));
      ScratchDir dir;
      auto store = DiskStore(dir, 128);
      TTable table({{"a", aftInteger}}, {{"a", descending}});
      TZYRBTreeIndex tree(*store, table.keyRef);
      const auto key = table.Key({"5"});
      for (int i = 0; i < c.entries; ++i) tree.Insert(kSession, key.data(), {100 + i, 0});
      tree.CheckIntegrity(kSession);
      // The entry found last in the first leaf, and the one after it.
      TZYRKeyPath path;
      ASSERT_TRUE(tree.First(kSession, path));
      const int32_t firstLeaf = path.Top().PageNo;
      while (true) {
        TZYRKeyPath next = path;
        ASSERT_TRUE(tree.Next(kSession, next));
        if (!c.acrossLeaves || next.Top().PageNo != firstLeaf) {
          auto a = tree.LoadPage(kSession, path.Top().PageNo);
          auto b = next.Top().PageNo == a->GetPageNo() ? nullptr : tree.LoadPage(kSession, next.Top().PageNo);
          TZYRBTreePage& pb = b ? *b : *a;
          const TZYRRecordID x = a->RecordIDAt(path.Top().EntryNo), y = pb.RecordIDAt(next.Top().EntryNo);
          y.Store(a->EntryReference(path.Top().EntryNo));
          x.Store(pb.EntryReference(next.Top().EntryNo));
          a->SetDirty(true);
          pb.SetDirty(true);
          break;
        }
        path = next;
      }
      EXPECT_EQ(NativeErrorOf([&] { tree.CheckIntegrity(kSession); }), 20028);
    }
}

// Keys that rise (a counter's primary key) go to the end of each page by
// one comparison; keys that then fall back below the end, repeat the last
// key or come in any order must still land in (key, identifier) order.
TEST(BTreeOrderCheckTest, RisingKeysAndKeysFallingBack) {
  struct Case {
    const char* what;
    bool descending;
    int (*value)(int step);  // the key of insert number step
    int32_t (*id)(int step);  // and its record identifier
  } cases[] = {
      {"rising", false, [](int s) { return s; }, [](int s) { return 1000 + (s * 37) % 300; }},
      {"falling in a descending index", true, [](int s) { return 1000 - s; }, [](int s) { return 1000 + s; }},
      {"rising runs", false, [](int s) { return s / 7; }, [](int s) { return 1000 + (s * 37) % 300; }},
      {"rising, every fifth key back in the middle", false, [](int s) { return s % 5 == 4 ? s / 2 : s; },
       [](int s) { return 1000 + s; }},
      {"rising, then a second rising pass between", false,
       [](int s) { return s < 150 ? 2 * s : 2 * (s - 150) + 1; }, [](int s) { return 1000 + s; }},
      {"sawtooth", false, [](int s) { return s % 40; }, [](int s) { return 1000 + (s * 37) % 300; }},
      // A run over several leaves, a higher key after it, then the run's
      // key again with identifiers below the run's: they belong to its first leaf.
      {"a run, a higher key, the run below", false, [](int s) { return s == 40 ? 6 : 5; },
       [](int s) { return s < 40 ? 1000 + s : 1000 - s; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    auto store = DiskStore(dir, 128);
    TTable table({{"a", aftInteger}}, {{"a", c.descending}});
    TZYRBTreeIndex tree(*store, table.keyRef);
    std::vector<std::pair<int, int32_t>> expected;  // (key in index order, identifier)
    for (int step = 0; step < 300; ++step) {
      const int v = c.value(step);
      const int32_t id = c.id(step);
      tree.Insert(kSession, table.Key({std::to_string(v)}).data(), {id, 0});
      expected.push_back({c.descending ? -v : v, id});
    }
    tree.CheckIntegrity(kSession);
    std::sort(expected.begin(), expected.end());
    std::vector<std::pair<int, int32_t>> seen;
    std::vector<uint8_t> key(size_t(table.keyRef.KeySize));
    TZYRKeyPath path;
    for (bool more = tree.First(kSession, path); more; more = tree.Next(kSession, path)) {
      TZYRRecordID id;
      tree.ReadEntry(kSession, path, key.data(), &id);
      int32_t v;
      std::memcpy(&v, key.data() + 1, 4);
      seen.push_back({c.descending ? -v : v, id.PageNo});
    }
    EXPECT_EQ(seen, expected);
    for (auto [v, id] : expected)
      ASSERT_TRUE(tree.Delete(kSession, table.Key({std::to_string(c.descending ? -v : v)}).data(), {id, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Directions, BTreeOrderTest,
    ::testing::Values(OrderCase{"Ascending", 128, {false}, 4}, OrderCase{"Descending", 128, {true}, 4},
                      OrderCase{"DescendingFewKeys", 256, {true}, 2},
                      OrderCase{"AscendingDescending", 128, {false, true}, 3},
                      OrderCase{"DescendingAscending", 160, {true, false}, 3},
                      OrderCase{"BothDescending", 128, {true, true}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::engine
