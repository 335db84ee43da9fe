/*
 * Checks how fixed-size records are laid out on disk pages, first as plain arithmetic and then
 * through a real database file in a scratch directory. Rows builds that database in layers: the
 * page manager, one table's page maps on top of it, and the row store that works through both. The
 * row tests change records through Pages and ask Maps separately for the row count and the pages
 * still held. Row changes stay pending in kSession, since the tests never apply them.
 */
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/rows/ZYRDiskRowGeometry.h"
#include "engine/storage/rows/ZYRDiskRowPages.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace dbformat;
using testing::kSession;
using testing::NativeErrorOf;
using testing::ScratchDir;
constexpr int32_t kTable = 4;

// One table of a 4096-byte-page database with records of a given size.
struct Rows {
  // The order matters: the directory file and the table's map are created under SystemSessionID
  // and applied before kSession opens and loads that map by its page number.
  explicit Rows(int32_t RecordSize) {
    Store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{3, 2});
    Store->CreateFile(Dir.File("rows.adb"), 4096, 16);
    TZYRInternalDBFile dir(Store.get(), PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    TZYRTablePFSMapFile map(Store.get());
    const int32_t mapPage = map.CreateFile(kTable);
    Store->ApplyChanges(SystemSessionID);
    Maps = std::make_unique<TZYRTablePageMapsManager>(Store.get(), kTable, 50);
    Maps->OpenMap(mapPage, false);
    Maps->LoadMap(kSession);
    Pages = std::make_unique<TZYRDiskRowPages>(Store.get(), Maps.get(), kTable, "Contacts", RecordSize);
  }
  // A tracked page counts as used when its map value is anything but kNoPage, so an empty set
  // means the table gave every page back.
  std::set<int32_t> PagesInUse() {
    std::set<int32_t> used;
    for (int32_t p = 0; p < Maps->GetMap().TrackedPageCount; ++p)
      if (Maps->GetPageValue(kSession, p) != TZYRTablePageMapsManager::kNoPage) used.insert(p);
    return used;
  }
  // Members are destroyed in reverse order: Pages and Maps hold raw pointers into what is declared
  // above them, and the directory must outlive the store whose file lies in it.
  ScratchDir Dir;
  std::unique_ptr<TZYRDiskPageManager> Store;
  std::unique_ptr<TZYRTablePageMapsManager> Maps;
  std::unique_ptr<TZYRDiskRowPages> Pages;
};

// A page of 4096 bytes leaves 4056 for data. Two records of 2027 bytes and a one-byte bitmap take
// 4055, so they share a page; two of 2028 would need 4057, so that size switches to chains.
TEST(DiskRowGeometry, SlotsAndChainsByRecordSize) {
  struct Case {
    int32_t DataSize, RecordSize;
    bool Large;
    int32_t Slots, Bitmap;
    std::vector<int32_t> ChainBytes;
  } cases[] = {
      {4056, 100, false, 40, 5, {}},
      {4056, 2027, false, 2, 1, {}},
      {4056, 2028, true, 1, 0, {2028}},
      {4056, 10000, true, 1, 0, {4056, 4056, 1888}},
      {4056, 1, false, 3605, 451, {}},  // the bitmap takes slots from the division
      {4056, 8, false, 499, 63, {}},
      {4056, 4056, true, 1, 0, {4056}},
      {4056, 4057, true, 1, 0, {4056, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.RecordSize);
    const TZYRDiskRowGeometry g(c.DataSize, c.RecordSize);
    EXPECT_EQ(g.GetLargeRecordMode(), c.Large);
    EXPECT_EQ(g.GetRecordsPerPage(), c.Slots);
    EXPECT_EQ(g.GetSlotBitmapSize(), c.Bitmap);
    if (!c.Large) {
      // The slots end inside the page, and one more would not fit.
      EXPECT_LE(g.SlotOffset(c.Slots), c.DataSize);
      // The first term is the bitmap size for one slot more, rounded up: 41 slots of 100 bytes
      // need 6 + 4100 = 4106 bytes.
      EXPECT_GT((c.Slots + 8) / 8 + (c.Slots + 1) * c.RecordSize, c.DataSize);
      continue;
    }
    // This stops the test on a mismatch, because the loop below indexes ChainBytes by the chain's
    // page count.
    ASSERT_EQ(g.GetChainPageCount(), int32_t(c.ChainBytes.size()));
    for (int32_t i = 0; i < g.GetChainPageCount(); ++i) EXPECT_EQ(g.ChainPageBytes(i), c.ChainBytes[size_t(i)]);
  }
  EXPECT_EQ(NativeErrorOf([] { TZYRDiskRowGeometry(4056, 0); }), 10515);
}

// Random inserts, rewrites and deletes of slot rows and chained rows against
// a model: every row reads back after each step, row ids never move, and once
// every row is gone no page is left in use.
TEST(DiskRowPages, RandomChangesMatchAModel) {
  // The sizes cover many slots per page, two slots per page, a chain of one page and a chain of
  // three.
  for (int32_t size : {100, 2027, 2028, 10000}) {
    SCOPED_TRACE(size);
    Rows t(size);
    std::mt19937 rng{uint32_t(size)};
    std::map<std::pair<int32_t, uint16_t>, std::vector<uint8_t>> model;
    auto record = [&](int step) {
      std::vector<uint8_t> r{};
      r.resize(size_t(size));
      // Since 7 is odd, steps 0 to 249 start with 250 different byte values, so a row mixed up
      // with another insert shows.
      for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(step * 7 + i * 3);
      return r;
    };
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    for (int step = 0; step < 250; ++step) {
      // An empty model forces an insert, which also keeps the modulo by model.size() below from
      // dividing by zero. Otherwise half the steps insert, so the table tends to grow.
      const unsigned op = model.empty() ? 0 : rng() % 4;
      if (op <= 1) {
        auto r = record(step);
        const TZYRRecordID id = t.Pages->InsertRecord(kSession, r.data());
        ASSERT_TRUE(model.emplace(std::pair(id.PageNo, id.ItemNo), std::move(r)).second) << "id given twice";
      } else {
        auto it = std::next(model.begin(), long(rng() % model.size()));
        const TZYRRecordID id{it->first.first, it->first.second};
        if (op == 2) {
          it->second = record(step + 1000);
          t.Pages->UpdateRecord(kSession, id, it->second.data());
        } else {
          t.Pages->DeleteRecord(kSession, id);
          EXPECT_FALSE(t.Pages->RecordExists(kSession, id));
          model.erase(it);
        }
      }
      // The full comparison runs after steps 49, 99, 149, 199 and 249.
      if (step % 50 == 49) {
        for (auto& [key, r] : model) {
          const TZYRRecordID id{key.first, key.second};
          ASSERT_TRUE(t.Pages->RecordExists(kSession, id));
          t.Pages->ReadDiskRecord(kSession, id, buffer.data());
          ASSERT_EQ(buffer, r);
        }
        EXPECT_EQ(t.Maps->GetRowCount(), int64_t(model.size()));
      }
    }
    for (auto& [key, r] : model) t.Pages->DeleteRecord(kSession, {key.first, key.second});
    EXPECT_TRUE(t.PagesInUse().empty());
    EXPECT_EQ(t.Maps->GetRowCount(), 0);
  }
}

// Tells apart three refusals: a free slot (10525), a slot number the page does not have (10526),
// and a delete on a page already given back (10540).
TEST(DiskRowPages, FreeSlotsAndCountsRefuse) {
  Rows t(100);
  std::vector<uint8_t> r(100, 1);
  const TZYRRecordID a = t.Pages->InsertRecord(kSession, r.data());
  const TZYRRecordID b = t.Pages->InsertRecord(kSession, r.data());
  EXPECT_EQ(a, (TZYRRecordID{a.PageNo, 0}));
  EXPECT_EQ(b, (TZYRRecordID{a.PageNo, 1}));
  t.Pages->DeleteRecord(kSession, a);
  EXPECT_EQ(NativeErrorOf([&] { t.Pages->ReadDiskRecord(kSession, a, r.data()); }), 10525);
  EXPECT_EQ(NativeErrorOf([&] { t.Pages->UpdateRecord(kSession, a, r.data()); }), 10525);
  EXPECT_EQ(NativeErrorOf([&] { t.Pages->DeleteRecord(kSession, a); }), 10525);
  // Records of 100 bytes give 40 slots, numbered 0 to 39, so 40 is the first number out of range.
  EXPECT_EQ(NativeErrorOf([&] { t.Pages->ReadDiskRecord(kSession, {a.PageNo, 40}, r.data()); }), 10526);
  // The freed slot is the lowest free one and is taken again.
  EXPECT_EQ(t.Pages->InsertRecord(kSession, r.data()), a);
  t.Pages->DeleteRecord(kSession, a);
  t.Pages->DeleteRecord(kSession, b);
  // Deleting b emptied the page, so this second delete meets a freed page; the earlier one on a
  // got 10525 because b still held the page.
  EXPECT_EQ(NativeErrorOf([&] { t.Pages->DeleteRecord(kSession, b); }), 10540);
  // The freed page keeps its bytes until the session commits; the maps tell it holds no rows.
  EXPECT_EQ(NativeErrorOf([&] { t.Pages->ReadDiskRecord(kSession, b, r.data()); }), 10525);
  EXPECT_EQ(NativeErrorOf([&] { t.Pages->UpdateRecord(kSession, b, r.data()); }), 10525);
  // At 5000 bytes the row is a chain of two pages, 4056 and 944 bytes, and has no slot bitmap to
  // consult.
  Rows chained(5000);
  std::vector<uint8_t> big(5000, 2);
  const TZYRRecordID c = chained.Pages->InsertRecord(kSession, big.data());
  chained.Pages->DeleteRecord(kSession, c);
  EXPECT_EQ(NativeErrorOf([&] { chained.Pages->ReadDiskRecord(kSession, c, big.data()); }), 10525);
  EXPECT_EQ(NativeErrorOf([&] { chained.Pages->UpdateRecord(kSession, c, big.data()); }), 10525);
}

}  // namespace
}  // namespace kv::engine
