// Archives as damage or an attacker leaves them, made by patching the
// directory entries of archives written through the API: export and rebuild
// leave out what is bad, say so, and keep everything that is sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "tests/archive/CraftedArchive.h"
#include "tests/archive/TempDir.h"
#include "tests/support/ChildProcess.h"

namespace kv::archive {
namespace {

using test::Get;
using test::kCreate;
using test::kRW;
using test::PatchEntry;
using test::Pattern;
using test::PutFile;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;
namespace fs = std::filesystem;

std::string Problems(const TParcelon& p) {
  std::string all;
  for (const auto& pr : p.ExportProblems()) all += pr.ArchivePath + " - " + pr.Reason + "\n";
  return all;
}

// A bad entry anywhere is left out and listed; everything before and after it is extracted.
TEST(CraftedArchive, ExportListsBadEntriesAndGoesOn) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  PutFile(p, "\\a-first", Pattern(5000, 1));
  ASSERT_TRUE(p.ForceDirectories("\\dir"));
  PutFile(p, "\\dir\\good", Pattern(100, 2));
  ASSERT_TRUE(p.ForceDirectories("\\loopA"));
  ASSERT_TRUE(p.ForceDirectories("\\loopB"));
  PutFile(p, "\\loopA\\inloop", Pattern(10, 3));
  PutFile(p, "\\outside", Pattern(10, 4));
  PutFile(p, "\\host", Pattern(10, 5));
  ASSERT_TRUE(p.ForceDirectories("\\atfile"));
  PutFile(p, "\\atfile\\below", Pattern(10, 6));
  PutFile(p, "\\noname", Pattern(10, 7));
  const std::vector<uint8_t> dups[] = {Pattern(300, 8), Pattern(301, 9), Pattern(302, 10)};
  PutFile(p, "\\dup.txt", dups[0]);
  PutFile(p, "\\d2", dups[1]);
  PutFile(p, "\\d3", dups[2]);
  PutFile(p, "\\huge", Pattern(10, 11));
  PutFile(p, "\\negative", Pattern(10, 12));
  PutFile(p, "\\oldtime", Pattern(10, 13));
  ASSERT_TRUE(p.ForceDirectories("\\unsafe"));
  PutFile(p, "\\unsafe\\x", Pattern(10, 14));
  PutFile(p, "\\own", Pattern(10, 15), "secret");
  PutFile(p, "\\left.~import0", Pattern(10, 16));  // a stopped import's copy
  PutFile(p, "\\z-last", Pattern(7000, 17));

  struct Case {
    const char* path;
    test::TEntryPatch patch;
    const char* reported;  // a text of the problem listed for it
  } cases[] = {
      {"\\loopA", [](TDIRManager& d, TKBXDirEntry& e) { e.Parent = d.ResolvePath("\\loopB"); }, nullptr},
      {"\\loopB", [](TDIRManager& d, TKBXDirEntry& e) { e.Parent = d.ResolvePath("\\loopB\\loopA"); }, "loops"},
      {"\\outside", [](TDIRManager&, TKBXDirEntry& e) { e.Parent = 100000; }, "outside the directory"},
      {"\\atfile", [](TDIRManager& d, TKBXDirEntry& e) { e.Parent = d.ResolvePath("\\host"); }, "is a file"},
      {"\\noname", [](TDIRManager&, TKBXDirEntry& e) { e.Name.clear(); }, "no name"},
      {"\\d2", [](TDIRManager&, TKBXDirEntry& e) { e.Name = "dup.txt"; }, "same name"},
      {"\\d3", [](TDIRManager&, TKBXDirEntry& e) { e.Name = "DUP.TXT"; }, "same name"},
      {"\\huge", [](TDIRManager&, TKBXDirEntry& e) { e.Size = INT64_MAX - 5; }, "\\huge - its size is damaged"},
      {"\\negative", [](TDIRManager&, TKBXDirEntry& e) { e.Size = INT64_MIN; }, "\\negative - its size is damaged"},
      {"\\oldtime", [](TDIRManager&, TKBXDirEntry& e) { e.LastWriteTime = INT64_MIN; }, "\\oldtime - its time is out of range"},
      {"\\unsafe", [](TDIRManager&, TKBXDirEntry& e) { e.Name = ".."; }, "unsafe folder name"},
      {"\\own", [](TDIRManager&, TKBXDirEntry&) {}, "\\own - its password was not given"},
  };
  for (const auto& c : cases) PatchEntry(p, c.path, c.patch);
  p.ExportFiles("*.*", dir / "out", faAnyFile, true, omReplace);
  const std::string problems = Problems(p);
  for (const auto& c : cases)
    if (c.reported) {
      EXPECT_NE(problems.find(c.reported), std::string::npos) << c.path << "\n" << problems;
    }
  for (const char* name : {"inloop", "below", "loopA"})
    EXPECT_NE(problems.find(name), std::string::npos) << name << "\n" << problems;

  EXPECT_EQ(ReadAll(dir / "out/a-first"), Pattern(5000, 1));
  EXPECT_EQ(ReadAll(dir / "out/dir/good"), Pattern(100, 2));
  EXPECT_EQ(ReadAll(dir / "out/z-last"), Pattern(7000, 17));
  EXPECT_FALSE(fs::exists(dir / "out/left.~import0"));
  // A time out of range gives the file the current time.
  struct stat st;
  ASSERT_EQ(::stat((dir / "out/oldtime").c_str(), &st), 0);
  EXPECT_LT(std::abs(double(st.st_mtime - std::time(nullptr))), 3600.0);
  // Entries of one name each keep their own bytes.
  std::multiset<std::vector<uint8_t>> got, want(std::begin(dups), std::end(dups));
  for (const auto& f : fs::directory_iterator(dir / "out")) {
    std::string n = f.path().filename();
    std::transform(n.begin(), n.end(), n.begin(), ::tolower);
    if (n.rfind("dup", 0) == 0) got.insert(ReadAll(f.path()));
  }
  EXPECT_EQ(got, want);
}

// Sizes and times at the ends of their ranges are refused or replaced, never overflowed.
TEST(CraftedArchive, ExtremeSizesAndTimes) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  PutFile(p, "\\f", Pattern(5000, 1));
  TUserFilePageMapManager& maps = p.PageMaps();
  EXPECT_EQ(maps.PageCountOf(INT64_MAX), (INT64_MAX - 1) / p.PageFile().GetPageDataSize() + 1);
  EXPECT_EQ(maps.PageCountOf(INT64_MIN), 0);
  for (int64_t size : {INT64_MAX, INT64_MAX - 4095, INT64_MIN, int64_t(-1)}) {
    PatchEntry(p, "\\f", [&](TDIRManager&, TKBXDirEntry& e) { e.Size = size; });
    const int32_t h = p.FileOpen("\\f", 0);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> buf(64);
    int32_t got = -1;
    const bool refused = test::Message([&] { got = p.FileRead(h, buf.data(), 64); }) != "";
    // Refused with a message, or a count within the buffer (none past a negative size).
    if (!refused) {
      EXPECT_GE(got, 0) << size;
      EXPECT_LE(got, size > 0 ? 64 : 0) << size;
    }
    EXPECT_EQ(p.FileSeek(h, INT64_MAX, 2), size > 0 ? INT64_MAX : size + INT64_MAX);
    p.FileSeek(h, INT64_MAX, 0);
    EXPECT_EQ(p.FileSeek(h, INT64_MAX, 1), INT64_MAX);  // stops at the limit
    p.FileSeek(h, INT64_MIN, 0);
    EXPECT_EQ(p.FileSeek(h, INT64_MIN, 1), INT64_MIN);
    EXPECT_EQ(p.FileRead(h, buf.data(), 64), 0);
    p.FileClose(h);
  }
  for (int64_t t : {INT64_MIN, INT64_MAX, int64_t(-1)}) {
    EXPECT_FALSE(FileTimeInRange(t));
    EXPECT_EQ(FileTimeToLocalDos(t), -1);
    EXPECT_LT(std::abs(double(FileTimeToUnix(t) - std::time(nullptr))), 3600.0);
    PatchEntry(p, "\\f", [&](TDIRManager&, TKBXDirEntry& e) { e.LastWriteTime = e.CreationTime = t; });
    TKBXSearchRec rec;
    ASSERT_EQ(p.FindFirst("\\f", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Time, -1);
    p.FindClose(rec);
    EXPECT_EQ(p.FileAge("\\f"), -1);
  }
}

// Rebuild keeps every sound file whatever its neighbours hold, and logs
// what it drops, moves, renames or cannot decode.
TEST(CraftedArchive, RebuildKeepsSoundFilesNextToDamagedEntries) {
  for (bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair" : "compaction");
    TempDir dir;
    TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
    PutFile(p, "\\f1", Pattern(6000, 1));
    ASSERT_TRUE(p.ForceDirectories("\\d1"));
    ASSERT_TRUE(p.ForceDirectories("\\d2"));
    PutFile(p, "\\d2\\child", Pattern(6000, 2));
    PutFile(p, "\\neg", Pattern(6000, 3));
    PutFile(p, "\\dup", Pattern(100, 4));
    PutFile(p, "\\dup2", Pattern(100, 5));
    ASSERT_TRUE(p.ForceDirectories("\\la"));
    ASSERT_TRUE(p.ForceDirectories("\\lb"));
    PutFile(p, "\\la\\in", Pattern(100, 6));
    PutFile(p, "\\nameless", Pattern(100, 7));
    {
      TKBXFileStream s(&p, "\\packed", kCreate, "", "", "", zlibFastest);
      const auto text = std::vector<uint8_t>(20000, 'k');
      s.Write(text.data(), int64_t(text.size()));
    }
    {  // a flipped byte in the compressed data
      const int32_t h = p.FileOpen("\\packed", kRW);
      uint8_t b = 0;
      p.FileSeek(h, 128 + 16 + 5, 0);
      p.FileRead(h, &b, 1);
      b ^= 0x40;
      p.FileSeek(h, 128 + 16 + 5, 0);
      p.FileWrite(h, &b, 1);
      p.FileClose(h);
    }
    struct Case {
      const char* path;
      test::TEntryPatch patch;
      const char* logged;  // text the log holds for it
    } cases[] = {
        {"\\d1", [](TDIRManager& d, TKBXDirEntry& e) { e.Parent = d.ResolvePath("\\f1"); }, "\"d1\" is kept in the root"},
        {"\\d2", [](TDIRManager&, TKBXDirEntry& e) { e.Folder = false; }, nullptr},
        {"\\neg", [](TDIRManager&, TKBXDirEntry& e) { e.Size = -5; }, "\"\\neg\" deleted"},
        {"\\dup2", [](TDIRManager&, TKBXDirEntry& e) { e.Name = "dup"; }, "\"\\dup (2)\""},
        {"\\la", [](TDIRManager& d, TKBXDirEntry& e) { e.Parent = d.ResolvePath("\\lb"); }, nullptr},
        {"\\lb", [](TDIRManager& d, TKBXDirEntry& e) { e.Parent = d.ResolvePath("\\lb\\la"); }, "\"lb\" is kept in the root"},
        {"\\nameless", [](TDIRManager&, TKBXDirEntry& e) { e.Name.clear(); }, "\"\\unnamed "},
    };
    for (const auto& c : cases) PatchEntry(p, c.path, c.patch);
    std::string log;
    ASSERT_TRUE(p.RepairFile(log, repair)) << log;
    for (const auto& c : cases)
      if (c.logged) {
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.path << "\n" << log;
      }
    EXPECT_NE(log.find("\"\\packed\" kept, but it cannot be decoded"), std::string::npos) << log;
    EXPECT_EQ(Get(p, "\\f1"), Pattern(6000, 1));
    EXPECT_TRUE(p.DirectoryExists("\\d1"));
    EXPECT_EQ(Get(p, "\\d2\\child"), Pattern(6000, 2));
    EXPECT_FALSE(p.FileExists("\\neg"));
    EXPECT_EQ(Get(p, "\\dup"), Pattern(100, 4));
    EXPECT_EQ(Get(p, "\\dup (2)"), Pattern(100, 5));
    EXPECT_EQ(Get(p, "\\lb\\la\\in"), Pattern(100, 6));
    EXPECT_TRUE(p.FileExists("\\packed"));
    TKBXSearchRec rec;
    ASSERT_EQ(p.FindFirst("\\unnamed*", faAnyFile, rec), 0);
    EXPECT_EQ(Get(p, "\\" + rec.Name), Pattern(100, 7));
    p.FindClose(rec);
  }
}

// A writer killed during an import leaves a temporary entry, a rebuild one
// killed half-way a "_new" file: export never writes the first, and the next
// open for writing removes both.
TEST(CraftedArchive, KilledWriterLeavesNothingBehind) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  { TParcelon p(archive, kCreate, "", "", "", 0); PutFile(p, "\\kept", Pattern(100, 1)); }
  // Large enough that the writer's batch of pages has reached the file.
  WriteAll(dir / "big", Pattern(12'000'000, 2));
  const int rc = kv::test::InChild([&] {
    TParcelon p(archive, kRW, "", "", "", 0);
    p.OnFileProgress = [](TParcelon&, const std::string&, double percent) {
      if (percent > 50) ::raise(SIGKILL);
    };
    p.ImportFile(dir / "big", "\\big");
    return 0;
  });
  ASSERT_EQ(rc, 255);  // killed
  WriteAll(archive + "_new", Pattern(4096, 3));
  {
    TParcelon p(archive, 0, "", "", "", 0);
    TKBXSearchRec rec;
    ASSERT_EQ(p.FindFirst("\\*.~import*", faAnyFile, rec), 0);  // the leftover is there
    p.FindClose(rec);
    p.ExportFiles("*.*", dir / "out", faAnyFile, true, omReplace);
    EXPECT_EQ(Problems(p), "");
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir / "out")) names.push_back(f.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
  }
  TParcelon p(archive, kRW, "", "", "", 0);
  TKBXSearchRec rec;
  EXPECT_EQ(p.FindFirst("\\*.~import*", faAnyFile, rec), -5);
  EXPECT_FALSE(fs::exists(archive + "_new"));
  EXPECT_EQ(Get(p, "\\kept"), Pattern(100, 1));
}

// A tree of 5,000 folder levels: export walks it without recursion, in
// time linear in the entries; levels a host path cannot hold are refused as one problem.
TEST(CraftedArchive, DeepTreeExportsWithoutRecursion) {
  constexpr int kLevels = 5000;
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, /*InMemory=*/true, "", "", "", 0, kDefaultPageSize,
              kDefaultExtentPageCount, -1);
  // Folder entries go straight into the directory, each under the last.
  int32_t parent = -1;
  std::vector<int32_t> slots;
  for (int level = 1; level <= kLevels; ++level) {
    TKBXDirEntry e;
    e.Parent = parent;
    e.Name = "d";
    e.Folder = true;
    e.Attributes = faDirectory;
    ASSERT_TRUE(p.Directory().AddItem(e, &parent)) << level;
    slots.push_back(parent);
  }
  for (int level : {10, 1000, kLevels}) {
    ASSERT_TRUE(p.SetCurrentDir(p.Directory().GetFullPath(slots[size_t(level - 1)])));
    PutFile(p, "f", Pattern(50, uint32_t(level)));
  }
  ASSERT_TRUE(p.SetCurrentDir("\\"));
  p.ExportFiles("\\*.*", dir / "out", faAnyFile, true, omReplace);
  ASSERT_EQ(p.ExportProblems().size(), 1u) << Problems(p).substr(0, 300);
  EXPECT_NE(p.ExportProblems()[0].Reason.find("deeper than a host path"), std::string::npos);
  std::string host = dir / "out";
  for (int level = 1; level <= 1000; ++level) {
    host += "/d";
    if (level == 10 || level == 1000) {
      EXPECT_EQ(ReadAll(host + "/f"), Pattern(50, uint32_t(level)));
    }
  }
  // rm walks a deep tree by descriptors; a path-based removal would take the square of the depth.
  ASSERT_EQ(std::system(("rm -rf '" + (dir / "out") + "'").c_str()), 0);
}

}  // namespace
}  // namespace kv::archive
