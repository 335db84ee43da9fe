#include "archive/FreeSpaceManager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <random>
#include <set>

#include "archive/KBXException.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::ReadAll;
using test::TempDir;

std::set<int32_t> MapPages(const TFreeSpaceManager& fsm) {
  std::set<int32_t> maps(fsm.PFSPages().begin(), fsm.PFSPages().end());
  for (int32_t g : fsm.GAMPages()) {
    maps.insert(g);
    maps.insert(g + 1);
  }
  return maps;
}

// The bitmaps as saved equal those in memory, and both agree with the model.
void ExpectMatchesModel(TPageFileManager& pf, TFreeSpaceManager& live, const std::set<int32_t>& used,
                        const char* step) {
  TFreeSpaceManager saved(pf);
  const auto maps = MapPages(live);
  ASSERT_EQ(saved.ExtentCount(), live.ExtentCount()) << step;
  EXPECT_EQ(saved.FreeExtentCount(), live.FreeExtentCount()) << step;
  const int32_t managed = live.ExtentCount() * pf.Header().ExtentPageCount;
  for (int32_t p = 1; p <= managed; ++p) {
    const bool free = used.count(p) == 0 && maps.count(p) == 0;
    ASSERT_EQ(live.IsPageFree(p), free) << step << " page " << p;
    ASSERT_EQ(saved.IsPageFree(p), free) << step << " page " << p;
  }
  const int32_t e = pf.Header().ExtentPageCount;
  for (int32_t x = 0; x < live.ExtentCount(); ++x) {
    EXPECT_EQ(saved.GAMBit(x), live.GAMBit(x)) << step << " extent " << x;
    EXPECT_EQ(saved.SGAMBit(x), live.SGAMBit(x)) << step << " extent " << x;
    if (live.GAMBit(x)) {  // a wholly free extent really is free
      for (int32_t p = x * e + 1; p <= x * e + e; ++p) ASSERT_TRUE(live.IsPageFree(p)) << step;
    } else if (!live.SGAMBit(x)) {  // neither free nor mixed: no scan looks here, so it is full
      for (int32_t p = x * e + 1; p <= x * e + e; ++p) ASSERT_FALSE(live.IsPageFree(p)) << step;
    }
  }
}

TEST(FreeSpace, FirstAllocationPlacesTheMaps) {
  TempDir dir;
  TPageFileManager pf(dir / "f.kbx", kCreate, "", "", "", false);
  TFreeSpaceManager fsm(pf);
  std::vector<int32_t> list;
  ASSERT_TRUE(fsm.GetPages(5, 1, list, false));
  EXPECT_EQ(list, (std::vector<int32_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(pf.Header().PFSPageCount, 1);
  EXPECT_EQ(pf.Header().GAMPageCount, 1);
  EXPECT_EQ(pf.Header().TotalPageCount, 9);
  auto raw = ReadAll(dir / "f.kbx");
  ASSERT_EQ(raw.size(), 280u + 9 * 4096);
  EXPECT_EQ(raw[280 + 1 * 4096 + 8], 4);  // PFS
  EXPECT_EQ(raw[280 + 2 * 4096 + 8], 2);  // GAM
  EXPECT_EQ(raw[280 + 3 * 4096 + 8], 3);  // SGAM
  // PFS bits, least significant first: pages 1 to 8 in use, the rest free.
  EXPECT_EQ(raw[280 + 4096 + 32], 0x00);
  EXPECT_EQ(raw[280 + 4096 + 33], 0xFF);
  ASSERT_TRUE(fsm.GetPages(1, 1, list, false));
  EXPECT_EQ(list, (std::vector<int32_t>{9}));
}

// Random allocations and releases at the smallest page size, against a model
// of the pages in use, with the saved maps reloaded after every step.
TEST(FreeSpace, AgainstAModel) {
  for (int32_t extent : {8, 1, 4}) {
    TempDir dir;
    TPageFileManager pf(dir / "m.kbx", kCreate, "", "", "", false, 544, extent);
    TFreeSpaceManager fsm(pf);
    std::mt19937 rng{uint32_t(extent)};
    std::set<int32_t> used;
    for (int step = 0; step < 150; ++step) {
      const bool allocate = used.empty() || rng() % 3 != 0;
      if (allocate) {
        const int32_t count = 1 + int32_t(rng() % (step % 25 == 0 ? 6000 : 30));
        const int32_t hint = int32_t(rng() % uint32_t(pf.Header().TotalPageCount + 10));
        std::vector<int32_t> list;
        ASSERT_TRUE(fsm.GetPages(count, hint, list, rng() % 2 == 0));
        ASSERT_EQ(int32_t(list.size()), count);
        const auto maps = MapPages(fsm);
        for (int32_t p : list) {
          ASSERT_TRUE(p >= 1 && p < pf.Header().TotalPageCount) << p;
          ASSERT_EQ(maps.count(p), 0u) << "map page handed out: " << p;
          ASSERT_TRUE(used.insert(p).second) << "page handed out twice: " << p;
        }
      } else {
        auto highestInUse = [&] {
          int32_t highest = used.empty() ? 0 : *used.rbegin();
          for (int32_t m : MapPages(fsm)) highest = std::max(highest, m);
          return highest;
        };
        const int32_t top = highestInUse();
        std::vector<int32_t> list;
        for (int32_t p : used)
          if (rng() % 2) list.push_back(p);
        for (int32_t p : list) used.erase(p);
        const bool topFreed = std::find(list.begin(), list.end(), top) != list.end();
        fsm.FreePages(list);
        // Freeing the top page cuts the file behind the highest page still in use
        // (pages handed out again beyond an earlier cut are not written here).
        if (topFreed) {
          EXPECT_LE(pf.GetArchiveSize(), int64_t(highestInUse() + 1) * 544);
        }
      }
      ExpectMatchesModel(pf, fsm, used, allocate ? "get" : "free");
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(pf.Header().PFSPageCount, 1);
    EXPECT_EQ(fsm.GetFreeSpaceSize(), int64_t(fsm.FreeExtentCount()) * extent * 512);
  }
}

TEST(FreeSpace, FreeingTheLastPagesCutsTheFile) {
  TempDir dir;
  TPageFileManager pf(dir / "c.kbx", kCreate, "", "", "", false, 544);
  TFreeSpaceManager fsm(pf);
  std::vector<int32_t> list;
  ASSERT_TRUE(fsm.GetPages(30, 1, list, false));  // pages 4 .. 33 of five new extents
  EXPECT_EQ(pf.GetArchiveSize(), 41 * 544);
  EXPECT_EQ(list.back(), 33);
  std::vector<int32_t> top(list.end() - 10, list.end());  // pages 24 .. 33
  fsm.FreePages(top);
  EXPECT_EQ(pf.GetArchiveSize(), 24 * 544);
  EXPECT_EQ(pf.Header().TotalPageCount, 41);  // the count stays; the pages are free
  // Handed out again, the pages lie beyond the cut and the file grows back.
  ASSERT_TRUE(fsm.GetPages(10, 24, list, false));
  EXPECT_EQ(list.front(), 24);
  TKBXPageRecord page;
  pf.InitPage(page);
  page.Header.PageKind = pkFileData;
  ASSERT_TRUE(pf.WritePage(page, 33));
  EXPECT_EQ(pf.GetArchiveSize(), 34 * 544);
}

TEST(FreeSpace, MapPagesAndStrangeNumbersAreNeverFreedOrHandedOut) {
  TempDir dir;
  TPageFileManager pf(dir / "h.kbx", kCreate, "", "", "", false, 544);
  {
    TFreeSpaceManager fsm(pf);
    std::vector<int32_t> list;
    ASSERT_TRUE(fsm.GetPages(20, 1, list, false));
    std::vector<int32_t> strange{1, 2, 3, 0, -4, 99999, pf.Header().TotalPageCount};
    fsm.FreePages(strange);
    for (int32_t p : {1, 2, 3}) EXPECT_FALSE(fsm.IsPageFree(p));
    std::vector<int32_t> all = list;
    fsm.FreePages(all);
  }
  // A damaged PFS page that calls the map pages free.
  TKBXPageRecord page;
  page.Data.assign(512, 0xFF);
  page.Header.PageKind = pkPFS;
  ASSERT_TRUE(pf.WritePage(page, 1, "", 512));
  TFreeSpaceManager fsm(pf);
  std::vector<int32_t> list;
  ASSERT_TRUE(fsm.GetPages(40, 1, list, false));
  for (int32_t p : list) EXPECT_GT(p, 3);
}

TEST(FreeSpace, DamagedMapCountsAreRefused) {
  TempDir dir;
  TPageFileManager pf(dir / "d.kbx", kCreate, "", "", "", false, 544);
  {
    TFreeSpaceManager fsm(pf);
    std::vector<int32_t> list;
    ASSERT_TRUE(fsm.GetPages(10, 1, list, false));
  }
  auto expectMessage = [&](const std::string& msg) {
    try {
      TFreeSpaceManager fsm(pf);
      ADD_FAILURE() << "no exception, wanted " << msg;
    } catch (const EKBXException& e) {
      EXPECT_EQ(e.what(), msg);
    }
  };
  pf.Header().PFSPageCount = 0;
  expectMessage("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  pf.Header().PFSPageCount = 2;  // the second PFS page lies beyond the file
  expectMessage("TFreeSpaceManager.LoadPFS - can not load page, pageNo = 4097");
  pf.Header().PFSPageCount = 1;
  pf.Header().GAMPageCount = 0;
  expectMessage("TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
  pf.Header().GAMPageCount = 1;
  TKBXPageRecord page;
  page.Data.assign(512, 0);
  page.Header.PageKind = pkDirectory;  // an SGAM page of the wrong kind
  ASSERT_TRUE(pf.WritePage(page, 3, "", 512));
  expectMessage("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = 2");
}

// When the file cannot grow, nothing of the planned allocation reaches the file.
TEST(FreeSpace, AllocationThatCannotGrowLeavesNoTrace) {
  TempDir dir;
  TPageFileManager pf(dir / "g.kbx", kCreate, "", "", "", false, 544);
  TFreeSpaceManager fsm(pf);
  std::vector<int32_t> list;
  ASSERT_TRUE(fsm.GetPages(20, 1, list, false));
  std::set<int32_t> used(list.begin(), list.end());
  const TKBXFileHeader before = pf.Header();

  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = rlim_t(pf.GetArchiveSize() + 280 + 544);
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ok = fsm.GetPages(5000, 1, list, false);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(pf.Header().PFSPageCount, before.PFSPageCount);
  EXPECT_EQ(pf.Header().GAMPageCount, before.GAMPageCount);
  EXPECT_EQ(pf.Header().TotalPageCount, before.TotalPageCount);
  ExpectMatchesModel(pf, fsm, used, "after failure");
  ASSERT_TRUE(fsm.GetPages(5000, 1, list, false));
}

TEST(FreeSpace, FreeSpaceBeyondTwoGigabytes) {
  TempDir dir;
  TPageFileManager pf(dir / "big.kbx", kCreate, "", "", "", false);
  TFreeSpaceManager fsm(pf);
  std::vector<int32_t> list;
  const int32_t pages = 66100 * 8;  // 66,100 extents of 8 x 4064 data bytes: above 2^31
  ASSERT_TRUE(fsm.GetPages(pages, 1, list, true));
  std::vector<int32_t> all = list;
  fsm.FreePages(all);
  EXPECT_GE(fsm.FreeExtentCount(), 66100);
  EXPECT_EQ(fsm.GetFreeSpaceSize(), int64_t(fsm.FreeExtentCount()) * 8 * 4064);
  EXPECT_GT(fsm.GetFreeSpaceSize(), int64_t(1) << 31);
  // Cut behind the highest map page, the last page still in use.
  EXPECT_EQ(pf.GetArchiveSize(), int64_t(*MapPages(fsm).rbegin() + 1) * 4096);
}

}  // namespace
}  // namespace kv::archive
