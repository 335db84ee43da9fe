// Whole-archive accounting: every page of an archive is free or belongs to
// exactly one owner, rebuilds keep every file of many, and free pages are
// found again by later allocations.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "archive/FreeSpaceManager.h"
#include "archive/Parcelon.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::kRW;
using test::Pattern;
using test::PutFile;
using test::TempDir;
using test::WriteAll;

constexpr int kManyFiles = 205;  // past the page-map cache's 100 files twice

// Sizes from empty to several extents of data pages.
size_t SizeOf(int i) { return i % 17 == 0 ? 0 : size_t(i * 2477 % 45'000) + 1; }

// The stored bytes of name, every read checked; 0xEE when it does not open.
std::vector<uint8_t> ReadBack(TParcelon& p, const std::string& name) {
  int32_t h = p.FileOpen(name, 0);
  if (h < 0) return {0xEE};
  std::vector<uint8_t> out(size_t(p.FileGetSize(h)));
  EXPECT_EQ(p.FileRead(h, out.data(), int32_t(out.size())), int32_t(out.size())) << name;
  p.FileClose(h);
  return out;
}

void ExpectEveryFile(TParcelon& p, const char* step) {
  for (int i = 0; i < kManyFiles; ++i)
    ASSERT_EQ(ReadBack(p, "f" + std::to_string(i)), Pattern(SizeOf(i), uint32_t(i))) << step << " f" << i;
}

struct PageCensus {
  std::map<int, int> ByKind;  // pages in use by page kind
  int FreeInFullExtents = 0;  // free pages no allocation scan would visit
  int InUse = 0;
};

PageCensus TakeCensus(const std::string& archive, const std::string& password) {
  TPageFileManager pf(archive, 0, password, "", "", false);
  TFreeSpaceManager fsm(pf);
  PageCensus c;
  const int32_t e = pf.Header().ExtentPageCount;
  for (int32_t x = 0; x < fsm.ExtentCount(); ++x) {
    for (int32_t page = x * e + 1; page <= x * e + e && page < pf.Header().TotalPageCount; ++page) {
      if (fsm.IsPageFree(page)) {
        if (!fsm.GAMBit(x) && !fsm.SGAMBit(x)) ++c.FreeInFullExtents;
        continue;
      }
      TKBXPageRecord rec;
      EXPECT_TRUE(pf.ReadPage(rec, page, true, "", 0)) << page;
      ++c.ByKind[rec.Header.PageKind];
      ++c.InUse;
    }
  }
  return c;
}

TEST(StoreIntegrity, RebuildsAndPasswordChangesKeepEveryFileOfMany) {
  TempDir dir;
  auto p = std::make_unique<TParcelon>(dir / "a.kbx", kCreate, "", "", "", 0);
  for (int i = 0; i < kManyFiles; ++i) PutFile(*p, "f" + std::to_string(i), Pattern(SizeOf(i), uint32_t(i)));
  for (bool repair : {false, true}) {
    std::string log;
    ASSERT_TRUE(p->RepairFile(log, repair)) << log;
    EXPECT_EQ(log, "");
    ExpectEveryFile(*p, repair ? "repair" : "compaction");
  }
  ASSERT_TRUE(p->ChangePassword("new", "", ""));
  ExpectEveryFile(*p, "password change");
  p.reset();
  p = std::make_unique<TParcelon>(dir / "a.kbx", kRW, "new", "", "", 0);
  ExpectEveryFile(*p, "reopened");
}

// Imports, replacements and deletions leave no page without an owner, no
// page of another kind among the owned ones, and no free page out of reach.
TEST(StoreIntegrity, EveryPageIsFreeOrOwned) {
  for (const std::string password : {"", "pw"}) {
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    {
      TParcelon p(archive, kCreate, password, "", "", 0);
      for (int i = 0; i < kManyFiles; ++i) {
        if (i % 10 != 0) {
          PutFile(p, "f" + std::to_string(i), Pattern(SizeOf(i), uint32_t(i)));
          continue;
        }
        WriteAll(dir / "in", Pattern(SizeOf(i), uint32_t(i)));
        p.ImportFile(dir / "in", "f" + std::to_string(i));
      }
      for (int i = 1; i < kManyFiles; i += 20) {  // an import over a file replaces it through a copy
        WriteAll(dir / "in", Pattern(SizeOf(i), uint32_t(i)));
        p.ImportFile(dir / "in", "f" + std::to_string(i));
      }
      for (int i = 0; i < kManyFiles; i += 3) ASSERT_TRUE(p.DeleteFile("f" + std::to_string(i)));
    }
    PageCensus c = TakeCensus(archive, password);
    EXPECT_EQ(c.FreeInFullExtents, 0) << password;
    for (const auto& [kind, count] : c.ByKind)
      EXPECT_TRUE(kind >= pkDirectory && kind <= pkFileData) << "kind " << kind << " x" << count;
    {
      TParcelon p(archive, kRW, password, "", "", 0);
      for (int i = 0; i < kManyFiles; ++i)
        if (i % 3 != 0) {
          ASSERT_TRUE(p.DeleteFile("f" + std::to_string(i)));
        }
    }
    // With every file gone only the free-space maps and the directory remain.
    c = TakeCensus(archive, password);
    TPageFileManager pf(archive, 0, password, "", "", false);
    const auto& h = pf.Header();
    EXPECT_EQ(c.InUse, h.PFSPageCount + 2 * h.GAMPageCount + h.DirPageCount) << password;
    EXPECT_EQ(c.FreeInFullExtents, 0) << password;
  }
}

// Free pages left inside extents that a large file took (its last pages, or
// pages of a file deleted among them) are handed out again before the file grows.
TEST(StoreIntegrity, FreePagesAreFoundAgain) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  size_t d = 0;
  {
    TParcelon p(archive, kCreate, "", "", "", 0);
    d = size_t(p.PageFile().GetPageDataSize());
    PutFile(p, "big", Pattern(d * 9, 1));  // one extent and one page of the next
    PutFile(p, "a", Pattern(d * 3, 2));
    PutFile(p, "big2", Pattern(d * 17, 3));
    ASSERT_TRUE(p.DeleteFile("a"));
  }
  int free = 0;
  int32_t pages = 0;
  {
    EXPECT_EQ(TakeCensus(archive, "").FreeInFullExtents, 0);
    TPageFileManager pf(archive, 0, "", "", "", false);
    TFreeSpaceManager fsm(pf);
    pages = pf.Header().TotalPageCount;
    for (int32_t page = 1; page < pages; ++page) free += fsm.IsPageFree(page);
  }
  ASSERT_GE(free, 8);
  TParcelon p(archive, kRW, "", "", "", 0);
  // Each file takes a map page and a data page; one more page may go to the directory.
  for (int i = 0; i < (free - 1) / 2; ++i) PutFile(p, "s" + std::to_string(i), Pattern(d, uint32_t(i)));
  EXPECT_EQ(p.PageFile().Header().TotalPageCount, pages);
}

}  // namespace
}  // namespace kv::archive
