#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/definitions/ZYRFieldDef.h"
#include "engine/storage/items/ZYRDataItems.h"
#include "engine/storage/items/ZYRStringItems.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace dbformat;
using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr int32_t kSession = 1;
constexpr int32_t kTable = 7;
constexpr int32_t D = 4096 - 40;  // page data size
constexpr uint16_t kNo = TZYRTablePageMapsManager::kNoPage;

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13 + (i >> 8));
  return v;
}

// One table of a 4096-byte-page database, with its page maps and items.
struct Items {
  Items() {
    Store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{3, 2});
    Store->CreateFile(Dir.File("items.adb"), 4096, 16);
    TZYRInternalDBFile dir(Store.get(), PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    TZYRTablePFSMapFile map(Store.get());
    MapPage = map.CreateFile(kTable);
    Store->ApplyChanges(SystemSessionID);
    Maps = std::make_unique<TZYRTablePageMapsManager>(Store.get(), kTable, 50);
    Maps->OpenMap(MapPage, false);
    Maps->LoadMap(kSession);
    Data = std::make_unique<TZYRDataItems>(Store.get(), Maps.get(), kTable, "Notes");
  }
  TZYRRecordID Write(const std::vector<uint8_t>& b, bool StringItem = true) {
    return Data->WriteBlobItem(kSession, {StringItem ? -1 : 1, int64_t(b.size()) * 2, 0}, b, StringItem);
  }
  std::vector<uint8_t> Read(TZYRRecordID r) {
    std::vector<uint8_t> out;
    Data->ReadBlobItem(kSession, r, out);
    return out;
  }
  // Runs Change on the page's whole buffer, as damage on disk would.
  void Patch(int32_t PageNo, const std::function<void(uint8_t* Buffer, uint8_t* Data)>& Change) {
    TZYRPage* p = Store->GetPage(kSession, PageNo);
    Change(p->GetBuffer(), p->GetData());
    p->SetDirty(true);
    Store->ReleasePage(p);
  }
  uint16_t Type(int32_t PageNo) {
    uint16_t t = 0;
    Patch(PageNo, [&](uint8_t* b, uint8_t*) { t = LoadLE16(b + kPageOffType); });
    return t;
  }
  // The chain's pages in order.
  std::vector<int32_t> Chain(int32_t First) {
    std::vector<int32_t> pages;
    for (int32_t p = First; p != -1;) {
      pages.push_back(p);
      Patch(p, [&](uint8_t* b, uint8_t*) { p = LoadLE32s(b + kPageOffNextPage); });
    }
    return pages;
  }
  TZYRDataItemsMap Map(int32_t PageNo) {
    TZYRPage* p = Store->GetPage(kSession, PageNo);
    TZYRDataItemsMap m = TZYRDataItems::ReadDataItemsMap(1, *p);
    Store->ReleasePage(p);
    return m;
  }
  ScratchDir Dir;
  std::unique_ptr<TZYRDiskPageManager> Store;
  int32_t MapPage = -1;
  std::unique_ptr<TZYRTablePageMapsManager> Maps;
  std::unique_ptr<TZYRDataItems> Data;
};

TEST(DataItems, SmallItemsShareAPageAndFreeingMovesTheRestDown) {
  Items t;
  const auto a = Bytes(100, 1), b = Bytes(200, 2), c = Bytes(300, 3);
  const TZYRRecordID ra = t.Write(a);
  EXPECT_EQ(ra.ItemNo, 0);
  EXPECT_EQ(t.Type(ra.PageNo), PageTypeIDTableDataSmall);
  EXPECT_EQ(t.Map(ra.PageNo), (TZYRDataItemsMap{{0, 120}}));
  EXPECT_EQ(t.Maps->GetPageValue(kSession, ra.PageNo), D - 6 - 120);

  const TZYRRecordID rb = t.Write(b), rc = t.Write(c);
  EXPECT_EQ(rb, (TZYRRecordID{ra.PageNo, 1}));
  EXPECT_EQ(rc, (TZYRRecordID{ra.PageNo, 2}));
  EXPECT_EQ(t.Maps->GetPageValue(kSession, ra.PageNo), D - 2 - 12 - 660);

  // Freeing the middle item moves the third down and leaves two entries.
  t.Data->FreeBlobItem(kSession, rb, true, "Body");
  EXPECT_EQ(t.Map(ra.PageNo), (TZYRDataItemsMap{{0, 120}, {2, 320}}));
  EXPECT_EQ(t.Maps->GetPageValue(kSession, ra.PageNo), D - 2 - 8 - 440);
  t.Patch(ra.PageNo, [&](uint8_t*, uint8_t* d) { EXPECT_EQ(std::memcmp(d + 120 + 20, c.data(), c.size()), 0); });
  EXPECT_EQ(t.Read(ra), a);
  EXPECT_EQ(t.Read(rc), c);
  EXPECT_EQ(NativeErrorOf([&] { t.Read(rb); }), 10549);
  EXPECT_EQ(NativeErrorOf([&] { t.Data->FreeBlobItem(kSession, rb, true, "Body"); }), 10546);

  // The smallest free number is reused; the item goes after the present ones.
  const auto e = Bytes(0, 0);
  const TZYRRecordID re = t.Write(e);
  EXPECT_EQ(re, (TZYRRecordID{ra.PageNo, 1}));
  EXPECT_EQ(t.Map(ra.PageNo), (TZYRDataItemsMap{{0, 120}, {2, 320}, {1, 20}}));
  EXPECT_EQ(t.Read(re), e);

  // Strings and BLOBs never share a page.
  const TZYRRecordID blob = t.Write(a, false);
  EXPECT_NE(blob.PageNo, ra.PageNo);
  uint8_t kind;
  uint16_t value;
  t.Maps->GetPageInfo(kSession, blob.PageNo, kind, value);
  EXPECT_EQ(kind, PFSKindBLOBs);

  // Freeing the last item of a page gives the page back.
  for (TZYRRecordID r : {ra, rc, re}) t.Data->FreeBlobItem(kSession, r, true, "Body");
  EXPECT_EQ(t.Maps->GetPageValue(kSession, ra.PageNo), kNo);
  t.Data->FreeBlobItem(kSession, blob, false, "Picture");
  EXPECT_EQ(t.Maps->GetPageValue(kSession, blob.PageNo), kNo);
}

TEST(DataItems, SizesDecideBetweenSharedPageAndChain) {
  struct Case {
    int64_t ItemSize;  // header included
    uint16_t Type;
    std::vector<int64_t> PageBytes;  // item bytes on each chain page
  } cases[] = {
      {D - 7, PageTypeIDTableDataSmall, {}},
      {D - 6, PageTypeIDTableDataLarge, {D - 6}},
      {D, PageTypeIDTableDataLarge, {D}},
      {D + 1, PageTypeIDTableDataLarge, {D, 1}},
      {10000, PageTypeIDTableDataLarge, {4056, 4056, 1888}},
      {1000000 + 20, PageTypeIDTableDataLarge, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ItemSize);
    Items t;
    const auto body = Bytes(size_t(c.ItemSize - 20), uint8_t(c.ItemSize));
    const TZYRRecordID r = t.Write(body, false);
    EXPECT_EQ(t.Type(r.PageNo), c.Type);
    std::vector<uint8_t> out;
    const TZYRDataItemHeader h = t.Data->ReadBlobItem(kSession, r, out);
    EXPECT_EQ(h, (TZYRDataItemHeader{1, c.ItemSize * 2 - 40, c.ItemSize - 20}));
    EXPECT_EQ(out, body);
    if (c.Type == PageTypeIDTableDataSmall) continue;
    EXPECT_EQ(r.ItemNo, 0);
    const std::vector<int32_t> chain = t.Chain(r.PageNo);
    EXPECT_EQ(int64_t(chain.size()), (c.ItemSize + D - 1) / D);
    if (!c.PageBytes.empty()) {
      EXPECT_EQ(int64_t(chain.size()), int64_t(c.PageBytes.size()));
      EXPECT_EQ(std::accumulate(c.PageBytes.begin(), c.PageBytes.end(), int64_t(0)), c.ItemSize);
    }
    for (int32_t p : chain) {
      EXPECT_EQ(t.Type(p), PageTypeIDTableDataLarge);
      EXPECT_EQ(t.Maps->GetPageValue(kSession, p), 0);
    }
    t.Data->FreeBlobItem(kSession, r, false, "Picture");
    for (int32_t p : chain) EXPECT_EQ(t.Maps->GetPageValue(kSession, p), kNo);
  }
  // A million-byte body: 247 pages of 4056 bytes.
  Items t;
  EXPECT_EQ(t.Chain(t.Write(Bytes(1000000, 5), false).PageNo).size(), 247u);
}

TEST(DataItems, DamagedPagesGiveClearErrors) {
  struct Case {
    const char* Name;
    bool Chain;
    std::function<void(uint8_t* Buffer, uint8_t* Data)> Damage;
    int32_t ReadCode, FreeCode;
  } cases[] = {
      {"not an item page", false, [](uint8_t* b, uint8_t*) { StoreLE16(b + kPageOffType, PageTypeIDTableRows); },
       10536, 10544},
      {"no items", false, [](uint8_t*, uint8_t* d) { StoreLE16(d + D - 2, 0); }, 10537, 10545},
      {"map larger than the page", false, [](uint8_t*, uint8_t* d) { StoreLE16(d + D - 2, 2000); }, 10537, 10545},
      {"item shorter than its header", false, [](uint8_t*, uint8_t* d) { StoreLE16(d + D - 4, 19); }, 10537, 10545},
      {"items overrun the map", false, [](uint8_t*, uint8_t* d) { StoreLE16(d + D - 4, D - 5); }, 10537, 10545},
      {"item number missing", false, [](uint8_t*, uint8_t* d) { StoreLE16(d + D - 6, 9); }, 10549, 10546},
      {"huge stored size", true, [](uint8_t*, uint8_t* d) { StoreLE64(d + 12, uint64_t(1) << 40); }, 10538, -1},
      {"negative stored size", true, [](uint8_t*, uint8_t* d) { StoreLE64(d + 12, ~uint64_t(0)); }, 10538, -1},
      {"chain cut short", true, [](uint8_t* b, uint8_t*) { StoreLE32(b + kPageOffNextPage, uint32_t(-1)); }, 10538,
       -1},
      {"chain into a foreign page", true, [](uint8_t* b, uint8_t*) { StoreLE32(b + kPageOffNextPage, 1); }, 10536,
       10544},
      {"page of another table", false, [](uint8_t* b, uint8_t*) { StoreLE32(b + kPageOffOwner, kTable + 1); }, 10536,
       10544},
      {"chain longer than its header", true, [](uint8_t*, uint8_t* d) { StoreLE64(d + 12, 10); }, 0, 10538},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Items t;
    const TZYRRecordID r = t.Write(Bytes(c.Chain ? 3 * D : 50, 9));
    t.Patch(r.PageNo, c.Damage);
    if (c.ReadCode) {
      EXPECT_EQ(NativeErrorOf([&] { t.Read(r); }), c.ReadCode);
    }
    if (c.FreeCode > 0) {
      // A refused free leaves every page of the table in use.
      const uint16_t value = t.Maps->GetPageValue(kSession, r.PageNo);
      EXPECT_EQ(NativeErrorOf([&] { t.Data->FreeBlobItem(kSession, r, true, "Body"); }), c.FreeCode);
      EXPECT_EQ(t.Maps->GetPageValue(kSession, r.PageNo), value);
    }
  }
  // With the repair-read flag a reference outside the file is refused up front.
  Items t;
  t.Data->SetRepairRead(true);
  EXPECT_EQ(NativeErrorOf([&] { t.Read({t.Store->GetPageCount(), 0}); }), 10248);
  EXPECT_EQ(NativeErrorOf([&] { t.Read({-3, 0}); }), 10248);
  const TZYRRecordID r = t.Write(Bytes(2 * D, 4));
  t.Patch(r.PageNo, [](uint8_t* b, uint8_t*) { StoreLE32(b + kPageOffNextPage, 1 << 30); });
  EXPECT_EQ(NativeErrorOf([&] { t.Read(r); }), 10247);
}

// An item past the first is placed by the entries before it in the map:
// damage there is refused as for the item itself, and an earlier entry of
// the same number is the one found.
TEST(DataItems, ItemsPastTheFirstArePlacedByTheEntriesBeforeThem) {
  const auto a = Bytes(100, 1), b = Bytes(200, 2), c = Bytes(300, 3);
  // Map entries from the page's end: item number, size (item 0 is last).
  struct Case {
    const char* Name;
    std::function<void(uint8_t* Data)> Damage;
    int32_t Code;                  // of reading the third item; 0: read
    const std::vector<uint8_t>* Expected;
  } cases[] = {
      {"map in order", [](uint8_t*) {}, 0, &c},
      {"earlier entry shorter than its header", [](uint8_t* d) { StoreLE16(d + D - 14 + 2, 19); }, 10537, nullptr},
      {"earlier entry past the map", [](uint8_t* d) { StoreLE16(d + D - 10 + 2, D); }, 10537, nullptr},
      {"earlier entry of the same number", [](uint8_t* d) { StoreLE16(d + D - 14, 2); }, 0, &a},
      {"numbers out of map order", [](uint8_t* d) { StoreLE16(d + D - 10, 2), StoreLE16(d + D - 6, 1); }, 0, &b},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Items t;
    const TZYRRecordID ra = t.Write(a), rb = t.Write(b), rc = t.Write(c);
    ASSERT_EQ(rb.PageNo, ra.PageNo);
    ASSERT_EQ(rc, (TZYRRecordID{ra.PageNo, 2}));
    t.Patch(ra.PageNo, [&](uint8_t*, uint8_t* d) { k.Damage(d); });
    if (k.Code) {
      EXPECT_EQ(NativeErrorOf([&] { t.Read(rc); }), k.Code);
    } else {
      EXPECT_EQ(t.Read(rc), *k.Expected);
    }
  }
}

// Item numbers may lie anywhere in 16 bits: a new item takes the lowest
// number no entry has, and two entries of one number are refused however
// far apart the numbers in between lie.
TEST(DataItems, NewItemsTakeTheLowestFreeNumber) {
  const auto a = Bytes(100, 1), b = Bytes(200, 2), c = Bytes(300, 3), n = Bytes(40, 4);
  struct Case {
    const char* Name;
    uint16_t Numbers[3];  // of a, b and c, in map order
    uint16_t Next;        // the new item's number; 0 with Refused
    bool Refused;         // one number twice: writes raise 10535, frees 10545
  } cases[] = {
      {"numbers in order", {0, 1, 2}, 3, false},
      {"a gap", {0, 5000, 2}, 1, false},
      {"numbers 2048 apart", {0, 2048, 4096}, 1, false},
      {"only high numbers", {65535, 3000, 2100}, 0, false},
      {"out of map order", {2, 0, 1}, 3, false},
      {"a low number twice", {1, 0, 1}, 0, true},
      {"a high number twice", {3000, 1, 3000}, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Items t;
    const int32_t page = t.Write(a).PageNo;
    t.Write(b), t.Write(c);
    t.Patch(page, [&](uint8_t*, uint8_t* d) {
      for (int i = 0; i < 3; ++i) StoreLE16(d + D - 2 - 4 * (3 - i), k.Numbers[i]);
    });
    if (k.Refused) {
      EXPECT_EQ(NativeErrorOf([&] { t.Write(n); }), 10535);
      EXPECT_EQ(NativeErrorOf([&] { t.Data->FreeBlobItem(kSession, {page, k.Numbers[1]}, true, "Body"); }), 10545);
      continue;
    }
    const TZYRRecordID r = t.Write(n);
    EXPECT_EQ(r, (TZYRRecordID{page, k.Next}));
    EXPECT_EQ(t.Map(page), (TZYRDataItemsMap{{k.Numbers[0], 120}, {k.Numbers[1], 220}, {k.Numbers[2], 320},
                                             {k.Next, 60}}));
    t.Data->FreeBlobItem(kSession, {page, k.Numbers[1]}, true, "Body");
    EXPECT_EQ(t.Map(page), (TZYRDataItemsMap{{k.Numbers[0], 120}, {k.Numbers[2], 320}, {k.Next, 60}}));
    EXPECT_EQ(t.Read({page, k.Numbers[0]}), a);
    EXPECT_EQ(t.Read({page, k.Numbers[2]}), c);
    EXPECT_EQ(t.Read(r), n);
  }
}

// Reads through a copy of a small-items page answer as reads of the page:
// the same bytes, or the same error, for every item of a damaged map.
TEST(DataItemsCopies, ReadsOffACopyAnswerAsThePage) {
  const auto a = Bytes(100, 1), b = Bytes(200, 2), c = Bytes(300, 3);
  struct TCopyCase {
    const char* Name;
    std::function<void(uint8_t* Data)> Damage;
  } cases[] = {
      {"map in order", [](uint8_t*) {}},
      {"no items", [](uint8_t* d) { StoreLE16(d + D - 2, 0); }},
      {"map larger than the page", [](uint8_t* d) { StoreLE16(d + D - 2, 2000); }},
      {"first entry shorter than its header", [](uint8_t* d) { StoreLE16(d + D - 14 + 2, 19); }},
      {"middle entry past the map", [](uint8_t* d) { StoreLE16(d + D - 10 + 2, D); }},
      {"last entry past the map", [](uint8_t* d) { StoreLE16(d + D - 6 + 2, D - 100); }},
      {"two entries of one number", [](uint8_t* d) { StoreLE16(d + D - 14, 2); }},
      {"numbers out of map order", [](uint8_t* d) { StoreLE16(d + D - 10, 2), StoreLE16(d + D - 6, 1); }},
      {"number past the count", [](uint8_t* d) { StoreLE16(d + D - 6, 900); }},
      {"stored size disagrees", [](uint8_t* d) { StoreLE64(d + 12, 7); }},
  };
  for (const TCopyCase& k : cases) {
    SCOPED_TRACE(k.Name);
    Items t;
    const TZYRRecordID refs[] = {t.Write(a), t.Write(b), t.Write(c), {0, 900}};
    t.Patch(refs[0].PageNo, [&](uint8_t*, uint8_t* d) { k.Damage(d); });
    t.Store->ApplyChanges(kSession);
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> plain, copied;
    auto readAll = [&](std::vector<std::pair<int32_t, std::vector<uint8_t>>>& Out) {
      for (int round = 0; round < 2; ++round)
        for (const TZYRRecordID& r : refs) {
          const TZYRRecordID at{refs[0].PageNo, r.ItemNo};
          std::vector<uint8_t> bytes;
          const int32_t code = NativeErrorOf([&] { bytes = t.Read(at); });
          Out.emplace_back(code, bytes);
        }
    };
    readAll(plain);
    const TZYRCommittedReadKey key{kSession, 1, 1};
    t.Data->UseCopies(&key);
    readAll(copied);
    t.Data->UseCopies(nullptr);
    EXPECT_EQ(copied, plain);
  }
}

// A second free of an item, small or chained, finds its pages no longer the
// table's and is refused without freeing anything again.
// A map checked before and changed since (here damaged) is checked again:
// its summary is taken over only for the very bytes it was checked on.
TEST(DataItems, AMapChangedSinceItsCheckIsCheckedAgain) {
  Items t;
  const TZYRRecordID a = t.Write(Bytes(30, 1));
  const TZYRRecordID b = t.Write(Bytes(40, 2));
  const TZYRRecordID c = t.Write(Bytes(50, 3));
  ASSERT_EQ(a.PageNo, c.PageNo);
  ASSERT_EQ(b.ItemNo, 1);
  auto numberB = [&](uint16_t No) { t.Patch(a.PageNo, [&](uint8_t*, uint8_t* d) { StoreLE16(d + D - 10, No); }); };
  numberB(a.ItemNo);  // two items of one number
  EXPECT_EQ(NativeErrorOf([&] { t.Write(Bytes(20, 4)); }), 10535);
  EXPECT_EQ(NativeErrorOf([&] { t.Data->FreeBlobItem(kSession, c, true, "Body"); }), 10545);
  numberB(b.ItemNo);
  t.Data->FreeBlobItem(kSession, b, true, "Body");
  EXPECT_EQ(t.Write(Bytes(20, 4)), b);  // the number freed is the lowest free
  EXPECT_EQ(t.Write(Bytes(20, 5)), (TZYRRecordID{a.PageNo, 3}));
  EXPECT_EQ(t.Read(c), Bytes(50, 3));
}

TEST(DataItems, FreeingTwiceIsRefused) {
  for (size_t n : {size_t(100), size_t(3 * D)}) {
    SCOPED_TRACE(n);
    Items t;
    const TZYRRecordID r = t.Write(Bytes(n, 1));
    t.Data->FreeBlobItem(kSession, r, true, "Body");
    const TZYRRecordID other = t.Write(Bytes(50, 2), false);  // may take a freed page number
    EXPECT_EQ(NativeErrorOf([&] { t.Data->FreeBlobItem(kSession, r, true, "Body"); }), 10544);
    EXPECT_EQ(t.Read(other), Bytes(50, 2));
  }
}

// Random writes and frees of items of random sizes against a model: every
// live item reads back after each step, the pages in use are exactly those
// the live items reach, and a new small item takes the lowest number its
// page leaves free (maps checked before are not checked again, see CheckMap).
TEST(DataItems, RandomWritesAndFreesMatchAModel) {
  Items t;
  std::mt19937 rng(20261217);
  std::map<int, std::pair<TZYRRecordID, std::vector<uint8_t>>> live;
  std::vector<bool> isString;
  const size_t sizes[] = {0, 1, 40, 700, 2000, size_t(D - 27), size_t(D - 26), size_t(D), 3 * size_t(D) + 5, 300000};
  auto pagesInUse = [&] {
    std::set<int32_t> used;
    for (int32_t p = 0; p < t.Maps->GetMap().TrackedPageCount; ++p) {
      uint8_t kind;
      uint16_t value;
      t.Maps->GetPageInfo(kSession, p, kind, value);
      if (value != kNo && (kind == PFSKindStrings || kind == PFSKindBLOBs)) used.insert(p);
    }
    return used;
  };
  for (int step = 0; step < 600; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      const bool str = rng() % 2;
      auto b = Bytes(sizes[rng() % std::size(sizes)] + rng() % 3, uint8_t(step));
      const int key = step;
      const TZYRRecordID r = t.Write(b, str);
      if (t.Type(r.PageNo) == PageTypeIDTableDataSmall) {
        std::set<uint16_t> others;
        for (const TZYRDataItemsMapEntry& e : t.Map(r.PageNo))
          if (e.ItemNo != r.ItemNo) others.insert(e.ItemNo);
        for (uint16_t no = 0; no < r.ItemNo; ++no) ASSERT_TRUE(others.count(no)) << step << " " << no;
      }
      live[key] = {r, std::move(b)};
      isString.resize(size_t(step) + 1);
      isString[size_t(key)] = str;
    } else {
      auto it = std::next(live.begin(), long(rng() % live.size()));
      t.Data->FreeBlobItem(kSession, it->second.first, isString[size_t(it->first)], "Body");
      live.erase(it);
    }
    if (step % 25 == 24 || step == 599) {
      std::set<int32_t> reached;
      for (auto& [key, item] : live) {
        ASSERT_EQ(t.Read(item.first), item.second) << key;
        if (t.Type(item.first.PageNo) == PageTypeIDTableDataLarge) {
          for (int32_t p : t.Chain(item.first.PageNo)) reached.insert(p);
        } else {
          reached.insert(item.first.PageNo);
        }
      }
      ASSERT_EQ(pagesInUse(), reached) << step;
    }
  }
  for (auto& [key, item] : live) t.Data->FreeBlobItem(kSession, item.first, isString[size_t(key)], "Body");
  EXPECT_TRUE(pagesInUse().empty());
}

// String fields go through items with their terminator, compressed or not,
// and come back into the memory record unchanged.
TEST(DataItems, StringFieldsRoundTrip) {
  struct Case {
    TZYRAdvancedFieldType Type;
    uint8_t Algorithm;
    std::string Text;
    int64_t Stored;  // uncompressed item bytes
  } cases[] = {
      {aftVarchar, 0, "", 1},          {aftWideVarchar, 0, "", 2},
      {aftVarchar, 0, "hello", 6},     {aftWideVarchar, 0, "hello", 12},
      {aftVarchar, 1, "", 1},          {aftWideVarchar, 1, std::string(3000, 'w'), 6002},
      {aftVarchar, 1, std::string(5000, 'a'), 5001},
      {aftVarchar, 0, std::string(5000, 'b'), 5001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(c.Algorithm) + "/" + std::to_string(c.Text.size()));
    Items t;
    TZYRFieldDef f;
    f.SetName("Body");
    f.SetFieldType(c.Type, 5000);
    f.SetBLOBCompressionAlgorithm(c.Algorithm);
    f.SetBLOBCompressionMode(c.Algorithm ? 1 : 0);
    f.SetMemoryOffset(3);
    f.SetDiskOffset(1);
    const bool wide = c.Type == aftWideVarchar;
    std::vector<uint8_t> mem(size_t(3 + f.GetMemoryDataSize()), 0xEE), disk(7, 0);
    uint8_t* place = mem.data() + 3;
    for (size_t i = 0; i < c.Text.size(); ++i) {
      place[wide ? 2 * i : i] = uint8_t(c.Text[i]);
      if (wide) place[2 * i + 1] = 0;
    }
    std::memset(place + (wide ? 2 : 1) * c.Text.size(), 0, wide ? 2 : 1);
    EXPECT_EQ(StringItemByteCount(f, place), c.Stored);
    const TZYRRecordID r = WriteStringField(*t.Data, kSession, f, mem.data(), disk.data());
    EXPECT_EQ(TZYRRecordID::Load(disk.data() + 1), r);
    std::vector<uint8_t> stored;
    const TZYRDataItemHeader h = t.Data->ReadBlobItem(kSession, r, stored);
    EXPECT_EQ(h.BlockCount, -1);
    EXPECT_EQ(h.UncompressedSize, c.Stored);
    if (!c.Algorithm) {
      EXPECT_EQ(h.CompressedSize, c.Stored);
    } else if (c.Text.size() > 100) {
      EXPECT_LT(h.CompressedSize, c.Stored / 4);
    }

    std::vector<uint8_t> back(mem.size(), 0x55);
    ReadStringField(*t.Data, kSession, f, disk.data(), back.data());
    EXPECT_EQ(std::memcmp(back.data() + 3, place, size_t(c.Stored)), 0);
    EXPECT_EQ(back[2], 0x55);  // nothing before the field's place is touched
  }
}

// An item longer than the field's place is damage: refused before anything
// is written into the memory record.
TEST(DataItems, StringItemLargerThanTheFieldIsRefused) {
  Items t;
  TZYRFieldDef f;
  f.SetFieldType(aftVarchar, 10);
  std::vector<uint8_t> disk(6);
  t.Write(Bytes(f.GetMemoryDataSize() + 1, 1)).Store(disk.data());
  std::vector<uint8_t> mem(size_t(f.GetMemoryDataSize()), 0x77);
  EXPECT_EQ(NativeErrorOf([&] { ReadStringField(*t.Data, kSession, f, disk.data(), mem.data()); }), 10538);
  EXPECT_EQ(mem, std::vector<uint8_t>(mem.size(), 0x77));
}

}  // namespace
}  // namespace kv::engine
