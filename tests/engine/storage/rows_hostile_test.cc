// Disk rows read, rewritten and deleted through pages whose bytes were
// damaged: the damage is refused, and no page the row does not own changes.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/ZYRDatabaseFormat.h"
#include "DiskRecordTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::TDiskTable;

constexpr int32_t kSession = TDiskTable::kSession;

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

}  // namespace
}  // namespace kv::engine
