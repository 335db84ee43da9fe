#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::InChild;
using testing::ScratchDir;
using testing::TAddCipherDouble;

// Reads the maps straight from the file, written from the bit tables: PFS at
// every 8D pages, GAM and SGAM at interval start + 1 and + 2.
struct MapView {
  TZYRDiskPageManager& store;
  int64_t D, bits, E, interval;

  explicit MapView(TZYRDiskPageManager& s)
      : store(s),
        D(s.GetPageDataSize()),
        bits(8 * D),
        E(s.GetExtentPageCount()),
        interval(E * 8 * D) {}

  std::vector<uint8_t> Page(int64_t no) {
    store.FlushDeferred();  // an exclusive store writes its maps when it flushes
    std::vector<uint8_t> page(store.GetPageSize());
    store.ReadPagePart(page.data(), int32_t(no), -40, store.GetPageSize());
    if (store.IsEncrypted()) store.GetCipher()->DecryptPage(int32_t(no), page.data(), page.size());
    return page;
  }
  static bool Bit(const std::vector<uint8_t>& page, int64_t b) { return page[40 + b / 8] >> (b % 8) & 1; }
  bool PageUsed(int64_t n) { return Bit(Page(n / bits * bits), n % bits); }
  bool Gam(int64_t interval_, int64_t x) { return Bit(Page(interval_ * interval + 1), x); }
  bool Sgam(int64_t interval_, int64_t x) { return Bit(Page(interval_ * interval + 2), x); }
  bool IsMapPage(int64_t n) { return n % bits == 0 || n % interval == 1 || n % interval == 2; }

  // Every used page and extent flag agrees with the expected set of pages.
  void Check(const std::set<int64_t>& used, int64_t pageCount) {
    std::vector<uint8_t> pfs, gam, sgam;
    for (int64_t n = 0; n < pageCount; ++n) {
      if (n % bits == 0) pfs = Page(n);
      bool expected = IsMapPage(n) || used.count(n);
      ASSERT_EQ(Bit(pfs, n % bits), expected) << "page " << n;
    }
    for (int64_t i = 0; i * interval < pageCount; ++i) {
      gam = Page(i * interval + 1);
      sgam = Page(i * interval + 2);
      for (int64_t x = 0; x < bits && i * interval + x * E < pageCount; ++x) {
        int64_t first = i * interval + x * E, inUse = 0;
        for (int64_t n = first; n < first + E; ++n)
          inUse += n < pageCount && (IsMapPage(n) || used.count(n));
        ASSERT_EQ(Bit(gam, x), inUse > 0) << "GAM extent " << first;
        ASSERT_EQ(Bit(sgam, x), inUse == E) << "SGAM extent " << first;
      }
    }
  }
};

TEST(FreeSpaceTest, FirstPagesAndReuse) {
  ScratchDir dir;
  TZYRDiskPageManager store({10, 10});
  store.CreateFile(dir.File("f.adb"), 512, 8);
  auto* fsm = store.GetFreeSpaceManager();
  EXPECT_EQ(store.GetPageCount(), 3);
  EXPECT_EQ(fsm->AllocatePage(), 3);
  EXPECT_EQ(store.GetPageCount(), 4);
  store.FlushDeferred();
  EXPECT_EQ(store.GetDatabaseFile().GetSize(), 298 + 4 * 512);
  for (int n = 4; n <= 9; ++n) EXPECT_EQ(fsm->AllocatePage(), n);
  MapView maps(store);
  EXPECT_TRUE(maps.Sgam(0, 0));  // pages 0 to 7 all in use
  fsm->FreePage(5);
  EXPECT_FALSE(maps.PageUsed(5));
  EXPECT_FALSE(maps.Sgam(0, 0));
  EXPECT_EQ(fsm->GetFreePageCount(), 1);
  EXPECT_EQ(fsm->AllocatePage(), 5);
  EXPECT_TRUE(maps.Sgam(0, 0));
  // Freeing the only used page of an extent clears all three bits, and
  // freeing the last page shortens the file.
  fsm->FreePage(8);
  EXPECT_TRUE(maps.Gam(0, 1));
  EXPECT_EQ(store.GetPageCount(), 10);
  fsm->FreePage(9);
  EXPECT_EQ(store.GetPageCount(), 8);
  EXPECT_FALSE(maps.Gam(0, 1));
  store.FlushDeferred();
  EXPECT_EQ(store.GetDatabaseFile().GetSize(), 298 + 8 * 512);
  // The whole tail, back to the maps.
  for (int n = 3; n <= 7; ++n) fsm->FreePage(n);
  EXPECT_EQ(store.GetPageCount(), 3);
  EXPECT_EQ(fsm->GetFreePageCount(), 0);
}

TEST(FreeSpaceTest, MapPagesAndBadNumbersCannotBeFreed) {
  ScratchDir dir;
  TZYRDiskPageManager store({10, 10});
  store.CreateFile(dir.File("f.adb"), 48, 4);  // 64 pages per PFS page, 256 per interval
  auto* fsm = store.GetFreeSpaceManager();
  for (int i = 0; i < 300; ++i) fsm->AllocatePage();
  struct Case {
    int32_t page, code;
  };
  for (Case c : {Case{0, 50001}, Case{64, 50001}, Case{256, 50001}, Case{1, 50035}, Case{2, 50035},
                 Case{257, 50035}, Case{258, 50035}, Case{-1, 50034}, Case{100000, 50034}}) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(NativeErrorOf([&] { fsm->FreePage(c.page); }), c.code);
  }
  // The file shrinks back to the last map page still needed.
  for (int32_t n = store.GetPageCount() - 1; n > 2; --n)
    if (n % 64 != 0 && n % 256 != 1 && n % 256 != 2) fsm->FreePage(n);
  EXPECT_EQ(store.GetPageCount(), 259);
}

TEST(FreeSpaceTest, FinalPfsPageEndsTheTailWalk) {
  ScratchDir dir;
  TZYRDiskPageManager store({10, 10});
  store.CreateFile(dir.File("f.adb"), 48, 4);
  auto* fsm = store.GetFreeSpaceManager();
  for (int i = 0; i < 70; ++i) fsm->AllocatePage();
  for (int32_t n = store.GetPageCount() - 1; n > 64; --n) fsm->FreePage(n);
  EXPECT_EQ(store.GetPageCount(), 65);  // ends with the PFS page 64
  fsm->FreePage(63);                    // nothing behind it can be cut
  EXPECT_EQ(store.GetPageCount(), 65);
  EXPECT_EQ(fsm->AllocatePage(), 63);
  EXPECT_EQ(fsm->AllocatePage(), 65);
}

TEST(FreeSpaceTest, RandomSequencesAgreeWithAModel) {
  struct Geometry {
    int32_t pageSize, extent;
    bool encrypted;
  };
  for (Geometry geo : {Geometry{48, 4, false}, Geometry{48, 8, false}, Geometry{56, 16, false},
                       Geometry{48, 4, true}}) {
    SCOPED_TRACE(::testing::Message() << geo.pageSize << "/" << geo.extent << "/" << geo.encrypted);
    ScratchDir dir;
    TZYRDiskPageManager store({10, 10});
    if (geo.encrypted) store.SetCipher(std::make_unique<TAddCipherDouble>(9));
    store.CreateFile(dir.File("m.adb"), geo.pageSize, geo.extent);
    auto* fsm = store.GetFreeSpaceManager();
    MapView maps(store);
    std::mt19937 rng(1234 + geo.extent);
    std::set<int64_t> used;
    for (int step = 0; step < 1500; ++step) {
      bool allocate = used.empty() || rng() % 100 < (step < 900 ? 70 : 35);
      if (allocate) {
        int64_t before = store.GetPageCount();
        int64_t n = fsm->AllocatePage();
        ASSERT_FALSE(used.count(n)) << "handed out twice: " << n;
        ASSERT_FALSE(maps.IsMapPage(n)) << n;
        ASSERT_LT(n, store.GetPageCount());
        // The lowest free page below the end is always the one handed out.
        int64_t lowest = 3;
        while (lowest < before && (maps.IsMapPage(lowest) || used.count(lowest))) ++lowest;
        if (lowest < before) {
          ASSERT_EQ(n, lowest);
        }
        if (n >= before) {
          // Growth happens only when no freed page is left below the end.
          int64_t mapPages = 0;
          for (int64_t p = 0; p < before; ++p) mapPages += maps.IsMapPage(p);
          ASSERT_EQ(int64_t(used.size()) + mapPages, before) << "grew past a free page at " << n;
        }
        used.insert(n);
      } else {
        auto it = std::next(used.begin(), rng() % used.size());
        fsm->FreePage(int32_t(*it));
        used.erase(it);
      }
      int64_t count = store.GetPageCount();
      if (step % 150 == 0 || step == 1499) {
        maps.Check(used, count);
        int64_t mapPages = 0;
        for (int64_t n = 0; n < count; ++n) mapPages += maps.IsMapPage(n);
        ASSERT_EQ(fsm->GetFreePageCount(), count - mapPages - int64_t(used.size()));
      }
      // The file never keeps a free page at its end.
      if (!used.empty()) { ASSERT_TRUE(maps.PageUsed(count - 1)); }
    }
  }
}

// An exclusive store keeps its maps between calls, a shared one rereads them
// each time, and a run of allocations in one call (AllocatePages) keeps them
// for the run: the same allocations and frees must leave the same bytes in
// every file.
TEST(FreeSpaceTest, ExclusiveSharedAndRunAllocationsWriteTheSameBytes) {
  for (bool encrypted : {false, true}) {
    for (int32_t extent : {4, 8}) {
      SCOPED_TRACE(::testing::Message() << encrypted << "/" << extent);
      // The calls: -1 allocates a page, n >= 0 frees the n-th page held.
      std::vector<int> ops;
      std::mt19937 rng(99 + extent);
      for (size_t held = 0, step = 0; step < 2500; ++step) {
        if (held == 0 || rng() % 100 < (step < 1500 ? 70 : 30)) {
          ops.push_back(-1);
          ++held;
        } else {
          ops.push_back(int(rng() % held--));
        }
      }
      ScratchDir dir;
      enum { kExclusive, kShared, kSharedRuns, kExclusiveRuns, kModes };
      std::string files[kModes];
      for (int mode = 0; mode < kModes; ++mode) {
        SCOPED_TRACE(mode);
        files[mode] = dir.File("x" + std::to_string(mode) + ".adb");
        {
          TZYRDiskPageManager maker({10, 10});
          if (encrypted) maker.SetCipher(std::make_unique<TAddCipherDouble>(5));
          maker.CreateFile(files[mode], 41, extent);  // 8 pages per PFS page: many intervals
        }
        TZYRDiskPageManager store({10, 10});
        if (encrypted) store.SetCipher(std::make_unique<TAddCipherDouble>(5));
        bool readOnly = false;
        store.OpenFile(files[mode], readOnly, mode == kExclusive || mode == kExclusiveRuns, false);
        auto* fsm = store.GetFreeSpaceManager();
        const bool runs = mode == kSharedRuns || mode == kExclusiveRuns;
        std::vector<int32_t> used;
        for (size_t k = 0; k < ops.size();) {
          if (ops[k] >= 0) {
            fsm->FreePage(used[size_t(ops[k])]);
            used.erase(used.begin() + ops[k]);
            ++k;
            continue;
          }
          size_t run = 1;
          while (runs && k + run < ops.size() && ops[k + run] < 0) ++run;
          if (run == 1) {
            used.push_back(fsm->AllocatePage());
          } else {
            std::vector<int32_t> got;
            fsm->AllocatePages(int32_t(run), got);
            ASSERT_EQ(got.size(), run);
            used.insert(used.end(), got.begin(), got.end());
          }
          k += run;
        }
        const std::set<int32_t> distinct(used.begin(), used.end());
        EXPECT_EQ(distinct.size(), used.size());
        EXPECT_EQ(fsm->GetFreePageCount(), store.GetPageCount() - int32_t(used.size()) -
                                               [&] {
                                                 MapView maps(store);
                                                 int32_t m = 0;
                                                 for (int64_t n = 0; n < store.GetPageCount(); ++n)
                                                   m += maps.IsMapPage(n);
                                                 return m;
                                               }());
      }
      std::string bytes[kModes];
      for (int mode = 0; mode < kModes; ++mode) {
        std::ifstream in(files[mode], std::ios::binary);
        bytes[mode].assign(std::istreambuf_iterator<char>(in), {});
      }
      EXPECT_GT(bytes[0].size(), 298u + 41 * 500);
      for (int mode = 1; mode < kModes; ++mode) EXPECT_TRUE(bytes[0] == bytes[mode]) << mode;
    }
  }
}

// Pages prepared for a run are handed out by the store's next allocations in
// the order single allocations would give them; those not taken are given
// back when the scope ends, so the file ends where it would have.
TEST(FreeSpaceTest, PreparedPagesNotTakenAreGivenBack) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    ScratchDir dir;
    const std::string file = dir.File("p.adb");
    { TZYRDiskPageManager(TZYRLockParams{10, 10}).CreateFile(file, 512, 8); }
    TZYRDiskPageManager store({10, 10});
    bool readOnly = false;
    store.OpenFile(file, readOnly, exclusive, false);
    std::vector<int32_t> taken;
    {
      TZYRPreparedPages prepared(store, 5);
      for (int i = 0; i < 2; ++i) {
        TZYRPage* p = store.AddNewPage(1);
        taken.push_back(p->GetPageNo());
        store.ReleasePage(p);
      }
    }
    EXPECT_EQ(taken, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(store.GetPageCount(), 5);
    EXPECT_EQ(store.GetFreeSpaceManager()->GetFreePageCount(), 0);
    store.CancelChanges(1);
    EXPECT_EQ(store.GetPageCount(), 3);
    TZYRPage* p = store.AddNewPage(1);  // the numbers come back in order
    EXPECT_EQ(p->GetPageNo(), 3);
    store.ReleasePage(p);
    store.CancelChanges(1);
  }
}

// A session taking many new pages of a shared file gets them in runs; the
// numbers are those single allocations give, and what the last run left is
// given back by the commit or cancel, so the file ends where it would have.
TEST(FreeSpaceTest, RunsOfNewPagesLeaveNothingBehind) {
  ScratchDir dir;
  const std::string file = dir.File("r.adb");
  { TZYRDiskPageManager(TZYRLockParams{10, 10}).CreateFile(file, 512, 8); }
  TZYRDiskPageManager store({10, 10});
  bool readOnly = false;
  store.OpenFile(file, readOnly, false, false);
  store.SetSyncCommits(false);
  auto addPages = [&](int Count) {
    std::vector<int32_t> pages;
    for (int i = 0; i < Count; ++i) {
      TZYRPage* p = store.AddNewPage(1);
      pages.push_back(p->GetPageNo());
      store.ReleasePage(p);
    }
    return pages;
  };
  std::vector<int32_t> expected(150);
  std::iota(expected.begin(), expected.end(), 3);
  EXPECT_EQ(addPages(150), expected);
  EXPECT_GE(store.GetPageCount(), 153);
  store.ApplyChanges(1);
  EXPECT_EQ(store.GetPageCount(), 153);
  EXPECT_EQ(store.GetFreeSpaceManager()->GetFreePageCount(), 0);
  addPages(150);
  store.CancelChanges(1);
  EXPECT_EQ(store.GetPageCount(), 153);
  EXPECT_EQ(store.GetFreeSpaceManager()->GetFreePageCount(), 0);
}

TEST(FreeSpaceTest, EncryptedMapsAreEncipheredTwice) {
  ScratchDir dir;
  TZYRDiskPageManager store({10, 10});
  store.SetCipher(std::make_unique<TAddCipherDouble>(77));
  store.CreateFile(dir.File("e.adb"), 512, 8);
  std::vector<uint8_t> page(512);
  store.ReadPagePart(page.data(), 0, -40, 512);  // deciphered once by the part read
  EXPECT_NE(LoadLE16(&page[8]), PageTypeIDPFS);
  store.GetCipher()->DecryptPage(0, page.data(), page.size());
  EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "ZYSP");
  EXPECT_EQ(LoadLE16(&page[8]), PageTypeIDPFS);
  EXPECT_EQ(store.GetFreeSpaceManager()->AllocatePage(), 3);
}

TEST(FreeSpaceTest, ProcessesSharingAFileNeverGetTheSamePage) {
  ScratchDir dir;
  const std::string name = dir.File("s.adb");
  {
    TZYRDiskPageManager store({10, 10});
    store.CreateFile(name, 64, 4);
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::vector<pid_t> kids;
  for (int k = 0; k < 3; ++k) {
    pid_t pid = kv::test::StartChild([&] {
      int rc = 0;
      try {
        TZYRDiskPageManager store({1000, 1});
        bool readOnly = false;
        store.OpenFile(name, readOnly, false, false);
        for (int i = 0; i < 60; ++i) {
          int32_t n = store.GetFreeSpaceManager()->AllocatePage();
          if (::write(out[1], &n, sizeof n) != sizeof n) rc = 2;
        }
      } catch (...) {
        rc = 1;
      }
      return rc;
    });
    kids.push_back(pid);
  }
  ::close(out[1]);
  for (pid_t pid : kids) {
    EXPECT_EQ(kv::test::WaitChild(pid), 0);
  }
  std::set<int32_t> seen;
  int32_t n;
  while (::read(out[0], &n, sizeof n) == sizeof n) EXPECT_TRUE(seen.insert(n).second) << n;
  ::close(out[0]);
  EXPECT_EQ(seen.size(), 180u);
  TZYRDiskPageManager store({10, 10});
  bool readOnly = false;
  store.OpenFile(name, readOnly, true, false);
  MapView maps(store);
  maps.Check(std::set<int64_t>(seen.begin(), seen.end()), store.GetPageCount());
}

TEST(FreeSpaceTest, HeldStateLockMakesAllocationGiveUp) {
  ScratchDir dir;
  const std::string name = dir.File("l.adb");
  { TZYRDiskPageManager c({10, 10}); c.CreateFile(name, 512, 8); }
  TZYRDiskPageManager holder({10, 10}), blocked({3, 5});
  bool readOnly = false;
  holder.OpenFile(name, readOnly, false, false);
  blocked.OpenFile(name, readOnly, false, false);
  TZYRStateLockGuard state(holder, {1, 1});
  ASSERT_TRUE(state.Held());
  EXPECT_EQ(NativeErrorOf([&] { blocked.GetFreeSpaceManager()->AllocatePage(); }), 50000);
  EXPECT_EQ(NativeErrorOf([&] { blocked.GetFreeSpaceManager()->FreePage(3); }), 50002);
  EXPECT_EQ(NativeErrorOf([&] { blocked.GetFreeSpaceManager()->GetFreePageCount(); }), 50030);
  EXPECT_EQ(NativeErrorOf([&] { blocked.IncrementStateCounter(); }), 10638);
  ASSERT_TRUE(state.Release());
  EXPECT_EQ(blocked.GetFreeSpaceManager()->AllocatePage(), 3);
}

}  // namespace
}  // namespace kv::engine
