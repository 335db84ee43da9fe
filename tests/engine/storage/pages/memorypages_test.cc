#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;

// Allocates a page through the store's slot and stamps it with text.
int32_t NewPage(TZYRPageManager& store, const std::string& text) {
  TZYRPage page(&store);
  store.AllocatePage(page);
  std::memcpy(page.GetData(), text.c_str(), text.size() + 1);
  store.WritePage(page);
  return page.GetPageNo();
}

std::string PageText(TZYRPageManager& store, int32_t no) {
  TZYRPage page(&store);
  page.SetPageNo(no);
  store.ReadPage(page);
  return reinterpret_cast<const char*>(page.GetData());
}

std::vector<uint8_t> StreamBytes(TZYRMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

TEST(MemoryPagesTest, AllocationGrowsInStepsAndReusesFreedPages) {
  TZYRMemoryPageManager store;
  EXPECT_EQ(store.GetPageHeaderSize(), 0);
  EXPECT_EQ(store.GetPageDataSize(), 4096);
  EXPECT_EQ(NewPage(store, "page 0"), 0);
  EXPECT_EQ(store.GetCapacity(), 50);
  for (int i = 1; i < 50; ++i) EXPECT_EQ(NewPage(store, "page " + std::to_string(i)), i);
  EXPECT_EQ(NewPage(store, "page 50"), 50);
  EXPECT_EQ(store.GetCapacity(), 100);
  EXPECT_EQ(store.GetPageCount(), 51);

  store.FreePage(3);
  EXPECT_EQ(store.GetPageCount(), 50);
  TZYRPage again(&store);
  store.AllocatePage(again);
  EXPECT_EQ(again.GetPageNo(), 3);
  EXPECT_STREQ(reinterpret_cast<char*>(again.GetData()), "page 3");  // the bytes it held
  EXPECT_FALSE(again.OwnsBuffer());

  TZYRPage unallocated(&store);
  unallocated.SetPageNo(77);
  EXPECT_EQ(NativeErrorOf([&] { store.ReadPage(unallocated); }), 10392);
  EXPECT_EQ(NativeErrorOf([&] { store.WritePage(unallocated); }), 10393);
  unallocated.SetPageNo(-4);
  EXPECT_EQ(NativeErrorOf([&] { store.ReadPage(unallocated); }), 10392);
  EXPECT_EQ(NativeErrorOf([&] { store.CheckReleased(); }), 20023);
  for (int i = 0; i <= 50; ++i) store.FreePage(i);
  store.CheckReleased();
}

TEST(MemoryPagesTest, PagesWorkThroughTheCache) {
  TZYRMemoryPageManager store;
  TZYRPage* p = store.AddNewPage(0);
  std::memcpy(p->GetData(), "in memory", 10);
  int32_t no = p->GetPageNo();
  store.ReleasePage(p);
  store.ApplyChanges(0);
  TZYRPage* q = store.GetPage(1, no);
  EXPECT_STREQ(reinterpret_cast<char*>(q->GetData()), "in memory");
  // An expanded page owns its buffer; writing copies it back into the block.
  q->ExpandBuffer(5000);
  std::memcpy(q->GetData(), "expanded", 9);
  q->SetDirty(true);
  store.ReleasePage(q);
  store.ApplyChanges(1);
  EXPECT_EQ(PageText(store, no), "expanded");
  store.RemovePage(1, no);
  store.ApplyChanges(1);
  store.CheckReleased();
}

TEST(MemoryPagesTest, SavedStoreLoadsBackWhole) {
  TZYRMemoryPageManager store;
  for (int i = 0; i < 60; ++i) NewPage(store, "p" + std::to_string(i));
  store.FreePage(10);
  TZYRMemoryStream saved;
  store.SaveToStream(saved);
  // capacity, highest, growth step, page size, header size, page count, bits, blocks
  const uint8_t* b = saved.Memory();
  EXPECT_EQ(LoadLE32s(b + 0), 100);
  EXPECT_EQ(LoadLE32s(b + 4), 59);
  EXPECT_EQ(LoadLE32s(b + 8), 50);
  EXPECT_EQ(LoadLE16(b + 12), 4096);
  EXPECT_EQ(LoadLE16(b + 14), 0);
  EXPECT_EQ(LoadLE32s(b + 16), 59);
  EXPECT_EQ(LoadLE32s(b + 20), 100);  // bit count
  EXPECT_EQ(LoadLE32s(b + 24), 59);   // set bits
  EXPECT_EQ(saved.Size(), 20 + 8 + 13 + 100 * 4096);

  TZYRMemoryPageManager loaded;
  saved.SetPosition(0);
  loaded.LoadFromStream(saved);
  EXPECT_EQ(loaded.GetCapacity(), 100);
  EXPECT_EQ(loaded.GetHighestPage(), 59);
  EXPECT_EQ(loaded.GetPageCount(), 59);
  EXPECT_FALSE(loaded.IsPageAllocated(10));
  EXPECT_EQ(PageText(loaded, 42), "p42");
  TZYRMemoryStream again;
  loaded.SaveToStream(again);
  EXPECT_EQ(StreamBytes(again), StreamBytes(saved));

  // Damaged streams: a clear error, nothing half-loaded.
  const auto good = StreamBytes(saved);
  struct Case {
    const char* what;
    size_t cut;      // keep this many bytes (0 = all)
    int offset;      // patch an i32 here (-1 = none)
    int32_t value;
    int32_t code = 0;  // the error expected, 0: any
  };
  const Case cases[] = {
      {"cut in the fields", 10, -1, 0},
      {"cut in the bits", 30, -1, 0},
      {"cut in the blocks", 20 + 8 + 13 + 4096 * 3, -1, 0},
      {"huge capacity", 0, 0, 0x7FFFFFFF},
      {"negative capacity", 0, 0, -1},
      {"highest beyond capacity", 0, 4, 100},
      {"page count beyond capacity", 0, 16, 101},
      {"bits not matching capacity", 0, 20, 99},
      // Claims the map does not hold: the count would be wrong from then on.
      {"page count above the pages held", 0, 16, 60, 10375},
      {"page count below the pages held", 0, 16, 58, 10375},
      {"a freed page claimed in the map", 0, 28, -1, 10375},
      {"highest below the last page held", 0, 4, 30, 10375},
      {"growth step that would allocate without bound", 0, 8, 0x55555555, 10375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    if (c.cut) bytes.resize(c.cut);
    if (c.offset >= 0) StoreLE32(&bytes[size_t(c.offset)], c.value);
    TZYRMemoryStream damaged;
    damaged.Write(bytes.data(), int64_t(bytes.size()));
    damaged.SetPosition(0);
    TZYRMemoryPageManager target;
    const int32_t code = NativeErrorOf([&] { target.LoadFromStream(damaged); });
    if (c.code != 0) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_NE(code, 0);
    EXPECT_EQ(target.GetCapacity(), 0);
    EXPECT_EQ(target.GetPageCount(), 0);
  }
  for (int i = 0; i < 60; ++i) {
    store.FreePage(i);
    loaded.FreePage(i);
  }
}

// A memory store's change stamp moves with every change a session can see
// and stays while pages are only read; a temporary store (part of it in a
// file) answers 0, so that no search answer is kept over it.
TEST(PageChangeStampTest, MovesWithEveryVisibleChangeOfAMemoryStoreOnly) {
  TZYRMemoryPageManager memory;
  TZYRTemporaryPageManager temporary(1);
  for (TZYRPageManager* store : {static_cast<TZYRPageManager*>(&memory), static_cast<TZYRPageManager*>(&temporary)}) {
    const bool tracked = store == &memory;
    SCOPED_TRACE(tracked ? "memory" : "temporary");
    uint64_t last = store->GetChangeStamp();
    EXPECT_EQ(last != 0, tracked);
    auto moved = [&] {
      const uint64_t now = store->GetChangeStamp();
      const bool m = now != last;
      last = now;
      return m;
    };
    int32_t pages[3];
    for (int32_t& no : pages) {
      TZYRPage* p = store->AddNewPage(1);
      no = p->GetPageNo();
      p->SetDirty(true);
      store->ReleasePage(p);
    }
    EXPECT_EQ(moved(), tracked) << "new pages";
    store->ApplyChanges(1);
    EXPECT_EQ(moved(), tracked) << "commit";
    store->ReleasePage(store->GetPage(2, pages[0]));
    EXPECT_FALSE(moved()) << "a read";
    TZYRPage* p = store->GetPage(1, pages[1]);
    p->GetData()[0] = 7;
    p->SetDirty(true);
    store->ReleasePage(p);
    EXPECT_EQ(moved(), tracked) << "a page changed";
    store->CancelChanges(1);
    EXPECT_EQ(moved(), tracked) << "cancel";
    store->BeginStatement(1);
    store->RemovePage(1, pages[2]);
    EXPECT_EQ(moved(), tracked) << "a page removed";
    store->RollbackStatement(1);
    EXPECT_EQ(moved(), tracked) << "statement rolled back";
    store->ApplyChanges(1);
  }
}

TEST(TemporaryPagesTest, ARefusedStreamLeavesTheStoreAsItWas) {
  TZYRTemporaryPageManager source(1);
  NewPage(source, "memory page");
  NewPage(source, "spilled page");
  TZYRMemoryStream saved;
  source.SaveToStream(saved);
  const auto good = StreamBytes(saved);
  // Inner memory store (fields, 50 bits, 50 blocks), the store's own bits (2),
  // then slots, limit, page size, header size, page count, file size, file pages.
  const size_t own = 20 + (8 + 7) + 50 * 4096 + (8 + 1);
  ASSERT_EQ(good.size(), own + 24 + 4096 * 2);
  struct Case {
    const char* what;
    size_t cut;      // keep this many bytes (0 = all)
    int offset;      // patch an i32 here, counted from the store's own fields (-1 = none)
    int32_t value;
    int32_t code = 0;  // the error expected, 0: any
  };
  const Case cases[] = {
      {"cut in the memory store", 10, -1, 0},
      {"cut in the own bits", own - 3, -1, 0},
      {"cut in the own fields", own + 6, -1, 0},
      {"cut in the file pages", own + 24 + 4096 + 100, -1, 0},
      {"huge slot count", 0, 0, 0x7FFFFFFF},
      {"negative memory limit", 0, 4, -1},
      {"page size not the memory store's", 0, 8, 512},
      {"page count beyond the slots", 0, 12, 3},
      {"file beyond the slots", 0, 16, 3 * 4096},
      {"negative file size", 0, 20, -1},
      // Claims that what the stream holds does not back.
      {"page count below the pages claimed", 0, 12, 1, 11207},
      {"a spilled page beyond the file", 0, 16, 4096, 11207},
      {"a page claimed in memory that the memory store lacks", 0, 4, 2, 11207},
      {"a memory page past the memory limit", 0, 4, 0, 11207},
  };
  TZYRTemporaryPageManager target(1);
  NewPage(target, "mine");
  NewPage(target, "mine too");
  TZYRMemoryStream before;
  target.SaveToStream(before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    if (c.cut) bytes.resize(c.cut);
    if (c.offset >= 0) StoreLE32(&bytes[own + size_t(c.offset)], c.value);
    TZYRMemoryStream damaged;
    damaged.Write(bytes.data(), int64_t(bytes.size()));
    damaged.SetPosition(0);
    const int32_t code = NativeErrorOf([&] { target.LoadFromStream(damaged); });
    if (c.code != 0) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_NE(code, 0);
    TZYRMemoryStream after;
    target.SaveToStream(after);
    EXPECT_EQ(StreamBytes(after), StreamBytes(before));
  }
  EXPECT_EQ(PageText(target, 1), "mine too");
  for (TZYRTemporaryPageManager* s : {&source, &target}) {
    s->FreePage(0);
    s->FreePage(1);
  }
}

TEST(TemporaryPagesTest, PagesSpillToAnUnnamedFile) {
  TZYRTemporaryPageManager store(0);
  EXPECT_EQ(NewPage(store, "first"), 0);
  EXPECT_EQ(store.GetTemporaryFileSize(), 4096);
  struct stat st {};
  ASSERT_EQ(::fstat(store.GetTemporaryFile().Descriptor(), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);  // nothing to find or delete in the folder
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(NewPage(store, "second"), 1);
  EXPECT_EQ(PageText(store, 0), "first");
  store.FreePage(0);
  EXPECT_EQ(NewPage(store, "third"), 2);  // file page numbers are never handed out again
  EXPECT_EQ(store.GetTemporaryFileSize(), 3 * 4096);
  TZYRPage gone(&store);
  gone.SetPageNo(0);
  EXPECT_EQ(NativeErrorOf([&] { store.ReadPage(gone); }), 10396);
  EXPECT_EQ(NativeErrorOf([&] { store.WritePage(gone); }), 10397);
  EXPECT_EQ(NativeErrorOf([&] { store.CheckReleased(); }), 20036);
  store.FreePage(1);
  store.FreePage(2);
  store.CheckReleased();
}

// A spilled page handed out and never written reads as zeros, in the store
// and in its stream form, whatever the page object held before.
TEST(TemporaryPagesTest, ASpilledPageNeverWrittenReadsAsZeros) {
  TZYRTemporaryPageManager store(0);
  NewPage(store, "written");
  TZYRPage page(&store);
  store.AllocatePage(page);
  std::memcpy(page.GetData(), "stale", 6);
  TZYRPage fresh(&store);
  store.AllocatePage(fresh);
  EXPECT_EQ(PageText(store, page.GetPageNo()), "");
  EXPECT_EQ(PageText(store, fresh.GetPageNo()), "");
  EXPECT_EQ(PageText(store, 0), "written");
  TZYRMemoryStream saved;
  store.SaveToStream(saved);
  TZYRTemporaryPageManager loaded(0);
  saved.SetPosition(0);
  loaded.LoadFromStream(saved);
  const std::vector<uint8_t> zeros(4096, 0);
  for (int32_t no : {1, 2}) {
    TZYRPage p(&loaded);
    p.SetPageNo(no);
    loaded.ReadPage(p);
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), p.GetData())) << no;
  }
  EXPECT_EQ(PageText(loaded, 0), "written");
  for (TZYRTemporaryPageManager* s : {&store, &loaded})
    for (int32_t no : {0, 1, 2}) s->FreePage(no);
}

TEST(TemporaryPagesTest, MemoryFirstThenFile) {
  TZYRTemporaryPageManager store(2);
  EXPECT_EQ(NewPage(store, "m0"), 0);
  EXPECT_EQ(NewPage(store, "m1"), 1);
  EXPECT_EQ(store.GetTemporaryFileSize(), 0);
  EXPECT_EQ(NewPage(store, "f2"), 2);
  EXPECT_EQ(store.GetTemporaryFileSize(), 3 * 4096);
  store.FreePage(0);
  EXPECT_EQ(NewPage(store, "f3"), 3);  // the slots have reached the limit
  for (int32_t no : {1, 2, 3}) EXPECT_EQ(PageText(store, no), std::vector<std::string>({"", "m1", "f2", "f3"})[no]);
  EXPECT_GT(TZYRTemporaryPageManager().GetMemoryPageLimit(), 0);
  for (int32_t no : {1, 2, 3}) store.FreePage(no);
}

// Spilled pages are always enciphered, each store under a key of its own,
// while the stream form holds them in clear.
TEST(TemporaryPagesTest, EncipheredSpillAndPlainStream) {
  TZYRTemporaryPageManager one(1), other(1);
  for (TZYRTemporaryPageManager* s : {&one, &other}) {
    NewPage(*s, "memory page");
    NewPage(*s, "confidential spill");
  }
  std::string raw[2];
  for (int i = 0; i < 2; ++i) {
    TZYRTemporaryPageManager& s = i == 0 ? one : other;
    raw[i].assign(4096, '\0');
    size_t done = 0;
    ASSERT_EQ(s.GetTemporaryFile().ReadAt(raw[i].data(), raw[i].size(), 4096, &done), 0);
    EXPECT_EQ(raw[i].find("confidential"), std::string::npos);
    EXPECT_EQ(PageText(s, 1), "confidential spill");
  }
  EXPECT_NE(raw[0], raw[1]);

  TZYRMemoryStream a, b;
  one.SaveToStream(a);
  other.SaveToStream(b);
  EXPECT_EQ(StreamBytes(a), StreamBytes(b));  // the stream form is the same whatever the key
  // Inner memory store (fields, 50 bits, 50 blocks), the store's own bits (2),
  // then slots, limit, page size, header size, page count, file size.
  const size_t at = 20 + (8 + 7) + 50 * 4096 + (8 + 1);
  ASSERT_EQ(size_t(b.Size()), at + 24 + 2 * 4096);
  const uint8_t* f = b.Memory() + at;
  EXPECT_EQ(LoadLE32s(f + 0), 2);
  EXPECT_EQ(LoadLE32s(f + 4), 1);
  EXPECT_EQ(LoadLE16(f + 8), 4096);
  EXPECT_EQ(LoadLE16(f + 10), 0);
  EXPECT_EQ(LoadLE32s(f + 12), 2);
  EXPECT_EQ(LoadLE32s(f + 16), 2 * 4096);
  EXPECT_EQ(LoadLE32s(f + 20), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(f + 24 + 4096), "confidential spill");

  TZYRTemporaryPageManager loaded(5);
  b.SetPosition(0);
  loaded.LoadFromStream(b);
  EXPECT_EQ(loaded.GetMemoryPageLimit(), 1);
  EXPECT_EQ(loaded.GetPageSlots(), 2);
  EXPECT_EQ(PageText(loaded, 0), "memory page");
  EXPECT_EQ(PageText(loaded, 1), "confidential spill");
  std::string loadedRaw(4096, '\0');
  size_t done = 0;
  ASSERT_EQ(loaded.GetTemporaryFile().ReadAt(loadedRaw.data(), loadedRaw.size(), 4096, &done), 0);
  EXPECT_EQ(loadedRaw.find("confidential"), std::string::npos);
  for (TZYRTemporaryPageManager* s : {&one, &other, &loaded}) {
    s->FreePage(0);
    s->FreePage(1);
  }
}

}  // namespace
}  // namespace kv::engine
