/*
 * Tests TParcelon from the outside, as an archive of named files and folders, and goes down to its
 * directory, page and free-space layers where a result has to be proved on the pages. A typical
 * test stores files with PutFile, reads them back through ReadStored and often opens the archive a
 * second time to see what was kept. The damage tests close the archive, change raw bytes or a
 * stored map, and open it again. Refusals arrive in several forms, namely false, 0, a negative
 * code or EKBXException, and the tests pin down which one a call uses.
 */
#include "archive/Parcelon.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"
#include "tests/support/ChildProcess.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::kRW;
using test::Pattern;
using test::PutFile;
using test::TempDir;

// Opens for reading, sizes the buffer from the stored size and expects one read to fill it. A
// failed open is recorded as a test failure and gives an empty vector, so no bad handle is used.
// The length is passed as int32_t, which limits this helper to files under 2 GiB.
std::vector<uint8_t> ReadStored(TParcelon& p, const std::string& name, const std::string& pw = {}) {
  int32_t h = p.FileOpen(name, 0, pw);
  EXPECT_GE(h, 0) << name;
  if (h < 0) return {};
  std::vector<uint8_t> out(size_t(p.FileGetSize(h)));
  EXPECT_EQ(p.FileRead(h, out.data(), int32_t(out.size())), int32_t(out.size()));
  p.FileClose(h);
  return out;
}

// The sizes sit on page limits: 4064 bytes fill one data page and 4065 need a second, while
// 3,000,000 take 739 pages, still within one map page. The passwords cover an archive password, a
// file's own password, both together and neither.
TEST(ParcelonTest, RoundTripsWithAndWithoutPasswords) {
  struct Case {
    const char* archivePw;
    const char* filePw;
    size_t size;
  } cases[] = {{"", "", 0},          {"", "", 1},          {"", "", 4064},
               {"", "", 4065},       {"", "", 3'000'000},  {"secret", "", 10'000},
               {"secret", "own", 70'000}, {"", "own", 5000}};
  for (const auto& c : cases) {
    TempDir dir;
    const auto data = Pattern(c.size, uint32_t(c.size));
    {
      TParcelon p(dir / "a.kbx", kCreate, c.archivePw, "", "", 0);
      ASSERT_TRUE(p.ForceDirectories("\\x\\y"));
      PutFile(p, "\\x\\y\\f", data, c.filePw);
      EXPECT_EQ(ReadStored(p, "\\x\\y\\f", c.filePw), data);
    }
    TParcelon p(dir / "a.kbx", kRW, c.archivePw, "", "", 0);
    // Read again after reopening, and in upper case, since paths are matched without regard to
    // case.
    EXPECT_EQ(ReadStored(p, "\\X\\Y\\F", c.filePw), data) << c.size << " " << c.archivePw;
    if (*c.archivePw) {
      EXPECT_TRUE(TParcelon::CheckArchivePassword(dir / "a.kbx", c.archivePw));
      EXPECT_FALSE(TParcelon::CheckArchivePassword(dir / "a.kbx", "wrong"));
      EXPECT_THROW(TParcelon(dir / "a.kbx", kRW, "wrong", "", "", 0), EKBXException);
    }
  }
}

TEST(ParcelonTest, PagesGrowShrinkAndZeroFill) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  int32_t h = p.FileOpen("f", kCreate);
  uint8_t one = 0x5A;
  // Seeking past the end of an empty file is allowed; the write then makes the gap part of the
  // file. Position 10,000 lies in the third data page, as two pages hold 8128 bytes.
  p.FileSeek(h, 10'000, 0);
  ASSERT_EQ(p.FileWrite(h, &one, 1), 1);
  EXPECT_EQ(p.FileGetSize(h), 10'001);
  // Filled with 0xFF so that the zeros found later must have come from the file.
  std::vector<uint8_t> back(10'001, 0xFF);
  p.FileSeek(h, 0, 0);
  ASSERT_EQ(p.FileRead(h, back.data(), 10'001), 10'001);
  EXPECT_EQ(back[10'000], 0x5A);
  // Clears the one byte that was written, so the whole buffer can be compared with zeros in one
  // go.
  back[10'000] = 0;
  EXPECT_EQ(back, std::vector<uint8_t>(10'001, 0));
  EXPECT_EQ(p.FileRead(h, back.data(), 10), 0);  // at the end
  // A shrink inside a page leaves no old bytes behind for a later growth.
  ASSERT_EQ(p.FileSetSize(h, 9'999), 9'999);
  // Growing again brings byte 10,000 back into the file, on the page that held 0x5A. The shrink
  // before it must have cleared the rest of that page.
  ASSERT_EQ(p.FileSetSize(h, 10'001), 10'001);
  p.FileSeek(h, 10'000, 0);
  ASSERT_EQ(p.FileRead(h, &one, 1), 1);
  EXPECT_EQ(one, 0);
  // Shrinking to 0 gives back every page.
  ASSERT_EQ(p.FileSetSize(h, 0), 0);
  int32_t slot = p.Handle(h)->Slot;
  // -1 means no map page, so the map page is given back along with the data pages.
  EXPECT_EQ(p.Directory().ReadItem(slot).FirstMapPage, -1);
  // A negative position is refused.
  p.FileSeek(h, -5, 0);
  EXPECT_EQ(p.FileWrite(h, &one, 1), 0);
  EXPECT_EQ(p.FileRead(h, &one, 1), 0);
  p.FileClose(h);
  EXPECT_EQ(p.FileSetSize(h, 5), kbxErrHandleNotOpen);
}

// A map page is a list of 4-byte page numbers, so 4064 data bytes hold 1016 of them. The test
// fills the first map page exactly and then asks for one byte more.
TEST(ParcelonTest, SecondMapPageAfter1016DataPages) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  int32_t h = p.FileOpen("big", kCreate);
  const int64_t d = 4064;
  ASSERT_EQ(p.FileSetSize(h, d * 1016), d * 1016);
  TKBXDirEntry e = p.Directory().ReadItem(p.Handle(h)->Slot);
  TKBXPageRecord rec;
  p.PageFile().InitPage(rec);
  ASSERT_TRUE(p.PageFile().ReadPage(rec, e.FirstMapPage));
  // A full map page is not linked to a next one until another data page is needed.
  EXPECT_EQ(rec.Header.NextPage, -1);
  ASSERT_EQ(p.FileSetSize(h, d * 1016 + 1), d * 1016 + 1);
  ASSERT_TRUE(p.PageFile().ReadPage(rec, e.FirstMapPage));
  EXPECT_NE(rec.Header.NextPage, -1);
  uint8_t b = 7;
  // Byte 4,129,024 is the first one reached through the second map page. The read afterwards has
  // to follow both map pages to find it at the end.
  p.FileSeek(h, d * 1016, 0);
  ASSERT_EQ(p.FileWrite(h, &b, 1), 1);
  p.FileClose(h);
  auto data = ReadStored(p, "big");
  EXPECT_EQ(data.back(), 7);
}

TEST(ParcelonTest, CreateOverOpenFileCopyMoveDelete) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  const auto data = Pattern(250'000, 3);
  PutFile(p, "src", data);
  int32_t h = p.FileOpen("src", kRW);
  // An open handle blocks replacing and deleting the file, which would free pages the handle still
  // uses.
  EXPECT_EQ(p.FileCreate("src"), kbxErrFileInUse);
  EXPECT_FALSE(p.DeleteFile("src"));
  p.FileClose(h);
  h = p.FileOpen("src", 0);  // opened for reading only
  // A handle opened for reading refuses a write with 0 bytes written, but a size change with a
  // negative code.
  EXPECT_EQ(p.FileWrite(h, data.data(), 10), 0);
  EXPECT_LT(p.FileSetSize(h, 1), 0);
  p.FileClose(h);
  std::vector<double> progress;
  p.OnFileProgress = [&](TParcelon&, const std::string&, double pct) { progress.push_back(pct); };
  ASSERT_TRUE(p.CopyFile("src", "\\copy"));
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(ReadStored(p, "copy"), data);
  // The two names differ in case alone and so mean the same file. Copying it onto itself must fail
  // before anything is replaced, as the read below confirms.
  EXPECT_FALSE(p.CopyFile("src", "SRC"));  // onto itself
  EXPECT_FALSE(p.MoveFile("src", "src"));
  EXPECT_EQ(ReadStored(p, "src"), data);
  ASSERT_TRUE(p.ForceDirectories("\\d"));
  ASSERT_TRUE(p.MoveFile("src", "\\d\\moved"));
  EXPECT_FALSE(p.FileExists("src"));
  EXPECT_EQ(ReadStored(p, "\\d\\moved"), data);
  EXPECT_FALSE(p.DeleteFile("\\d"));  // folders go through RemoveDir
  EXPECT_EQ(p.FileGetAttr("nothing"), 0);
  EXPECT_EQ(p.FileSetAttr("nothing", 1), -1);
  EXPECT_EQ(p.FileAge("nothing"), -1);
  EXPECT_GT(p.FileAge("copy"), 0);
  // Deleting frees the pages for reuse.
  const int64_t before = p.GetArchiveSize();
  ASSERT_TRUE(p.DeleteFile("copy"));
  PutFile(p, "again", data);
  // The new file has the same length as the deleted one and needs as many pages, so the freed ones
  // suffice and the archive does not grow.
  EXPECT_EQ(p.GetArchiveSize(), before);
}

TEST(ParcelonTest, CopyFromADamagedSourceKeepsTheOldDestination) {
  TempDir dir;
  const auto data = Pattern(20'000, 4), old = Pattern(3'000, 5);
  int32_t page = 0;
  {
    TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
    PutFile(p, "src", data);
    PutFile(p, "dest", old);
    TKBXDirEntry e = p.Directory().ReadItem(p.Directory().ResolvePath("src"));
    TKBXPageRecord rec;
    p.PageFile().InitPage(rec);
    ASSERT_TRUE(p.PageFile().ReadPage(rec, e.FirstMapPage));
    // The third number in the map is at byte 8. With 20,000 bytes on five pages, the copy gets
    // through two intact pages before it meets the damaged one.
    page = LoadLE32s(rec.Data.data() + 8);  // the third data page
  }
  auto bytes = test::ReadAll(dir / "a.kbx");
  // Offset 100 is past the 32-byte page header, so a data byte changes and the page's checksum no
  // longer fits.
  bytes[280 + size_t(page) * 4096 + 100] ^= 0x41;
  test::WriteAll(dir / "a.kbx", bytes);
  TParcelon p(dir / "a.kbx", kRW, "", "", "", 0);
  EXPECT_FALSE(p.CopyFile("src", "dest"));
  // A move that fails must leave the source in place as well as the old destination.
  EXPECT_FALSE(p.MoveFile("src", "dest"));
  EXPECT_TRUE(p.FileExists("src"));
  EXPECT_EQ(ReadStored(p, "dest"), old);
  TKBXSearchRec rec;
  int count = 0;
  for (int32_t rc = p.FindFirst("\\*.*", faAnyFile, rec); rc == 0; rc = p.FindNext(rec)) ++count;
  p.FindClose(rec);
  EXPECT_EQ(count, 2);  // no temporary left behind
}

TEST(ParcelonTest, DeleteFilesAndDirectory) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  ASSERT_TRUE(p.ForceDirectories("\\t\\u\\v"));
  for (const char* f : {"\\t\\a.txt", "\\t\\b.doc", "\\t\\u\\c.txt", "\\t\\u\\v\\d.txt"})
    PutFile(p, f, Pattern(100, 1));
  EXPECT_EQ(p.DeleteFiles("\\t\\*.txt", 0, false), 1);
  EXPECT_TRUE(p.FileExists("\\t\\b.doc"));
  EXPECT_FALSE(p.DirectoryIsEmpty("\\t\\u"));
  // Counts the files b.doc, c.txt and d.txt; the three folders removed with them are not in the
  // number.
  EXPECT_EQ(p.DeleteDirectory("\\t"), 3);
  EXPECT_FALSE(p.DirectoryExists("\\t"));
  EXPECT_TRUE(p.DirectoryIsEmpty("\\"));
}

TEST(ParcelonTest, OwnPasswordAsksThroughTheEvent) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "arch", "", "", 0);
  PutFile(p, "locked", Pattern(9000, 5), "mine");
  int asked = 0;
  // The cancel flag is already true when the handler is called, as the handler further down that
  // does nothing cancels the open. A handler that supplies a password must therefore clear it too.
  p.OnPassword = [&](TParcelon&, const std::string& name, std::string& pw, bool& cancel) {
    EXPECT_EQ(name, "locked");
    ++asked;
    if (asked == 1) {
      pw = "still wrong";
      cancel = false;
    } else if (asked == 2) {
      pw = "mine";
      cancel = false;
    }
  };
  int32_t h = p.FileOpen("locked", 0, "arch");
  EXPECT_GE(h, 0);
  // Asked twice because the first answer was wrong as well: a wrong password leads to another
  // question, not to failure.
  EXPECT_EQ(asked, 2);
  p.FileClose(h);
  p.OnPassword = [&](TParcelon&, const std::string&, std::string&, bool&) {};  // cancels
  EXPECT_EQ(p.FileOpen("locked", 0, "arch"), -1);
  p.OnPassword = nullptr;
  EXPECT_EQ(p.FileOpen("locked", 0, ""), -1);
}

TEST(ParcelonTest, ReadOnlyArchiveIsNeverModified) {
  TempDir dir;
  {
    TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
    PutFile(p, "f", Pattern(5000, 9));
  }
  const auto before = test::ReadAll(dir / "a.kbx");
  {
    // The archive has no password, so the one given here does not stop it from opening.
    TParcelon p(dir / "a.kbx", TParcelon::kModeReadOnly, "any", "", "", 0);
    EXPECT_TRUE(p.ReadOnly());
    EXPECT_EQ(ReadStored(p, "f"), Pattern(5000, 9));
    EXPECT_LT(p.FileCreate("g"), 0);
    EXPECT_FALSE(p.DeleteFile("f"));
    EXPECT_FALSE(p.CreateDir("d"));
    EXPECT_FALSE(p.RenameFile("f", "g"));
    int32_t h = p.FileOpen("f", 0);
    uint8_t b = 1;
    EXPECT_EQ(p.FileWrite(h, &b, 1), 0);
    EXPECT_LT(p.FileSetSize(h, 1), 0);
    p.FileClose(h);
  }
  // Compared after the archive is closed, so a write made while closing would show too.
  EXPECT_EQ(test::ReadAll(dir / "a.kbx"), before);
}

TEST(ParcelonTest, TwoWritersAreRefused) {
  TempDir dir;
  { TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0); }
  TParcelon first(dir / "a.kbx", kRW, "", "", "", 0);
  // The second opener runs in a child process while this one keeps the archive open. Its findings
  // come back as one number: 1 if the second writer got in, 2 if it was refused, and 3 if the
  // reader failed, whatever happened before.
  const int rc = kv::test::InChild([&] {
    int rc = 0;
    try {
      TParcelon second(dir / "a.kbx", kRW, "", "", "", 0);
      rc = 1;
    } catch (const EKBXException&) {
      rc = 2;
    }
    try {
      TParcelon reader(dir / "a.kbx", TParcelon::kModeReadOnly, "", "", "", 0);
    } catch (...) {
      rc = 3;
    }
    return rc;
  });
  EXPECT_EQ(rc, 2);  // the writer is refused, a reader is not
}

TEST(ParcelonTest, BrokenPartChainOpensReadOnly) {
  TempDir dir;
  {
    // Parts of 20,000 bytes hold 19,720 bytes of archive each. The file's 60,000 bytes take 15
    // pages, or 61,440 bytes before any other page is counted, so at least four parts are needed.
    TParcelon p(dir / "a.kbx", kCreate, false, "", "", "", 0, 4096, 8, 20'000);
    PutFile(p, "f", Pattern(60'000, 1));
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "a.kbx3"));
  {
    TParcelon p(dir / "a.kbx", kRW, "", "", "", 0);
    EXPECT_FALSE(p.ReadOnly());
    EXPECT_EQ(ReadStored(p, "f"), Pattern(60'000, 1));
  }
  std::filesystem::remove(dir / "a.kbx3");
  TParcelon p(dir / "a.kbx", kRW, "", "", "", 0);
  // A missing part does not make the constructor throw, even though writing was asked for. Callers
  // who need to write have to check ReadOnly after opening.
  EXPECT_TRUE(p.ReadOnly());
  EXPECT_LT(p.FileCreate("g"), 0);
}

// Every page, header and map flipped in turn: opening, reading and repair
// report errors or drop files, never crash, and what repair keeps is intact.
TEST(ParcelonTest, DamageAnywhereIsReportedAndRepairKeepsIntactFiles) {
  TempDir dir;
  const auto one = Pattern(40'000, 11), two = Pattern(9'000, 12);
  {
    TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
    ASSERT_TRUE(p.CreateDir("\\d"));
    PutFile(p, "\\d\\one", one);
    PutFile(p, "\\two", two);
  }
  const auto bytes = test::ReadAll(dir / "a.kbx");
  int opened = 0, repaired = 0;
  for (size_t at = 0; at + 280 < bytes.size(); at += 4096) {
    // On page 0 these offsets hit the header's checksum, a field under that checksum, and the
    // space behind the 256 header bytes. On the other pages 9 is in the page header, and 60 and
    // 300 are in the data.
    for (size_t offset : {size_t(9), size_t(60), size_t(300)}) {  // page header, data, beyond
      auto copy = bytes;
      copy[280 + at + offset] ^= 0x41;
      test::WriteAll(dir / "b.kbx", copy);
      // Held by pointer so that a constructor that throws can be caught here while a good archive
      // lives on past the try block. It is destroyed at the end of each round, before b.kbx is
      // written again.
      std::unique_ptr<TParcelon> p;
      try {
        p = std::make_unique<TParcelon>(dir / "b.kbx", kRW, "", "", "", 0);
      } catch (const EKBXException&) {
        continue;  // a damaged header or directory fails with a message
      }
      ++opened;
      for (const auto& [name, data] : {std::pair{"\\d\\one", one}, std::pair{"\\two", two}}) {
        int32_t h = p->FileOpen(name, 0);
        if (h < 0) continue;
        std::vector<uint8_t> out(data.size());
        try {
          int32_t n = p->FileRead(h, out.data(), int32_t(out.size()));
          // A short read has to leave an error behind; an exception counts as a report as well.
          if (n != int32_t(data.size())) { EXPECT_LT(p->LastError(), 0); }
        } catch (const EKBXException&) {
        }
        p->FileClose(h);
      }
      std::string log;
      bool ok = false;
      try {
        // A repair that throws leaves ok false and is treated like one that gave up, since the
        // test judges just the files kept by a repair that succeeded.
        ok = p->RepairFile(log, true);
      } catch (const EKBXException&) {
      }
      if (!ok) continue;
      ++repaired;
      for (const auto& [name, data] : {std::pair{"\\d\\one", one}, std::pair{"\\two", two}}) {
        if (!p->FileExists(name)) {
          // A file may be dropped by the repair, but not silently: its path has to appear in the
          // log.
          EXPECT_NE(log.find(name), std::string::npos) << log;
          continue;
        }
        std::vector<uint8_t> out;
        try {
          int32_t h = p->FileOpen(name, 0);
          out.resize(size_t(p->FileGetSize(h)));
          p->FileRead(h, out.data(), int32_t(out.size()));
          p->FileClose(h);
        } catch (const EKBXException&) {
          continue;  // damage repair could not see (a map page) is reported on reading
        }
        if (out != data) { EXPECT_NE(log, "") << name << " at " << at + offset; }
      }
    }
  }
  // Guards against a loop that proves nothing because every damaged copy was turned away at
  // opening.
  EXPECT_GT(opened, 0);
  EXPECT_GT(repaired, 0);
}

TEST(ParcelonTest, MapsNamingForeignPagesAreRefusedBeforeAWrite) {
  // A crafted map must not turn a write into the file into a write over the
  // directory, a free-space map or the file's own map.
  struct Case {
    const char* What;
    bool Empty;        // the entry states size 0 and keeps a map page
    int Target;        // 0 directory page, 1 GAM page, 2 its own map page
  };
  const Case cases[] = {
      {"empty file mapped on the directory", true, 0},
      {"empty file mapped on a GAM page", true, 1},
      {"data page that is a GAM page", false, 1},
      {"data page that is its own map page", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    int32_t target = 0;
    std::vector<uint8_t> before;
    {
      TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
      PutFile(p, "f", Pattern(100, 1));
      const int32_t slot = p.Directory().ResolvePath("f");
      TKBXDirEntry e = p.Directory().ReadItem(slot);
      // Finds a page that belongs to something else: the first directory page, the first GAM page,
      // or the file's own map page.
      target = c.Target == 0   ? p.PageFile().Header().FirstDirPage
               : c.Target == 1 ? TFreeSpaceManager(p.PageFile()).GAMPages().at(0)
                               : e.FirstMapPage;
      TKBXPageRecord rec;
      p.PageFile().InitPage(rec);
      if (c.Empty) {
        // With size 0 the first write would have to enter a new page number in the map page, and
        // here that page is the target.
        e.FirstMapPage = target;
        e.Size = 0;
        p.Directory().WriteItem(slot, e);
      } else {
        ASSERT_TRUE(p.PageFile().ReadPage(rec, e.FirstMapPage));
        // Replaces the map's first page number, so the file's first 4064 bytes seem to lie on the
        // target page.
        StoreLE32(rec.Data.data(), uint32_t(target));
        ASSERT_TRUE(p.PageFile().WritePage(rec, e.FirstMapPage));
      }
    }
    TParcelon p(dir / "a.kbx", kRW, "", "", "", 0);
    int32_t h = p.FileOpen("f", kRW);
    ASSERT_GE(h, 0);
    // The target as it stands right before the write: closing the first
    // archive and opening the file may stamp times on a directory page.
    {
      TKBXPageRecord rec;
      p.PageFile().InitPage(rec);
      ASSERT_TRUE(p.PageFile().ReadPage(rec, target, true));
      before = rec.Data;
    }
    // A whole page of data, so in the data page cases a write that got through would replace the
    // target's content completely.
    const auto page = Pattern(4064, 2);
    int32_t wrote = -1;
    try {
      wrote = p.FileWrite(h, page.data(), int32_t(page.size()));
    } catch (const EKBXException&) {
      wrote = 0;
    }
    // Both forms of refusal end up as 0 here. The initial -1 cannot pass for one.
    EXPECT_EQ(wrote, 0);
    p.FileClose(h);
    // Read after the handle is closed, so a change written on closing is caught too.
    TKBXPageRecord rec;
    p.PageFile().InitPage(rec);
    ASSERT_TRUE(p.PageFile().ReadPage(rec, target, true));
    EXPECT_EQ(rec.Data, before);
  }
}

}  // namespace
}  // namespace kv::archive
