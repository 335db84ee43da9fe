/*
 * Checks how a table's page map records each page's kind and value, counts the table's rows and
 * finds pages with room. The tests build a Table, take pages from its Maps, set values through
 * SetPageValue and compare what the queries then return. The value means a row count on a rows
 * page and free bytes on a strings page, so the test for room runs in opposite directions. Every
 * page handed out has to go back through Store's ReleasePage. Changes reach the stored map through
 * SaveMap followed by ApplyChanges, and LoadMap then reads them back.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::kSession;
using testing::NativeErrorOf;
using testing::ScratchDir;
// Value of a page that is in the map but has had no value set yet. GetPageWithRoom also reports it
// as the room of a page it has just added.
constexpr uint16_t kNo = TZYRTablePageMapsManager::kNoPage;

// A database with page 3 taken and one table's PFS-map file.
struct Table {
  // The directory file and the map file are created under the system session and applied before
  // the maps manager opens and loads the map. RetryCount limits how often the manager probes for a
  // page with room; 0 turns the search off.
  explicit Table(int32_t RetryCount = 50) {
    Store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{3, 2});
    Store->CreateFile(Dir.File("maps.adb"), 512, 16);
    TZYRInternalDBFile dir(Store.get(), PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    TZYRTablePFSMapFile map(Store.get());
    MapPage = map.CreateFile(1);
    Store->ApplyChanges(SystemSessionID);
    Maps = std::make_unique<TZYRTablePageMapsManager>(Store.get(), 1, RetryCount);
    Maps->OpenMap(MapPage, false);
    Maps->LoadMap(kSession);
  }
  // Adds a page of the given kind and returns only its number, read while the page is still held.
  // Its value stays kNo until the test calls SetPageValue.
  int32_t NewPage(uint8_t Kind) {
    TZYRPage* p = Maps->GetNewPage(kSession, Kind);
    int32_t no = p->GetPageNo();
    Store->ReleasePage(p);
    return no;
  }
  // Members are destroyed in reverse order, so Maps goes before the Store whose raw pointer it was
  // given, and Store goes before Dir.
  ScratchDir Dir;
  std::unique_ptr<TZYRDiskPageManager> Store;
  int32_t MapPage = -1;
  std::unique_ptr<TZYRTablePageMapsManager> Maps;
};

TEST(TablePageMaps, EntriesPerPageOfCommonPageSizes) {
  struct Case {
    int32_t PageSize;
    uint16_t N;
  } cases[] = {{4096, 1802}, {8192, 3623}, {512, 209}, {1024, 437}};
  for (const Case& c : cases) {
    // An entry costs two bytes for its value and two bits for its kind, the kinds being rounded up
    // to whole bytes. For 512-byte pages data is 472: 209 entries need 418 + 53 = 471 bytes, while
    // 210 would need 473.
    const int32_t data = c.PageSize - 40;
    const uint16_t n = TZYRTablePageMapsManager::EntriesPerPage(data);
    EXPECT_EQ(n, c.N) << c.PageSize;
    EXPECT_LE(2 * n + (n + 3) / 4, data);  // values and kinds fit the data area
  }
  // One byte of the 4056 stays unused, because a 1803rd entry would bring the sum to 4057.
  EXPECT_EQ(2 * 1802 + (1802 + 3) / 4, 4055);
}

TEST(TablePageMaps, EmptyTable) {
  for (int32_t retries : {0, 50}) {
    Table t(retries);
    auto& m = *t.Maps;
    EXPECT_EQ(m.GetFirstRowsPage(kSession), -1);
    EXPECT_EQ(m.GetLastRowsPage(kSession), -1);
    EXPECT_EQ(m.GetNextRowsPage(kSession, 5), -1);
    EXPECT_EQ(m.GetPriorRowsPage(kSession, 5), -1);
    EXPECT_EQ(m.GetRowCount(), 0);
    EXPECT_EQ(m.GetRowsBeforePage(kSession, 5), -1);
    int32_t page;
    uint16_t ordinal;
    // The answer comes back in page, where -1 says that no such row exists. Even row 0 is past the
    // end here.
    m.FindPhysicalRow(kSession, 0, page, ordinal);
    EXPECT_EQ(page, -1);
    // Unlike the walks above, which answer -1, reading or changing an entry the table does not
    // have raises an error, with a separate code for each call.
    EXPECT_EQ(NativeErrorOf([&] { m.GetPageValue(kSession, 5); }), 10515);
    EXPECT_EQ(NativeErrorOf([&] { m.SetPageValue(kSession, 5, 1, 0); }), 10513);
    EXPECT_EQ(NativeErrorOf([&] { m.SetPageKind(kSession, 5, 0); }), 10512);
    uint16_t room = 0;
    // With no rows page to offer, both retry counts lead to a new page, whose value is still
    // unset.
    TZYRPage* p = m.GetPageWithRoom(kSession, PFSKindRows, 10, room);
    EXPECT_EQ(room, kNo);
    EXPECT_EQ(m.GetPageValue(kSession, p->GetPageNo()), kNo);
    // Three rows against a limit of 10 leave room, so the next request can return this page,
    // provided that probing is allowed.
    m.SetPageValue(kSession, p->GetPageNo(), 3, PFSKindRows);
    t.Store->ReleasePage(p);
    // With no retries a page with room is never looked for.
    TZYRPage* q = m.GetPageWithRoom(kSession, PFSKindRows, 10, room);
    EXPECT_EQ(q->GetPageNo() != p->GetPageNo(), retries == 0);
    t.Store->ReleasePage(q);
  }
}

TEST(TablePageMaps, RowCountsAndRoomRules) {
  Table t;
  auto& m = *t.Maps;
  const int32_t rows = t.NewPage(PFSKindRows);
  const int32_t text = t.NewPage(PFSKindStrings);
  m.SetPageValue(kSession, rows, 1, PFSKindRows);
  EXPECT_EQ(m.GetRowCount(), 1);
  // The value replaces the old one and the total moves by the difference: 1 becomes 3, not 4.
  m.SetPageValue(kSession, rows, 3, PFSKindRows);
  EXPECT_EQ(m.GetRowCount(), 3);
  m.SetPageValue(kSession, text, 200, PFSKindStrings);
  EXPECT_EQ(m.GetRowCount(), 3);  // only rows pages count
  uint8_t kind;
  uint16_t value;
  m.GetPageInfo(kSession, text, kind, value);
  EXPECT_EQ(kind, PFSKindStrings);
  EXPECT_EQ(value, 200);

  // A full rows page is never offered; free bytes equal to the limit are enough.
  uint16_t room;
  // Three rows at a limit of 3 mean full, since a rows page has room only while its count is below
  // the limit.
  TZYRPage* p = m.GetPageWithRoom(kSession, PFSKindRows, 3, room);
  EXPECT_NE(p->GetPageNo(), rows);
  EXPECT_EQ(room, kNo);
  t.Store->ReleasePage(p);
  p = m.GetPageWithRoom(kSession, PFSKindStrings, 200, room);
  EXPECT_EQ(p->GetPageNo(), text);
  EXPECT_EQ(room, 200);
  t.Store->ReleasePage(p);
  p = m.GetPageWithRoom(kSession, PFSKindBLOBs, 200, room);  // the kind must match
  EXPECT_NE(p->GetPageNo(), text);
  t.Store->ReleasePage(p);

  // Freeing the entry takes its 3 rows off the total. The rows page added above still has no value
  // and counts for nothing, so 0 remains.
  m.FreePageEntry(kSession, rows, PFSKindRows);
  EXPECT_EQ(m.GetRowCount(), 0);
}

// Rows go to the page the last row went to while it has room (a bulk insert
// fills pages one after another), then to a new page; a hint that lost its
// room, its kind or its page is passed over.
TEST(TablePageMaps, RoomIsLookedForFirstWhereTheLastRowWent) {
  Table t;
  auto& m = *t.Maps;
  // Asks for a page with room and releases it at once, so the map changes only by a page that had
  // to be added. Room is passed through to the caller.
  auto take = [&](uint8_t Kind, uint16_t Limit, uint16_t& Room) {
    TZYRPage* p = m.GetPageWithRoom(kSession, Kind, Limit, Room);
    const int32_t no = p->GetPageNo();
    t.Store->ReleasePage(p);
    return no;
  };
  uint16_t room;
  const int32_t first = take(PFSKindRows, 4, room);
  ASSERT_EQ(room, kNo);
  // Counts 1 to 3 are below the limit of 4, so each request gives the same page and reports its
  // current count as the room.
  for (uint16_t rows = 1; rows < 4; ++rows) {
    m.SetPageValue(kSession, first, rows, PFSKindRows);
    EXPECT_EQ(take(PFSKindRows, 4, room), first);
    EXPECT_EQ(room, rows);
  }
  m.SetPageValue(kSession, first, 4, PFSKindRows);  // full
  const int32_t second = take(PFSKindRows, 4, room);
  EXPECT_NE(second, first);
  EXPECT_EQ(room, kNo);
  m.SetPageValue(kSession, second, 1, PFSKindRows);
  // Room made on the first page is found by probing once the hint is full.
  m.SetPageValue(kSession, first, 2, PFSKindRows);
  // Second is now full and first, at 2 rows, is the only rows page with room left.
  m.SetPageValue(kSession, second, 4, PFSKindRows);
  EXPECT_EQ(take(PFSKindRows, 4, room), first);
  EXPECT_EQ(room, 2);
  // A hint whose page left the table, or changed kind, is not used.
  m.FreePageEntry(kSession, first, PFSKindRows);
  // First is gone and second is full, so the request must be met with another page.
  EXPECT_NE(take(PFSKindRows, 4, room), first);
  const int32_t text = take(PFSKindStrings, 100, room);
  m.SetPageValue(kSession, text, 300, PFSKindStrings);
  EXPECT_EQ(take(PFSKindStrings, 100, room), text);
  // The same request returned this page just before, so it is the change of kind that rules it out
  // now.
  m.SetPageKind(kSession, text, PFSKindBLOBs);
  EXPECT_NE(take(PFSKindStrings, 100, room), text);
}

TEST(TablePageMaps, NewTablePFSPagesAtBoundaries) {
  Table t;
  auto& m = *t.Maps;
  const int32_t N = m.GetEntriesPerPage();
  int32_t highest = -1;
  // Entries are found by page number, N to a TablePFS page. For 512-byte pages N is 209, so page
  // 208 needs one TablePFS page, page 209 two and page 418 three; running to 2 * N + 5 crosses
  // both boundaries.
  while (highest < 2 * N + 5) {
    // The tracked count follows the highest page number, so a lower number handed out later must
    // not reduce it.
    highest = std::max(highest, t.NewPage(PFSKindLargeRest));
    auto& map = m.GetMap();
    EXPECT_EQ(map.TrackedPageCount, highest + 1);
    EXPECT_EQ(map.GetCount(), highest / N + 1);
  }
  // Every TablePFS page carries its type and the table as owner.
  for (const auto& item : m.GetMap().Items) {
    TZYRPage* p = t.Store->GetPage(kSession, item.PageNo);
    EXPECT_EQ(LoadLE16(p->GetBuffer() + dbformat::kPageOffType), PageTypeIDTablePFS);
    EXPECT_EQ(LoadLE32s(p->GetBuffer() + dbformat::kPageOffOwner), 1);
    t.Store->ReleasePage(p);
  }
}

// Random changes against a model of every page's kind and value.
TEST(TablePageMaps, AgreesWithAModelUnderRandomChanges) {
  // Probing gives up after the retry count, so the check below that an existing page with room is
  // found needs more attempts than the default 50.
  Table t(200);
  auto& m = *t.Maps;
  // The fixed seed gives the same sequence of changes on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(1234);
  // Ordered by page number, which is also the order in which the walks over rows pages must return
  // them.
  std::map<int32_t, std::pair<uint8_t, uint16_t>> model;  // the table's pages
  auto rowPages = [&] {
    std::vector<int32_t> v;
    for (auto& [page, entry] : model)
      if (entry.first == PFSKindRows) v.push_back(page);
    return v;
  };
  for (int round = 0; round < 600; ++round) {
    // Values 0 to 4 add a page, 5 to 7 change a value and 8 or 9 free a page. A PFSKindLargeRest
    // page that is picked for a change is freed instead, as its value stays 0.
    const int op = int(rng() % 10);
    if (op < 5 || model.empty()) {
      uint8_t kind = uint8_t(rng() % 4);
      int32_t page = t.NewPage(kind);
      // A rows page gets at least one row, because the check of its last ordinal below computes
      // count - 1 and would wrap around at 0.
      uint16_t value = kind == PFSKindRows ? uint16_t(1 + rng() % 20) : kind == PFSKindLargeRest ? 0 : uint16_t(rng() % 400);
      m.SetPageValue(kSession, page, value, kind);
      model[page] = {kind, value};
    } else {
      auto it = std::next(model.begin(), long(rng() % model.size()));
      if (op < 8 && it->second.first != PFSKindLargeRest) {
        uint16_t value = it->second.first == PFSKindRows ? uint16_t(1 + rng() % 20) : uint16_t(rng() % 400);
        m.SetPageValue(kSession, it->first, value, it->second.first);
        it->second.second = value;
      } else {
        // The entry is still needed for its number and kind here, so the model drops it only
        // afterwards.
        m.FreePageEntry(kSession, it->first, it->second.first);
        model.erase(it);
      }
    }
    // The full comparison runs after rounds 49, 99 and so on up to 599, twelve times in all.
    if (round % 50 != 49) continue;
    SCOPED_TRACE(round);
    // Saving, applying and loading again makes the checks below work on the stored map and not
    // just on the working copy.
    m.SaveMap(kSession);
    t.Store->ApplyChanges(kSession);
    m.LoadMap(kSession);

    int64_t total = 0;
    for (auto& [page, entry] : model) {
      uint8_t kind;
      uint16_t value;
      m.GetPageInfo(kSession, page, kind, value);
      ASSERT_EQ(kind, entry.first);
      ASSERT_EQ(value, entry.second);
      if (entry.first == PFSKindRows) total += entry.second;
    }
    ASSERT_EQ(m.GetRowCount(), total);

    const std::vector<int32_t> rows = rowPages();
    std::vector<int32_t> forward, backward;
    for (int32_t p = m.GetFirstRowsPage(kSession); p != -1; p = m.GetNextRowsPage(kSession, p)) forward.push_back(p);
    for (int32_t p = m.GetLastRowsPage(kSession); p != -1; p = m.GetPriorRowsPage(kSession, p)) backward.push_back(p);
    ASSERT_EQ(forward, rows);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, rows);

    // Rows before each page and the page of each physical row.
    int64_t before = 0;
    for (int32_t p : rows) {
      // With rows pages of 3 and 5 rows, before is 0 and then 3. Physical row 3 is ordinal 0 of
      // the second page and row 7 is its ordinal 4.
      ASSERT_EQ(m.GetRowsBeforePage(kSession, p), before);
      const uint16_t count = model[p].second;
      for (uint16_t o : {uint16_t(0), uint16_t(count - 1)}) {
        int32_t page;
        uint16_t ordinal;
        m.FindPhysicalRow(kSession, before + o, page, ordinal);
        ASSERT_EQ(page, p);
        ASSERT_EQ(ordinal, o);
      }
      before += count;
    }
    int32_t page;
    uint16_t ordinal;
    // Physical rows count from 0, so total is the first number past the end.
    m.FindPhysicalRow(kSession, total, page, ordinal);
    ASSERT_EQ(page, -1);

    // Probing finds a page with room when there is one, and only such a page.
    for (uint8_t kind : {PFSKindRows, PFSKindStrings}) {
      // A rows page has room below 10 rows, a strings page from 300 free bytes up. Values reach 20
      // and 399, so the model can hold pages on both sides of each limit.
      const uint16_t limit = kind == PFSKindRows ? 10 : 300;
      bool any = false;
      for (auto& [pg, entry] : model)
        any |= entry.first == kind && (kind == PFSKindRows ? entry.second < limit : entry.second >= limit);
      uint16_t room;
      TZYRPage* found = m.GetPageWithRoom(kSession, kind, limit, room);
      const int32_t no = found->GetPageNo();
      t.Store->ReleasePage(found);
      if (any) {
        ASSERT_TRUE(model.count(no));
        ASSERT_EQ(model[no].first, kind);
        ASSERT_EQ(room, model[no].second);
      } else {
        ASSERT_EQ(room, kNo);  // a new page, its value still 0xFFFF
        ASSERT_EQ(m.GetPageValue(kSession, no), kNo);
      }
    }
  }
  EXPECT_GE(m.GetMap().GetCount(), 2);  // the run spanned several TablePFS pages
}

TEST(TablePageMaps, FreeAllPagesAndDamagedMaps) {
  Table t;
  auto& m = *t.Maps;
  for (int i = 0; i < 5; ++i) m.SetPageValue(kSession, t.NewPage(PFSKindRows), 2, PFSKindRows);
  m.SaveMap(kSession);
  t.Store->ApplyChanges(kSession);
  // Copied before the damage, to show that a failed load leaves the working list alone.
  const auto items = m.GetMap().Items;

  // A stored count that does not fit the list is refused and changes nothing.
  TZYRInternalDBFile raw(t.Store.get(), PageTypeIDTablePFSMap);
  raw.OpenFile(t.MapPage, false);
  raw.ReadFile(kSession);
  // The first stored word is the tracked page count. At 209 entries a page, 100000 pages would
  // need 479 items, far more than the list has.
  StoreLE32(raw.GetBuffer(), 100000);
  raw.WriteFile(kSession);
  EXPECT_EQ(NativeErrorOf([&] { m.LoadMap(kSession); }), 10481);
  EXPECT_EQ(m.GetMap().Items, items);
  // Drops the damaged write, which was never applied, so the work below starts from the good
  // stored map.
  t.Store->CancelChanges(kSession);

  // No SaveMap follows: FreeAllPages puts the emptied map into the session's changes itself, as
  // the load after ApplyChanges shows.
  m.FreeAllPages(kSession);
  EXPECT_EQ(m.GetRowCount(), 0);
  EXPECT_EQ(m.GetMap().TrackedPageCount, 0);
  t.Store->ApplyChanges(kSession);
  m.LoadMap(kSession);
  EXPECT_EQ(m.GetMap().GetCount(), 0);
  EXPECT_EQ(m.GetFirstRowsPage(kSession), -1);
}

}  // namespace
}  // namespace kv::engine
