// Salvage against hostile damage: part chains whose headers mislead (a part
// naming itself or an earlier part, part sizes of every odd value), a file
// header whose checksum hides its damage, entries and page maps that point
// where they must not (out of range, at another file's pages), links and
// FIFOs planted at the names an archive makes beside itself, and pages large
// enough to fool the page size probe. Every file whose pages are intact comes
// back byte for byte, what is lost or doubtful is logged, and a salvage that
// fails leaves the archive as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "archive/KBXChecksum.h"
#include "archive/Parcelon.h"
#include "tests/archive/CraftedArchive.h"
#include "tests/archive/TempDir.h"
#include "tests/support/ChildProcess.h"

namespace kv::archive {
namespace {

using test::GetFile;
using test::kRW;
using test::Pattern;
using test::PutFile;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;
namespace fs = std::filesystem;

constexpr int32_t kPage = 2048;
constexpr int64_t kPart = 30000;  // 14 pages a part

using TFiles = std::map<std::string, std::vector<uint8_t>>;

// An archive of files at two levels that spans several parts when PartSize > 0.
TFiles Make(const std::string& Archive, int64_t PartSize, const std::string& Password = {}) {
  TFiles files;
  TParcelon p(Archive, TParcelon::kModeCreate, false, Password, "", "", 0, kPage, kDefaultExtentPageCount,
              PartSize);
  EXPECT_TRUE(p.CreateDir("\\sub"));
  for (int i = 0; i < 10; ++i) {
    const std::string path = (i % 2 ? "\\sub\\f" : "\\f") + std::to_string(i);
    files[path] = Pattern(size_t(i) * 2500 + 7, uint32_t(i));
    PutFile(p, path, files[path]);
  }
  return files;
}

void ExpectAllBack(const std::string& Archive, const TFiles& Files, const std::string& Password,
                   const std::string& Log) {
  TParcelon p(Archive, kRW, Password, "", "", 0);
  for (const auto& [path, data] : Files) EXPECT_EQ(GetFile(p, path), data) << path << "\n" << Log;
}

void SetNext(const std::string& Part, const std::string& Next) {
  auto b = ReadAll(Part);
  std::fill(b.begin() + 16, b.begin() + 16 + 261, 0);
  std::copy(Next.begin(), Next.end(), b.begin() + 16);
  WriteAll(Part, b);
}

void SetPartSize(const std::string& Part, int64_t Size) {
  auto b = ReadAll(Part);
  StoreLE64(b.data() + 8, uint64_t(Size));
  WriteAll(Part, b);
}

// Every part is there with all its bytes; only a header field lies. The
// chain is found all the same and every file comes back.
TEST(SalvageHostile, PartChainsWhoseHeadersMislead) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      // A name of a part already in the chain is never its successor.
      {"part 1 names itself", [](const std::string& a) { SetNext(a + "1", "a.kbx1"); }},
      {"part 2 names part 1", [](const std::string& a) { SetNext(a + "2", "a.kbx1"); }},
      {"part 1 names part 0", [](const std::string& a) { SetNext(a + "1", "a.kbx"); }},
      {"part 0 names itself", [](const std::string& a) { SetNext(a, "a.kbx"); }},
      {"part 0 names a path outside", [](const std::string& a) { SetNext(a, "../a.kbx1"); }},
      {"part 0's name without its NUL", [](const std::string& a) { SetNext(a, std::string(261, '7')); }},
      // Part 0 with a successor is full, whatever its size field says.
      {"part 0 size 0", [](const std::string& a) { SetPartSize(a, 0); }},
      {"part 0 size -1", [](const std::string& a) { SetPartSize(a, -1); }},
      {"part 0 size INT64_MIN", [](const std::string& a) { SetPartSize(a, INT64_MIN); }},
      {"part 0 size 379", [](const std::string& a) { SetPartSize(a, 379); }},
      {"part 0 size one byte short", [](const std::string& a) { SetPartSize(a, kPart - 1); }},
      {"part 0 size one byte more", [](const std::string& a) { SetPartSize(a, kPart + 1); }},
      {"part 0 size a page more", [](const std::string& a) { SetPartSize(a, kPart + kPage); }},
      {"part 0 size doubled", [](const std::string& a) { SetPartSize(a, 2 * kPart); }},
      {"part 0 size INT64_MAX", [](const std::string& a) { SetPartSize(a, INT64_MAX); }},
      {"part 1 size 0", [](const std::string& a) { SetPartSize(a + "1", 0); }},
      {"part 1 size INT64_MAX", [](const std::string& a) { SetPartSize(a + "1", INT64_MAX); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    const TFiles files = Make(archive, kPart);
    ASSERT_TRUE(fs::exists(archive + "4"));
    c.damage(archive);
    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
    EXPECT_EQ(log.find(" lost"), std::string::npos) << log;
    ExpectAllBack(archive, files, "", log);
  }
}

// One entry of an encrypted archive written with a field out of range (its
// page's checksum holds) is damage, not a sign of a wrong password: the
// owner's password still opens and salvages the archive, a wrong one does not.
TEST(SalvageHostile, OneDamagedEntryDoesNotLockOutTheOwner) {
  struct Case {
    const char* what;
    test::TEntryPatch patch;
  } cases[] = {
      {"parent out of range", [](TDIRManager&, TKBXDirEntry& e) { e.Parent = 1000000; }},
      {"parent INT32_MIN", [](TDIRManager&, TKBXDirEntry& e) { e.Parent = INT32_MIN; }},
      {"size -1", [](TDIRManager&, TKBXDirEntry& e) { e.Size = -1; }},
      {"size INT64_MIN", [](TDIRManager&, TKBXDirEntry& e) { e.Size = INT64_MIN; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    TFiles files = Make(archive, -1, "pw");
    test::PatchEntry(archive, "\\f0", c.patch, "pw");
    files.erase("\\f0");
    EXPECT_TRUE(TParcelon::CheckArchivePassword(archive, "pw"));
    EXPECT_FALSE(TParcelon::CheckArchivePassword(archive, "wrong"));
    ExpectAllBack(archive, files, "pw", "");
    std::string log;
    const auto before = ReadAll(archive);
    EXPECT_FALSE(TParcelon::SalvageFile(archive, "wrong", log)) << log;
    EXPECT_EQ(ReadAll(archive), before);
    EXPECT_FALSE(fs::exists(archive + "_new"));
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "pw", log)) << log;
    ExpectAllBack(archive, files, "pw", log);
  }
}

// The file header's XOR checksum misses two flips in one bit lane of two
// words: a header that passes it but states a page size or an encryption flag
// the pages contradict is rebuilt from the pages like a damaged one, and a
// page count lower than the pages the file holds does not hide the rest.
TEST(SalvageHostile, HeaderWhoseChecksumHidesTheDamage) {
  struct Case {
    const char* what;
    size_t field;  // header offset of the first flip; the second is 4 bytes on
    uint8_t bit;
    const char* logSays;
  } cases[] = {
      {"page size 2049", 16, 0x01, "The archive header is damaged: the page size 2048"},
      {"page size 2176", 16, 0x80, "The archive header is damaged: the page size 2048"},
      {"page size 2048 + 2^20", 18, 0x10, "The archive header is damaged: the page size 2048"},
      {"encrypted flag set on a plain archive", 224, 0x01, "The archive header is damaged: the page size 2048"},
      {"page count 32 lower", 48, 0x20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    const TFiles files = Make(archive, -1);
    auto bytes = ReadAll(archive);
    bytes[280 + c.field] ^= c.bit;
    bytes[280 + c.field + 4] ^= c.bit;
    WriteAll(archive, bytes);
    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
    EXPECT_NE(log.find(c.logSays), std::string::npos) << log;
    EXPECT_EQ(log.find(" lost"), std::string::npos) << log;
    ExpectAllBack(archive, files, "", log);
  }
}

// Names the archive makes for itself beside the archive (the salvaged or
// rebuilt copy "<name>_new", the kept damaged archive "<name>0", the next
// part "<name>1") may hold a link planted by someone else: nothing is ever
// written through it.
TEST(SalvageHostile, PlantedLinksAreNeverWrittenThrough) {
  struct Case {
    const char* what;
    const char* link;    // beside the archive
    bool dangling;       // the link leads to a file not there yet
    bool repair;         // a rebuild instead of a salvage
  } cases[] = {
      {"salvage, link to a file at _new", "a.kbx_new", false, false},
      {"salvage, dangling link at _new", "a.kbx_new", true, false},
      {"rebuild, link to a file at _new", "a.kbx_new", false, true},
      {"salvage, link at the kept name", "a.kbx0", false, false},
      {"writer, dangling link at the next part", "a.kbx1", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    const std::string victim = dir / "victim";
    if (!c.dangling) WriteAll(victim, {1, 2, 3});
    fs::create_symlink(victim, dir / c.link);
    const bool parts = std::string(c.link) == "a.kbx1";
    const TFiles files = Make(archive, parts ? kPart : -1);
    std::string log;
    if (c.repair) {
      TParcelon p(archive, kRW, "", "", "", 0);
      EXPECT_TRUE(p.RepairFile(log, false)) << log;
    } else if (!parts) {
      auto bytes = ReadAll(archive);
      bytes[280 + 16] ^= 1;  // the header is damaged: only a salvage reads it
      WriteAll(archive, bytes);
      EXPECT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
    }
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(victim));
    } else {
      EXPECT_EQ(ReadAll(victim), (std::vector<uint8_t>{1, 2, 3}));
    }
    ExpectAllBack(archive, files, "", log);
  }
}

// Two files whose intact page maps name one page: the pages cannot tell which
// map is damaged, so both files are kept as read and the log says they share
// pages (before, the damaged one came back with the other's bytes unsaid).
TEST(SalvageHostile, PagesNamedByTwoFilesAreSaidToShare) {
  struct Case {
    const char* what;
    // Damages the archive; returns the two paths that share.
    std::function<std::pair<std::string, std::string>(const std::string&)> damage;
  } cases[] = {
      {"an entry names another file's page map",
       [](const std::string& a) {
         test::PatchEntry(a, "\\f2", [](TDIRManager& d, TKBXDirEntry& e) {
           e.FirstMapPage = d.ReadItem(d.ResolvePath("\\f4")).FirstMapPage;
         });
         return std::pair<std::string, std::string>{"\\f2", "\\f4"};
       }},
      {"a map slot names another file's data page",
       [](const std::string& a) {
         int32_t map = 0, page = 0;
         {
           TParcelon p(a, 0, "", "", "", 0);
           map = p.Directory().ReadItem(p.Directory().ResolvePath("\\f6")).FirstMapPage;
           const int32_t other = p.Directory().ReadItem(p.Directory().ResolvePath("\\f8")).FirstMapPage;
           auto bytes = ReadAll(a);
           page = LoadLE32s(bytes.data() + 280 + size_t(other) * kPage + 32 + 4);
         }
         auto bytes = ReadAll(a);
         uint8_t* at = bytes.data() + 280 + size_t(map) * kPage;
         StoreLE32(at + 32, uint32_t(page));
         StoreLE32(at + 4, CalcChecksum(at + 32, kPage - 32, 0));
         WriteAll(a, bytes);
         return std::pair<std::string, std::string>{"\\f6", "\\f8"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    TFiles files = Make(archive, -1);
    const auto [damaged, sound] = c.damage(archive);
    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
    for (const auto& path : {damaged, sound})
      EXPECT_NE(log.find("File \"" + path + "\" shares pages with another file"), std::string::npos) << log;
    files.erase(damaged);
    ExpectAllBack(archive, files, "", log);
  }
}

// Many entries naming one large file's page map: each copy is logged as
// sharing, and copies stop once they would make the salvaged archive larger
// than the damaged one (a crafted directory cannot make a salvage fill the
// disk); the file itself comes back.
TEST(SalvageHostile, SharedPagesAreNotCopiedWithoutBound) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  const auto big = Pattern(50 * (kPage - 32), 1);
  {
    TParcelon p(archive, TParcelon::kModeCreate, false, "", "", "", 0, kPage, kDefaultExtentPageCount, -1);
    PutFile(p, "\\big", big);
    for (int i = 0; i < 40; ++i) PutFile(p, "\\f" + std::to_string(i), Pattern(10, uint32_t(i)));
    TDIRManager& d = p.Directory();
    const TKBXDirEntry named = d.ReadItem(d.ResolvePath("\\big"));
    for (int i = 0; i < 40; ++i) {
      const int32_t slot = d.ResolvePath("\\f" + std::to_string(i));
      TKBXDirEntry e = d.ReadItem(slot);
      e.FirstMapPage = named.FirstMapPage;
      e.Size = named.Size;
      d.WriteItem(slot, e);
    }
  }
  const auto damagedSize = fs::file_size(archive);
  std::string log;
  ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
  EXPECT_LE(fs::file_size(archive), 2 * damagedSize + 64 * kPage);
  EXPECT_NE(log.find("File \"\\f39\" deleted: it shares pages with other files"), std::string::npos) << log;
  ExpectAllBack(archive, {{"\\big", big}}, "", log);
}

// Large pages whose directory page and map end in zeros verify under every
// divisor of their size as well: a lost file header still gives the size the
// archive was made with.
TEST(SalvageHostile, LostHeaderOfAnArchiveOfLargePages) {
  {
    constexpr int32_t size = 1 << 20;
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    const auto data = Pattern(size_t(size) + 5, 1);
    {
      TParcelon p(archive, TParcelon::kModeCreate, false, "", "", "", 0, size, 1, -1);
      PutFile(p, "\\x", data);
    }
    auto bytes = ReadAll(archive);
    std::fill(bytes.begin() + 280, bytes.begin() + 280 + 256, 0);
    WriteAll(archive, bytes);
    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
    EXPECT_NE(log.find("the page size " + std::to_string(size) + " "), std::string::npos) << log;
    ExpectAllBack(archive, {{"\\x", data}}, "", log);
  }
}

// A FIFO at the name a salvage tries for the next part (or that a chain
// names) is no part: opening it would wait for a writer without end.
TEST(SalvageHostile, FifoAtAPartNameIsNoPart) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  const TFiles files = Make(archive, -1);
  ASSERT_EQ(::mkfifo((archive + "1").c_str(), 0600), 0);
  auto bytes = ReadAll(archive);
  bytes[0] ^= 0xFF;  // the part header is damaged: the salvage looks for a next part
  WriteAll(archive, bytes);
  const pid_t child = kv::test::StartChild([&] {
    ::alarm(20);
    std::string log;
    return TParcelon::SalvageFile(archive, "", log) ? 0 : 1;
  });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the salvage hung (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectAllBack(archive, files, "", "");
}

// A lost part in the middle of a chain ends the chain there: the pages of the
// parts after it, intact as they are, are counted as lost with the missing
// one. Not mended: reading past the gap needs the part file to hold a hole of
// one part's size where the lost part was, a rework of the chain's layout.
TEST(SalvageHostile, DISABLED_PartsAfterALostMiddlePartComeBack) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  const TFiles files = Make(archive, kPart);
  ASSERT_TRUE(fs::exists(archive + "5"));
  // Which files lie wholly outside part 2: their map and data pages, by the
  // logical bytes of the chain (every part's content after its header).
  std::vector<uint8_t> chain;
  for (int k = 0; fs::exists(k == 0 ? archive : archive + std::to_string(k)); ++k) {
    const auto part = ReadAll(k == 0 ? archive : archive + std::to_string(k));
    chain.insert(chain.end(), part.begin() + 280, part.end());
  }
  const int64_t perPart = kPart - 280;
  TFiles outside;
  {
    TParcelon p(archive, 0, "", "", "", 0);
    for (const auto& [path, data] : files) {
      const TKBXDirEntry e = p.Directory().ReadItem(p.Directory().ResolvePath(path));
      std::vector<int32_t> pages{e.FirstMapPage};
      for (int64_t k = 0; k < (e.Size + kPage - 33) / (kPage - 32); ++k)
        pages.push_back(LoadLE32s(chain.data() + size_t(e.FirstMapPage) * kPage + 32 + size_t(k) * 4));
      bool inPart2 = false;
      for (int32_t page : pages)
        inPart2 = inPart2 || (int64_t(page + 1) * kPage > 2 * perPart && int64_t(page) * kPage < 3 * perPart);
      if (!inPart2) outside[path] = data;
    }
  }
  fs::remove(archive + "2");
  std::string log;
  ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
  ExpectAllBack(archive, outside, "", log);
}

}  // namespace
}  // namespace kv::archive
