// Disk rows read, rewritten and deleted through pages whose bytes were
// damaged: the damage is refused, and no page the row does not own changes.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "tests/support/DiskRecordTestSupport.h"

namespace kv::engine {
namespace {

using testing::kSession;
using testing::NativeErrorOf;
using testing::TDiskTable;

std::vector<uint8_t> PageBytes(TDiskTable& t, int32_t no) {
  TZYRPage* p = t.Store->GetPage(kSession, no);
  std::vector<uint8_t> bytes(p->GetBuffer(), p->GetBuffer() + p->GetPageSize());
  t.Store->ReleasePage(p);
  return bytes;
}

void SetNextPage(TDiskTable& t, int32_t no, int32_t next) {
  TZYRPage* p = t.Store->GetPage(kSession, no);
  StoreLE32(p->GetBuffer() + dbformat::kPageOffNextPage, uint32_t(next));
  p->SetDirty(true);
  t.Store->ReleasePage(p);
  t.Store->ApplyChanges(kSession);
}

// A row of several pages whose link was turned to a page it does not own
// (the table's page map, a page of another row, the row's own first page):
// reading, rewriting and deleting it are refused, and the page linked to
// keeps its bytes, the table its pages.
TEST(RowsHostileTest, ARowChainLinkedToAnotherPageIsRefused) {
  TDiskTable t({{"Data", aftChar, 1200}}, 512);
  ASSERT_TRUE(t.Manager->GetLargeRecordMode());
  std::vector<uint8_t> r = t.NewRecord();
  std::vector<TZYRRecordID> ids;
  for (int i = 0; i < 2; ++i) {
    std::memset(r.data(), 'a' + i, r.size());
    TZYRRecordID id;
    t.Manager->InsertRecord(r.data(), id, kSession);
    ids.push_back(id);
  }
  t.Manager->SaveMap(kSession);
  t.Store->ApplyChanges(kSession);
  std::vector<int32_t> chain;
  for (int32_t p = ids[0].PageNo; p != -1;) {
    chain.push_back(p);
    p = LoadLE32s(PageBytes(t, p).data() + dbformat::kPageOffNextPage);
  }
  ASSERT_GE(chain.size(), 3u);
  std::vector<uint8_t> original(size_t(t.Manager->GetDiskRecordBufferSize()));
  t.Manager->ReadDiskRecord(kSession, ids[0], original.data());
  const int32_t otherRow = ids[1].PageNo;
  for (int32_t victim : {t.MapPage, otherRow, chain[0], chain[1]}) {
    for (size_t at : {size_t(0), chain.size() - 2}) {
      if (victim == chain[at] || victim == chain[at + 1]) continue;
      SCOPED_TRACE("page " + std::to_string(chain[at]) + " linked to " + std::to_string(victim));
      const std::vector<uint8_t> before = PageBytes(t, victim);
      const std::set<int32_t> used = t.PagesInUse();
      const int32_t next = chain[at + 1];
      SetNextPage(t, chain[at], victim);
      std::vector<uint8_t> disk(size_t(t.Manager->GetDiskRecordBufferSize()));
      EXPECT_NE(NativeErrorOf([&] { t.Manager->ReadDiskRecord(kSession, ids[0], disk.data()); }), 0);
      std::memset(r.data(), 'z', r.size());
      EXPECT_NE(NativeErrorOf([&] { t.Manager->UpdateRecord(r.data(), ids[0], kSession); }), 0);
      EXPECT_NE(NativeErrorOf([&] { t.Manager->DeleteRecord(ids[0], kSession); }), 0);
      EXPECT_EQ(PageBytes(t, victim), before);
      EXPECT_EQ(t.PagesInUse(), used);
      t.Store->CancelChanges(kSession);
      t.Manager->LoadMap(kSession);
      SetNextPage(t, chain[at], next);
      EXPECT_EQ(NativeErrorOf([&] { t.Manager->ReadDiskRecord(kSession, ids[0], disk.data()); }), 0);
    }
  }
  // Mended, the row reads as it was written.
  std::vector<uint8_t> disk(size_t(t.Manager->GetDiskRecordBufferSize()));
  t.Manager->ReadDiskRecord(kSession, ids[0], disk.data());
  EXPECT_EQ(disk, original);
}

// A rows page the page maps give the table but whose header names another
// owner or another kind of page (a damaged map, or damaged page bytes): no
// row is read from it, written into it or deleted from it.
TEST(RowsHostileTest, ARowsPageOfAnotherOwnerOrKindIsNotUsed) {
  struct Case {
    const char* Name;
    size_t Offset;  // in the page header
    uint32_t Value;
    int Bytes;
  };
  const Case cases[] = {
      {"owner", dbformat::kPageOffOwner, 77, 4},
      {"type", dbformat::kPageOffType, PageTypeIDTableDataSmall, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDiskTable t({{"N", aftInteger}, {"Name", aftChar, 30}}, 512);
    ASSERT_FALSE(t.Manager->GetLargeRecordMode());
    std::vector<uint8_t> r = t.NewRecord();
    std::memset(r.data(), 0, r.size());
    std::vector<TZYRRecordID> ids(3);
    for (TZYRRecordID& id : ids) t.Manager->InsertRecord(r.data(), id, kSession);
    t.Manager->SaveMap(kSession);
    t.Store->ApplyChanges(kSession);
    const int32_t page = ids[0].PageNo;
    {
      TZYRPage* p = t.Store->GetPage(kSession, page);
      if (c.Bytes == 4) StoreLE32(p->GetBuffer() + c.Offset, c.Value);
      else StoreLE16(p->GetBuffer() + c.Offset, uint16_t(c.Value));
      p->SetDirty(true);
      t.Store->ReleasePage(p);
      t.Store->ApplyChanges(kSession);
    }
    const std::vector<uint8_t> before = PageBytes(t, page);
    const std::set<int32_t> used = t.PagesInUse();
    std::vector<uint8_t> disk(size_t(t.Manager->GetDiskRecordBufferSize()));
    EXPECT_NE(NativeErrorOf([&] { t.Manager->ReadDiskRecord(kSession, ids[0], disk.data()); }), 0);
    r[0] = 9;
    EXPECT_NE(NativeErrorOf([&] { t.Manager->UpdateRecord(r.data(), ids[1], kSession); }), 0);
    EXPECT_NE(NativeErrorOf([&] { t.Manager->DeleteRecord(ids[2], kSession); }), 0);
    TZYRRecordID added;
    EXPECT_NE(NativeErrorOf([&] { t.Manager->InsertRecord(r.data(), added, kSession); }), 0);
    EXPECT_EQ(PageBytes(t, page), before);
    EXPECT_EQ(t.PagesInUse(), used);
    t.Store->CancelChanges(kSession);
  }
}

// BLOB and string values of every size around the page's limits (an item
// that just fits a shared page, one byte more, whole pages of a chain plus
// and minus one) and of several MB, beside NULLs, are stored, rewritten into
// each other and deleted with nothing lost and no page left behind.
TEST(RowsHostileTest, ValuesAtEverySizeLimitRoundTrip) {
  using TValue = std::optional<std::vector<uint8_t>>;
  for (int32_t pageSize : {512, 1100}) {
    SCOPED_TRACE(pageSize);
    TDiskTable t({{"Name", aftVarchar, 3000}, {"Picture", aftBLOB}, {"N", aftInteger}}, pageSize);
    const int64_t d = pageSize - 40;
    std::vector<int64_t> sizes{0, 1, 2};
    for (int64_t k = -2; k <= 2; ++k)
      for (int64_t base : {d - 26, d - 20, d, 2 * d - 20, 3 * d - 20}) sizes.push_back(base + k);
    sizes.push_back(3 << 20);
    auto blob = [](int64_t n, uint8_t seed) {
      std::vector<uint8_t> v(static_cast<size_t>(n));
      for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed + i * 7);
      return v;
    };
    std::vector<uint8_t> r;
    TZYRRecordID id;
    uint8_t seed = 1;
    const std::vector<uint8_t> n4{1, 2, 3, 4};
    bool inserted = false;
    for (int64_t size : sizes) {
      if (size < 0) continue;
      SCOPED_TRACE(size);
      ++seed;
      const TValue name = size <= 2999 && size > 0 ? TValue(std::vector<uint8_t>(size_t(size), uint8_t('a' + seed % 26)))
                                                   : TValue(std::nullopt);
      const TValue picture = seed % 3 == 0 ? TValue(std::nullopt) : TValue(blob(size, seed));
      const testing::TRowModel row{name, picture, seed % 2 ? TValue(n4) : TValue(std::nullopt)};
      if (!inserted) {
        r = t.MakeRecord(row);
        t.Manager->InsertRecord(r.data(), id, kSession);
        inserted = true;
      } else {
        r = t.Read(id);
        for (int32_t i = 0; i < 3; ++i) t.SetField(r, i, row[size_t(i)]);
        t.Manager->UpdateRecord(r.data(), id, kSession);
      }
      ASSERT_NO_FATAL_FAILURE(t.Expect(t.Read(id), row));
      EXPECT_EQ(t.PagesInUse(), t.PagesReached({id}));
    }
    t.Manager->DeleteRecord(id, kSession);
    EXPECT_TRUE(t.PagesInUse().empty());
  }
}

// Every page of a table (rows, shared item pages, chains) with a byte
// flipped: walking, reading, rewriting and deleting its rows raise engine
// errors or succeed, never crash or overrun (the sanitizers watch), and the
// table is whole again once the byte is put back.
TEST(RowsHostileTest, FlippedBytesInAnyPageAreRefusedSafely) {
  using TValue = std::optional<std::vector<uint8_t>>;
  TDiskTable t({{"Name", aftVarchar, 600}, {"Picture", aftBLOB}, {"N", aftInteger}}, 512);
  t.OwnStore->SetSyncCommits(false);  // two commits a byte
  std::vector<TZYRRecordID> ids;
  std::vector<testing::TRowModel> rows;
  for (int i = 0; i < 5; ++i) {
    const size_t n = size_t(i * 230 + 3);
    const testing::TRowModel row{TValue(std::vector<uint8_t>(std::min<size_t>(n, 590), uint8_t('a' + i))),
                                 TValue(std::vector<uint8_t>(n * 2, uint8_t(i))), std::nullopt};
    std::vector<uint8_t> r = t.MakeRecord(row);
    TZYRRecordID id;
    t.Manager->InsertRecord(r.data(), id, kSession);
    ids.push_back(id);
    rows.push_back(row);
  }
  t.Manager->SaveMap(kSession);
  t.Store->ApplyChanges(kSession);
  const std::set<int32_t> pages = t.PagesInUse();
  auto put = [&](int32_t no, size_t at, uint8_t value) {
    TZYRPage* p = t.Store->GetPage(kSession, no);
    p->GetBuffer()[at] = value;
    p->SetDirty(true);
    t.Store->ReleasePage(p);
    t.Store->ApplyChanges(kSession);
  };
  auto attempt = [](auto&& body) {
    try {
      body();
    } catch (const EZYRException&) {
    }
  };
  for (int32_t no : pages) {
    const std::vector<uint8_t> original = PageBytes(t, no);
    for (size_t at = 0; at < original.size(); at += at < 40 ? 1 : 3) {
      SCOPED_TRACE("page " + std::to_string(no) + " byte " + std::to_string(at));
      put(no, at, uint8_t(original[at] ^ (at % 2 ? 0xFF : 0x80)));
      attempt([&] {
        TZYRNavigationInfo info;
        std::vector<uint8_t> r = t.NewRecord();
        info.SessionID = kSession;
        info.Mode = nmNext;
        info.BeforeFirst = true;
        info.RecordBuffer = r.data();
        for (int step = 0; step < 20; ++step) {
          t.Manager->GetNextRecord(info);
          if (info.Status != nsRead) break;
          info.BeforeFirst = false;
        }
      });
      for (size_t i = 0; i < ids.size(); ++i) {
        attempt([&] {
          std::vector<uint8_t> r = t.Read(ids[i]);
          std::vector<uint8_t> stored;
          if (!IsBitSet(1, r.data()))
            t.Manager->ReadBlobItem(kSession, TZYRRecordID::Load(r.data() + t.Field(1).GetMemoryOffset()), stored);
        });
      }
      attempt([&] {
        std::vector<uint8_t> r = t.MakeRecord(rows[0]);
        t.Manager->UpdateRecord(r.data(), ids[1], kSession);
      });
      attempt([&] { t.Manager->DeleteRecord(ids[3], kSession); });
      t.Store->CancelChanges(kSession);
      t.Manager->LoadMap(kSession);
      put(no, at, original[at]);
    }
  }
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_NO_FATAL_FAILURE(t.Expect(t.Read(ids[i]), rows[i]));
}

}  // namespace
}  // namespace kv::engine
