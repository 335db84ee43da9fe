#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "archive/KBXHostFile.h"
#include "archive/Parcelon.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::Get;
using test::kCreate;
using test::kRW;
using test::Pattern;
using test::PutFile;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;
namespace fs = std::filesystem;

// Descriptors of this process open on Folder or below it that a started
// program would inherit (no close-on-exec).
int InheritableDescriptorsUnder(const std::string& Folder) {
  int found = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    const int fd = std::atoi(e.path().filename().c_str());
    if (!ec && target.rfind(Folder, 0) == 0 && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) ++found;
  }
  return found;
}

// The first data page of a stored file.
int32_t FirstDataPage(TParcelon& p, const std::string& name) {
  TKBXDirEntry e = p.Directory().ReadItem(p.Directory().ResolvePath(name));
  TKBXPageRecord rec;
  p.PageFile().InitPage(rec);
  EXPECT_TRUE(p.PageFile().ReadPage(rec, e.FirstMapPage));
  return LoadLE32s(rec.Data.data());
}

TEST(MaintenanceTest, CompactionKeepsLiveEntriesInSlotOrder) {
  TempDir dir;
  auto p = std::make_unique<TParcelon>(dir / "a.kbx", kCreate, "pw", "", "", 0);
  ASSERT_TRUE(p->ForceDirectories("\\keep\\me"));
  for (int i = 0; i < 30; ++i) PutFile(*p, "f" + std::to_string(i), Pattern(20'000, uint32_t(i)));
  for (int i = 0; i < 30; i += 2) ASSERT_TRUE(p->DeleteFile("f" + std::to_string(i)));
  const int64_t before = p->GetArchiveSize();
  std::vector<double> progress;
  p->OnProgress = [&](TParcelon&, bool&, double pct) { progress.push_back(pct); };
  std::string log;
  ASSERT_TRUE(p->RepairFile(log, false)) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(progress.back(), 100);
  EXPECT_LT(p->GetArchiveSize(), before);
  EXPECT_EQ(p->PageFile().Header().DirEntryCount, 15 + 2);
  for (int i = 1; i < 30; i += 2) {
    EXPECT_EQ(p->Directory().ReadItem(2 + i / 2).Name, "f" + std::to_string(i));
    EXPECT_EQ(Get(*p, "f" + std::to_string(i)), Pattern(20'000, uint32_t(i)));
  }
  EXPECT_TRUE(p->DirectoryExists("\\keep\\me"));
  EXPECT_FALSE(fs::exists(dir / "a.kbx_new"));
  p.reset();
  // The rebuilt archive opens again with the same password.
  TParcelon again(dir / "a.kbx", kRW, "pw", "", "", 0);
  EXPECT_EQ(Get(again, "f29"), Pattern(20'000, 29));
}

TEST(MaintenanceTest, FileUnderDeletedFolderIsRestoredUnderItsPath) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  ASSERT_TRUE(p.ForceDirectories("\\p\\q"));
  PutFile(p, "\\p\\q\\f", Pattern(5000, 1));
  int32_t folder = p.Directory().ResolvePath("\\p");
  TKBXDirEntry e = p.Directory().ReadItem(folder);
  e.Deleted = true;  // damage: the folder entry is gone, its file is not
  p.Directory().WriteItem(folder, e);
  std::string log;
  ASSERT_TRUE(p.RepairFile(log, true)) << log;
  EXPECT_EQ(Get(p, "\\p\\q\\f"), Pattern(5000, 1));
}

TEST(MaintenanceTest, DamagedPageDroppedByRepairKeptByCompaction) {
  for (bool repair : {true, false}) {
    TempDir dir;
    auto p = std::make_unique<TParcelon>(dir / "a.kbx", kCreate, "", "", "", 0);
    PutFile(*p, "good", Pattern(9000, 1));
    PutFile(*p, "bad", Pattern(9000, 2));
    const int32_t page = FirstDataPage(*p, "bad");
    p.reset();
    auto bytes = ReadAll(dir / "a.kbx");
    bytes[280 + size_t(page) * 4096 + 32 + 10] ^= 1;
    WriteAll(dir / "a.kbx", bytes);
    p = std::make_unique<TParcelon>(dir / "a.kbx", kRW, "", "", "", 0);
    std::string log;
    ASSERT_TRUE(p->RepairFile(log, repair));
    EXPECT_NE(log.find("\"\\bad\""), std::string::npos) << log;
    EXPECT_EQ(Get(*p, "good"), Pattern(9000, 1));
    EXPECT_EQ(p->FileExists("bad"), !repair);
    if (!repair) {
      auto kept = Get(*p, "bad");
      auto expect = Pattern(9000, 2);
      expect[10] ^= 1;  // the bytes as read
      EXPECT_EQ(kept, expect);
    }
  }
}

TEST(MaintenanceTest, ChangePassword) {
  TempDir dir;
  auto p = std::make_unique<TParcelon>(dir / "a.kbx", kCreate, "", "", "", 0);
  PutFile(*p, "open", Pattern(10'000, 1));
  PutFile(*p, "own", Pattern(10'000, 2), "mine");
  ASSERT_TRUE(p->ChangePassword("fresh", "q?", "a"));
  EXPECT_TRUE(p->IsEncrypted());
  TKBXPageRecord rec;
  p->PageFile().InitPage(rec);
  ASSERT_TRUE(p->PageFile().ReadPage(rec, FirstDataPage(*p, "open"), true));
  EXPECT_EQ(rec.Header.Cipher, ckRijndael);
  EXPECT_EQ(Get(*p, "open"), Pattern(10'000, 1));
  EXPECT_EQ(Get(*p, "own", "mine"), Pattern(10'000, 2));
  // Same password, new question: the master key stays, so every file still reads.
  ASSERT_TRUE(p->ChangePassword("fresh", "other?", "b"));
  p.reset();
  EXPECT_FALSE(TParcelon::CheckArchivePassword(dir / "a.kbx", ""));
  p = std::make_unique<TParcelon>(dir / "a.kbx", kRW, "fresh", "", "", 0);
  EXPECT_EQ(Get(*p, "open"), Pattern(10'000, 1));
  EXPECT_EQ(Get(*p, "own", "mine"), Pattern(10'000, 2));
  ASSERT_TRUE(p->ChangePassword("", "", ""));  // back to none
  EXPECT_FALSE(p->IsEncrypted());
  EXPECT_EQ(Get(*p, "open"), Pattern(10'000, 1));
  EXPECT_EQ(Get(*p, "own", "mine"), Pattern(10'000, 2));
}

TEST(MaintenanceTest, CancelledRebuildKeepsTheOriginal) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  for (int i = 0; i < 5; ++i) PutFile(p, "f" + std::to_string(i), Pattern(3000, uint32_t(i)));
  const auto before = ReadAll(dir / "a.kbx");
  p.OnProgress = [](TParcelon&, bool& cancel, double pct) { cancel = pct > 30; };
  std::string log;
  EXPECT_FALSE(p.RepairFile(log, false));
  EXPECT_EQ(log, "RepairFile cancelled. Original file restored.\r\n");
  EXPECT_EQ(ReadAll(dir / "a.kbx"), before);
  EXPECT_FALSE(fs::exists(dir / "a.kbx_new"));
  EXPECT_EQ(Get(p, "f4"), Pattern(3000, 4));
}

TEST(MaintenanceTest, ExportTreeMatchesOriginals) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", zlibNormal);
  fs::create_directories(dir / "src/5/x/empty");
  fs::create_directories(dir / "src/5/y");
  std::vector<std::string> files = {"5/a.txt", "5/x/b.bin", "5/y/c.txt", "5/x/big.bin"};
  for (size_t i = 0; i < files.size(); ++i)
    WriteAll(dir / ("src/" + files[i]), Pattern(i == 3 ? 3'000'000 : 1000 * (i + 1), uint32_t(i)));
  ASSERT_TRUE(p.ForceDirectories("\\5\\x\\empty"));
  ASSERT_TRUE(p.ForceDirectories("\\5\\y"));
  for (const auto& f : files) {
    std::string stored = "\\" + f;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    TKBXFileStream s(&p, stored, kCreate);
    s.LoadFromFile(dir / ("src/" + f));
  }
  const std::string cwd = fs::current_path();
  p.ExportFiles("\\5\\*.*", dir / "out", faAnyFile, true, omReplace);
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_TRUE(p.ExportProblems().empty());
  EXPECT_TRUE(fs::is_directory(dir / "out/x/empty"));
  for (const auto& f : files) {
    std::string rel = f.substr(2);
    std::string cmd = "cmp -s '" + dir / ("src/" + f) + "' '" + dir / ("out/" + rel) + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << rel;  // an outside tool compares
  }
  // Rule 1 keeps existing files, rule 2 asks.
  WriteAll(dir / "out/a.txt", {1, 2, 3});
  fs::remove(dir / "out/y/c.txt");
  p.ExportFiles("\\5\\*.*", dir / "out", faAnyFile, true, omSkip);
  EXPECT_EQ(ReadAll(dir / "out/a.txt"), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_TRUE(fs::exists(dir / "out/y/c.txt"));
  std::vector<std::string> asked;
  p.OnConfirmOverwrite = [&](TParcelon&, const std::string& host, const std::string& stored,
                             bool& overwrite) {
    asked.push_back(stored);
    overwrite = stored == "\\5\\a.txt";
    EXPECT_EQ(InheritableDescriptorsUnder(dir / "out"), 0);  // the export's folders stay private
  };
  p.ExportFiles("\\5\\*.*", dir / "out", faAnyFile, false, omAsk);
  EXPECT_EQ(asked, std::vector<std::string>({"\\5\\a.txt"}));
  EXPECT_EQ(ReadAll(dir / "out/a.txt"), Pattern(1000, 0));
  // A destination that cannot be made is an error, not an export of nothing.
  WriteAll(dir / "plainfile", {1});
  EXPECT_THROW(p.ExportFiles("\\5\\*.*", dir / "plainfile/sub", faAnyFile, true, omReplace),
               EKBXException);
}

// Files written by the export's pool of threads: the same host files, times
// and modes, and the same problems in the same order, as with one thread.
TEST(MaintenanceTest, ExportOnSeveralThreadsWritesWhatOneThreadDoes) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", zlibFastest);
  for (int i = 0; i < 60; ++i) {
    const std::string folder = "\\d" + std::to_string(i % 3);
    ASSERT_TRUE(p.ForceDirectories(folder));
    const auto data = Pattern(size_t(100 + i * 97), uint32_t(i));
    if (i % 2 == 0) {  // compressed: decoded on the pool's threads
      TKBXFileStream s(&p, folder + "\\f" + std::to_string(i), kCreate);
      s.Write(data.data(), int64_t(data.size()));
    } else {
      PutFile(p, folder + "\\f" + std::to_string(i), data);
    }
  }
  ASSERT_EQ(p.FileSetAttr("\\d1\\f4", 1), 0);  // read-only on the host
  auto damaged = Get(p, "\\d2\\f20");
  damaged[128 + 16 + 5] ^= 0x55;
  PutFile(p, "\\d2\\f20", damaged);
  std::vector<std::string> listings;
  for (const bool unnamed : {true, false})  // unnamed temporaries linked, or named ones renamed
  for (int32_t threads : {1, 4}) {
    THostFileWriter::UseUnnamedTemporaries(unnamed);
    const fs::path out = dir / ("out" + std::to_string(threads) + (unnamed ? "u" : "n"));
    fs::create_directories(out / "d0/f6");  // folders in the way of two files
    fs::create_directories(out / "d2/f50");
    p.SetThreadCount(threads);
    p.ExportFiles("\\*.*", out, faAnyFile, true, omReplace);
    EXPECT_FALSE(fs::exists(out / "d2/f20"));  // a block that does not decode leaves no file
    std::string listing;
    for (const auto& problem : p.ExportProblems()) listing += problem.ArchivePath + ": " + problem.Reason + "\n";
    for (int i = 0; i < 60; ++i) {
      const fs::path f = out / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i));
      if (i == 6 || i == 50 || i == 20) continue;
      EXPECT_EQ(ReadAll(f), Pattern(size_t(100 + i * 97), uint32_t(i))) << f;
      listing += f.filename().string() + " " + std::to_string(fs::status(f).permissions() == fs::perms(0444)) +
                 " " + std::to_string(fs::last_write_time(f).time_since_epoch().count()) + "\n";
    }
    for (const auto& e : fs::recursive_directory_iterator(out))
      EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary was left: " << e.path();
    listings.push_back(listing);
  }
  THostFileWriter::UseUnnamedTemporaries(true);
  for (size_t i = 1; i < listings.size(); ++i) EXPECT_EQ(listings[0], listings[i]);
  const size_t f6 = listings[0].find("\\d0\\f6: a folder of that name is in the way\n");
  const size_t f20 = listings[0].find("\\d2\\f20: TKBXAdvancedFileStream.LoadBlock - decompression");
  const size_t f50 = listings[0].find("\\d2\\f50: a folder of that name is in the way\n");
  EXPECT_TRUE(f6 < f20 && f20 < f50 && f50 != std::string::npos) << listings[0];
  EXPECT_NE(listings[0].find("f4 1 "), std::string::npos);
}

// A host file appears whole under its name, with its mode and time, or
// not at all: new names, a file or a link in the way (replaced, the link's
// target untouched), and a taken name the writer was told to keep.
TEST(MaintenanceTest, HostWriterPutsFilesInPlaceWhole) {
  struct Case {
    const char* what;
    int existing;  // 0 none, 1 a file, 2 a link to a file outside
    bool noReplace;
    bool placed;
  };
  const Case cases[] = {{"new", 0, false, true},         {"over a file", 1, false, true},
                        {"over a link", 2, false, true}, {"kept file", 1, true, false},
                        {"kept link", 2, true, false},   {"new, keep asked", 0, true, true}};
  for (const bool unnamed : {true, false}) {
    THostFileWriter::UseUnnamedTemporaries(unnamed);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed" : ", named"));
      TempDir dir;
      fs::create_directories(dir / "dest");
      WriteAll(dir / "victim", {9});
      if (c.existing == 1) WriteAll(dir / "dest/f", {1, 2});
      if (c.existing == 2) fs::create_symlink(dir / "victim", dir / "dest/f");
      THostFolder folder = THostFolder::OpenPath(dir / "dest");
      {
        THostFileWriter out(folder, "f");
        out.SetMode(0444);
        out.SetModificationTime(1'000'000'000);
        out.SetSyncOnCommit(false);
        out.SetNoReplace(c.noReplace);
        WriteAllToFd(out.Fd(), "abc", 3, "f");
        EXPECT_FALSE(fs::exists(dir / "dest/f") && c.existing == 0);  // nothing seen before the commit
        EXPECT_EQ(out.Commit(), c.placed);
      }
      EXPECT_EQ(ReadAll(dir / "victim"), std::vector<uint8_t>({9}));
      if (c.placed) {
        struct stat st;
        ASSERT_EQ(::lstat((dir / "dest/f").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(st.st_mtime, 1'000'000'000);
        EXPECT_EQ(ReadAll(dir / "dest/f"), std::vector<uint8_t>({'a', 'b', 'c'}));
      } else {
        EXPECT_EQ(fs::is_symlink(dir / "dest/f"), c.existing == 2);
        if (c.existing == 1) {
          EXPECT_EQ(ReadAll(dir / "dest/f"), std::vector<uint8_t>({1, 2}));
        }
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dest"), fs::directory_iterator()), 1);
    }
  }
  THostFileWriter::UseUnnamedTemporaries(true);
}

TEST(MaintenanceTest, ImportReplacesOnlyWhenComplete) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", zlibNormal);
  ASSERT_TRUE(p.CreateDir("\\d"));
  WriteAll(dir / "one", Pattern(300'000, 1));
  p.ImportFile(dir / "one", "\\d\\f");
  WriteAll(dir / "two", Pattern(200'000, 2));
  p.ImportFile(dir / "two", "\\d\\f");
  TKBXFileStream r(&p, "\\d\\f", 0);
  std::vector<uint8_t> back(size_t(r.Size()));
  r.Read(back.data(), int64_t(back.size()));
  EXPECT_EQ(back, Pattern(200'000, 2));
  // A missing host file leaves the stored one as it was.
  int32_t h = p.FileOpen("\\d\\f", 0);
  const int64_t stored = p.FileGetSize(h);
  p.FileClose(h);
  EXPECT_THROW(p.ImportFile(dir / "none", "\\d\\f"), EKBXException);
  h = p.FileOpen("\\d\\f", 0);
  EXPECT_EQ(p.FileGetSize(h), stored);
  p.FileClose(h);
  TKBXSearchRec rec;
  int count = 0;
  for (int32_t rc = p.FindFirst("\\d\\*.*", faAnyFile, rec); rc == 0; rc = p.FindNext(rec)) ++count;
  p.FindClose(rec);
  EXPECT_EQ(count, 1);  // no temporary left behind
}

TEST(MaintenanceTest, HostileNamesNeverEscapeTheDestination) {
  TempDir dir;
  TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
  fs::create_directories(dir / "outside");
  fs::create_directories(dir / "dest");
  WriteAll(dir / "outside/victim", {7, 7, 7});
  fs::create_directory_symlink(dir / "outside", dir / "dest/link");
  fs::create_symlink(dir / "outside/victim", dir / "dest/file");
  // Entries as a damaged or crafted archive may hold them.
  const std::string hostile[] = {"..", ".", "a/b", "C:evil", "tab\there", "x\\y", "/abs",
                                 std::string(256, 'n')};  // longer than a host name may be
  ASSERT_TRUE(p.CreateDir("\\link"));
  PutFile(p, "\\link\\victim", {1});
  PutFile(p, "\\file", {2});
  int n = 0;
  for (const std::string& name : hostile) {
    PutFile(p, "\\tmp" + std::to_string(n), {3});
    int32_t slot = p.Directory().ResolvePath("\\tmp" + std::to_string(n++));
    TKBXDirEntry e = p.Directory().ReadItem(slot);
    e.Name = name;
    p.Directory().WriteItem(slot, e);
  }
  p.ExportFiles("\\*.*", dir / "dest", faAnyFile, true, omReplace);
  EXPECT_EQ(ReadAll(dir / "outside/victim"), std::vector<uint8_t>({7, 7, 7}));
  EXPECT_EQ(fs::directory_iterator(dir / "outside") != fs::directory_iterator(), true);
  EXPECT_FALSE(fs::exists(dir / "outside/victim.tmp"));
  // The planted file link was replaced, not followed.
  EXPECT_FALSE(fs::is_symlink(dir / "dest/file"));
  EXPECT_EQ(ReadAll(dir / "dest/file"), std::vector<uint8_t>({2}));
  std::vector<std::string> reported;
  for (const auto& pr : p.ExportProblems()) reported.push_back(pr.ArchivePath);
  EXPECT_NE(std::find(reported.begin(), reported.end(), "\\link\\victim"), reported.end());
  EXPECT_NE(std::find(reported.begin(), reported.end(), "\\link"), reported.end());
  EXPECT_EQ(reported.size(), std::size(hostile) + 2);
  EXPECT_FALSE(fs::exists(dir / "evil"));
  EXPECT_FALSE(fs::exists(dir / "dest/a"));
}

TEST(MaintenanceTest, ExecuteFileUsesAPrivateFolder) {
  TempDir dir;
  std::string seen;
  {
    TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
    PutFile(p, "\\doc.txt", Pattern(100, 1));
    EXPECT_FALSE(p.ExecuteFile("\\missing", "", "", 1));
    p.OnExecute = [&](const std::string& host, const std::string&, const std::string& folder, int) {
      seen = host;
      struct stat st;
      EXPECT_EQ(::stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(::stat(host.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0111, 0u);
      EXPECT_EQ(ReadAll(host), Pattern(100, 1));
      return true;
    };
    EXPECT_TRUE(p.ExecuteFile("\\doc.txt", "", "", 1));
    EXPECT_TRUE(fs::exists(seen));
  }
  EXPECT_FALSE(fs::exists(seen));  // removed with the archive
}

}  // namespace
}  // namespace kv::archive

namespace kv::archive {
namespace {

// Levels folders named "d" and an empty file "e" in each. Deep: each folder
// in the one before, with slots running from the deepest (slot 0) up, so
// placing the first walks the whole chain; flat: all in the root. Every
// 1,000th folder of a deep tree also holds a file with data.
void MakeTree(TParcelon& p, int32_t Levels, bool Deep) {
  for (int32_t s = 0; s < Levels; ++s) {
    TKBXDirEntry e;
    e.Parent = Deep && s + 1 < Levels ? s + 1 : -1;
    e.Name = Deep ? "d" : "d" + std::to_string(s);
    e.Folder = true;
    e.Attributes = faDirectory;
    ASSERT_TRUE(p.Directory().AddItem(e));
  }
  for (int32_t s = 0; s < Levels; ++s) {
    TKBXDirEntry e;
    e.Parent = s;
    e.Name = "e";
    ASSERT_TRUE(p.Directory().AddItem(e));
  }
  for (int32_t s = 0; Deep && s < Levels; s += 1000) {
    ASSERT_TRUE(p.SetCurrentDir(p.Directory().GetFullPath(s)));
    PutFile(p, "f", Pattern(100, uint32_t(s)));
  }
  ASSERT_TRUE(p.SetCurrentDir("\\"));
}

// Runs Body on a thread with a small stack: a walk that recursed per folder
// level would overflow it.
void OnSmallStack(const std::function<void()>& Body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&Body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Compaction of a tree thousands of folders deep keeps every folder and file
// in its place and walks the tree without recursion, and it costs what a flat
// tree of as many entries costs: nothing in it takes time by the depth of
// each entry (its path, say), which would add the square of the depth.
TEST(MaintenanceTest, DeepTreeRebuildsLikeAFlatOne) {
  constexpr int32_t kLevels = 3000;
  TempDir dir;
  TParcelon deep(dir / "deep.kbx", kCreate, "", "", "", 0);
  TParcelon flat(dir / "flat.kbx", kCreate, "", "", "", 0);
  MakeTree(deep, kLevels, true);
  MakeTree(flat, kLevels, false);
  double seconds[2] = {1e9, 1e9};
  for (int run = 0; run < 2; ++run)
    for (int k = 0; k < 2; ++k) {
      TParcelon& p = k == 0 ? deep : flat;
      std::string log;
      bool ok = false;
      const auto start = std::chrono::steady_clock::now();
      OnSmallStack([&] { ok = p.RepairFile(log, false); });
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      seconds[k] = std::min(seconds[k], took.count());
      ASSERT_TRUE(ok) << log.substr(0, 500);
      EXPECT_EQ(log, "");
    }
  EXPECT_LT(seconds[0], 2 * seconds[1]) << seconds[0] << " s deep, " << seconds[1] << " s flat";
  // Every level is there, top down, each with its empty file; the files with data too.
  TDIRManager& d = deep.Directory();
  ASSERT_EQ(d.SlotCount(), 2 * kLevels + kLevels / 1000);
  std::string path;
  for (int32_t level = 1; level <= kLevels; ++level) {
    path += "\\d";
    if (level % 1000 == 0 || level == kLevels) {
      ASSERT_GE(d.ResolvePath(path + "\\e"), 0) << level;
    }
    const int32_t slot = kLevels - level;  // the old slot of this level's folder
    if (slot % 1000 == 0) {
      EXPECT_EQ(Get(deep, path + "\\f"), Pattern(100, uint32_t(slot))) << level;
    }
  }
}

}  // namespace
}  // namespace kv::archive
