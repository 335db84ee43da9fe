// Salvage of archives that will not open: a flipped byte in each kind of
// metadata page (the header, the free-space maps, a directory page, a page
// map), damaged part and file headers, and directories wiped or cut off,
// then everything that was not on the damaged pages comes back and the log
// says what was lost or found again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "tests/archive/CraftedArchive.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::GetFile;
using test::kCreate;
using test::kPartHeader;
using test::kRW;
using test::Message;
using test::Pattern;
using test::PutFile;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;
namespace fs = std::filesystem;

constexpr int kFiles = 20;

std::string PathOf(int i) { return (i % 2 ? "\\f" : "\\sub\\f") + std::to_string(i); }

// The file's content as the application reads it (compressed files decoded).
std::vector<uint8_t> Content(TParcelon& p, const std::string& name, const std::string& password = {}) {
  try {
    TKBXFileStream s(&p, name, 0, password);
    std::vector<uint8_t> out(size_t(s.Size()));
    if (s.Read(out.data(), int64_t(out.size())) != int64_t(out.size())) return {0xEE};
    return out;
  } catch (const EKBXException&) {
    return {0xEE};
  }
}

std::vector<uint8_t> RepeatedText(size_t n) {
  std::vector<uint8_t> v;
  const std::string words = "salvage recovers every intact page of the archive ";
  while (v.size() < n) v.insert(v.end(), words.begin(), words.end());
  v.resize(n);
  return v;
}

void Zero(std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::fill(bytes.begin() + long(from), bytes.begin() + long(std::min(to, bytes.size())), 0);
}

TEST(Salvage, FlippedByteInEachKindOfMetadataPage) {
  struct Case {
    const char* what;
    bool opens;  // the damaged archive still opens
    // The page to damage, from the intact archive, and the slots lost with it.
    std::function<int32_t(TParcelon&, std::set<int32_t>&)> page;
  } cases[] = {
      {"header", false, [](TParcelon&, std::set<int32_t>&) { return 0; }},
      {"PFS page", false, [](TParcelon&, std::set<int32_t>&) { return 1; }},
      {"GAM page", false, [](TParcelon&, std::set<int32_t>&) { return 2; }},
      {"SGAM page", false, [](TParcelon&, std::set<int32_t>&) { return 3; }},
      {"directory page", false,
       [](TParcelon& p, std::set<int32_t>& lost) {
         const int32_t per = p.Directory().EntriesPerPage();
         for (int32_t s = per; s < 2 * per; ++s) lost.insert(s);
         return p.Directory().Pages()[1];
       }},
      {"page map", true,
       [](TParcelon& p, std::set<int32_t>& lost) {
         const int32_t slot = p.Directory().ResolvePath(PathOf(5));
         lost.insert(slot);
         return p.Directory().ReadItem(slot).FirstMapPage;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    std::set<int32_t> lost;
    std::vector<int32_t> slotOf(kFiles), mapOf(kFiles);
    int32_t page = 0;
    {
      TParcelon p(archive, kCreate, "pw", "", "", 0);
      ASSERT_TRUE(p.CreateDir("\\sub"));
      for (int i = 0; i < kFiles; ++i) {
        PutFile(p, PathOf(i), Pattern(size_t(i) * 900 + 10, uint32_t(i)));
        slotOf[size_t(i)] = p.Directory().ResolvePath(PathOf(i));
        mapOf[size_t(i)] = p.Directory().ReadItem(slotOf[size_t(i)]).FirstMapPage;
      }
      page = c.page(p, lost);
    }
    auto bytes = ReadAll(archive);
    const size_t at = kPartHeader + size_t(page) * 4096 + (page == 0 ? 16 : 32 + 40);
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x10;
    WriteAll(archive, bytes);
    bool opens = true;
    try {
      TParcelon p(archive, kRW, "pw", "", "", 0);
    } catch (const EKBXException&) {
      opens = false;
    }
    EXPECT_EQ(opens, c.opens);

    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "pw", log)) << log;
    EXPECT_EQ(ReadAll(archive + "0"), bytes);  // the damaged archive is kept aside
    TParcelon p(archive, kRW, "pw", "", "", 0);
    for (int i = 0; i < kFiles; ++i) {
      const auto data = Pattern(size_t(i) * 900 + 10, uint32_t(i));
      const bool gone = lost.count(slotOf[size_t(i)]) != 0;
      EXPECT_EQ(GetFile(p, PathOf(i)), gone ? std::vector<uint8_t>{} : data) << PathOf(i) << "\n" << log;
      if (!gone) continue;
      // Its entry is lost: the file comes back from its page map (without the
      // zero bytes at its end, which the pages cannot tell from filling), unless
      // the map is what was damaged.
      const auto found = GetFile(p, "\\recovered\\file at page " + std::to_string(mapOf[size_t(i)]));
      auto trimmed = data;
      while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
      EXPECT_EQ(found, page == mapOf[size_t(i)] ? std::vector<uint8_t>{} : trimmed) << PathOf(i) << "\n" << log;
      if (page == mapOf[size_t(i)]) {
        EXPECT_NE(log.find(std::to_string((data.size() + 4063) / 4064) +
                           " data page(s) in use belong to no file found: their bytes are lost"),
                  std::string::npos)
            << log;
      }
    }
    if (!lost.empty()) {  // what was lost is named
      EXPECT_TRUE(log.find(" lost") != std::string::npos || log.find(" deleted") != std::string::npos) << log;
    }
    // The salvaged archive takes new files and opens again.
    PutFile(p, "\\new", Pattern(5000, 99));
    EXPECT_EQ(GetFile(p, "\\new"), Pattern(5000, 99));
  }
}

// Damaged part and file headers: the pages are found without them (the chain
// of part files, the page size), or the log says why nothing can be.
TEST(Salvage, DamagedPartAndFileHeaders) {
  constexpr size_t kFileHeaderEnd = kPartHeader + 256;
  struct Case {
    const char* what;
    const char* password;
    int32_t pageSize;
    int64_t partSize;
    std::function<void(std::vector<uint8_t>&)> damage;  // to the bytes of the first part file
    bool salvaged;
    const char* logSays;
    int part = 0;  // the part file damaged
  } cases[] = {
      {"part signature", "", 4096, -1, [](auto& b) { b[0] ^= 0xFF; }, true,
       "The part header of \"a.kbx\" is damaged: it is read as the last part"},
      {"part size below the minimum", "", 4096, -1, [](auto& b) { StoreLE64(b.data() + 8, 1); }, true,
       "part header of \"a.kbx\" is damaged"},
      {"part header zeroed", "", 4096, -1, [](auto& b) { Zero(b, 0, kPartHeader); }, true,
       "part header of \"a.kbx\" is damaged"},
      {"part and file headers zeroed", "", 4096, -1, [](auto& b) { Zero(b, 0, kFileHeaderEnd); }, true,
       "the page size 4096 and the extent size 8 are taken from the pages"},
      {"file header zeroed, 1024-byte pages", "", 1024, -1,
       [](auto& b) { Zero(b, kPartHeader, kFileHeaderEnd); }, true, "the page size 1024"},
      {"file header's page size changed", "", 2048, -1, [](auto& b) { b[kPartHeader + 17] ^= 0x20; }, true,
       "the page size 2048"},
      {"part header of a multi-part archive", "", 4096, 30000, [](auto& b) { Zero(b, 0, kPartHeader); }, true,
       "the chain goes on at \"a.kbx1\""},
      {"header of a later part", "", 4096, 30000, [](auto& b) { Zero(b, 0, kPartHeader); }, true,
       "The part header of \"a.kbx2\" is damaged: the chain goes on at \"a.kbx3\"", 2},
      {"sealed: part header zeroed", "pw", 4096, -1, [](auto& b) { Zero(b, 0, kPartHeader); }, true,
       "part header of \"a.kbx\" is damaged"},
      {"sealed: file header's page size changed", "pw", 4096, -1, [](auto& b) { b[kPartHeader + 17] ^= 0x40; },
       true, "the page size 4096"},
      {"sealed: file header zeroed", "pw", 4096, -1, [](auto& b) { Zero(b, kPartHeader, kFileHeaderEnd); }, false,
       "password block was lost with the header: without it no directory entry and no stored file can be "
       "unsealed, so nothing can be recovered"},
      {"sealed: password block damaged", "pw", 4096, -1, [](auto& b) { b[kPartHeader + 60] ^= 0x01; }, false,
       "The password does not open the archive's password block (or the block was damaged with the header"},
      {"nothing but zeros", "", 4096, -1, [](auto& b) { Zero(b, 0, b.size()); }, false,
       "No page of the archive can be found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    {
      TParcelon p(archive, kCreate, false, c.password, "", "", 0, c.pageSize, kDefaultExtentPageCount,
                  c.partSize);
      ASSERT_TRUE(p.CreateDir("\\sub"));
      for (int i = 0; i < kFiles; ++i) PutFile(p, PathOf(i), Pattern(size_t(i) * 900 + 10, uint32_t(i)));
      if (c.partSize > 0) {
        ASSERT_GT(p.PageFile().File().PartCount(), 3);
      }
    }
    const std::string damaged = c.part == 0 ? archive : archive + std::to_string(c.part);
    auto bytes = ReadAll(damaged);
    c.damage(bytes);
    WriteAll(damaged, bytes);
    EXPECT_NE(Message([&] { TParcelon p(archive, kRW, c.password, "", "", 0); }), "");
    if (c.part != 0) bytes = ReadAll(archive);

    std::string log;
    EXPECT_EQ(TParcelon::SalvageFile(archive, c.password, log), c.salvaged) << log;
    EXPECT_NE(log.find(c.logSays), std::string::npos) << log;
    if (!c.salvaged) {  // nothing was touched
      EXPECT_EQ(ReadAll(archive), bytes);
      EXPECT_FALSE(fs::exists(archive + "_new"));
      continue;
    }
    EXPECT_EQ(ReadAll(archive + "0"), bytes);
    TParcelon p(archive, kRW, c.password, "", "", 0);
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(GetFile(p, PathOf(i)), Pattern(size_t(i) * 900 + 10, uint32_t(i))) << PathOf(i) << "\n" << log;
    EXPECT_EQ(log.find(" lost"), std::string::npos) << log;
    EXPECT_EQ(log.find("recovered"), std::string::npos) << log;
    if (c.partSize > 0) {
      // The damaged chain is kept whole beside it, and a salvage of that finds the same files.
      EXPECT_FALSE(fs::exists(archive + "1"));
      EXPECT_NE(log.find("Its part \"" + archive + "1\" is kept as \"" + archive + "01\""), std::string::npos)
          << log;
      std::string again;
      ASSERT_TRUE(TParcelon::SalvageFile(archive + "0", c.password, again)) << again;
      TParcelon q(archive + "0", kRW, c.password, "", "", 0);
      for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(GetFile(q, PathOf(i)), Pattern(size_t(i) * 900 + 10, uint32_t(i))) << PathOf(i) << "\n" << again;
    }
  }
}

// An archive cut short (a lost last part, a copy that stopped): what the
// remaining pages hold comes back, and each file whose pages are gone is named.
TEST(Salvage, ArchiveCutShort) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  {
    TParcelon p(archive, kCreate, "", "", "", 0);
    ASSERT_TRUE(p.CreateDir("\\sub"));
    for (int i = 0; i < kFiles; ++i) PutFile(p, PathOf(i), Pattern(size_t(i) * 900 + 10, uint32_t(i)));
  }
  auto bytes = ReadAll(archive);
  const size_t pages = (bytes.size() - kPartHeader) / 4096;
  bytes.resize(kPartHeader + pages * 3 / 4 * 4096 + 100);
  WriteAll(archive, bytes);

  std::string log;
  ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
  EXPECT_NE(log.find("The archive holds " + std::to_string(pages * 3 / 4) + " of its " + std::to_string(pages) +
                     " pages: the others are lost."),
            std::string::npos)
      << log;
  TParcelon p(archive, kRW, "", "", "", 0);
  int kept = 0;
  for (int i = 0; i < kFiles; ++i) {
    const auto got = GetFile(p, PathOf(i));
    const auto full = Pattern(size_t(i) * 900 + 10, uint32_t(i));
    if (got == full) {
      ++kept;
    } else if (!got.empty()) {
      EXPECT_TRUE(got.size() < full.size() && std::equal(got.begin(), got.end(), full.begin())) << PathOf(i);
      EXPECT_NE(log.find("File \"" + PathOf(i) + "\" kept cut short"), std::string::npos) << PathOf(i) << "\n" << log;
    } else {
      EXPECT_NE(log.find("File \"" + PathOf(i) + "\" deleted: its size or page map is damaged."), std::string::npos)
          << PathOf(i) << "\n" << log;
    }
  }
  EXPECT_GT(kept, kFiles / 2);
  EXPECT_LT(kept, kFiles);
}

// A file the cut goes through has one account in the log, true about it: its
// surviving head kept under its own name and said to be cut short (never a
// deleted file and an unnamed recovered one besides).
TEST(Salvage, AFileCutShortIsKeptAsItsHeadAndSaidOnce) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  const auto small = Pattern(5000, 1), big = Pattern(300'000, 2);
  int32_t bigMap = 0;
  {
    TParcelon p(archive, kCreate, "", "", "", 0);
    PutFile(p, "\\small", small);
    PutFile(p, "\\big", big);
    bigMap = p.Directory().ReadItem(p.Directory().ResolvePath("\\big")).FirstMapPage;
  }
  auto bytes = ReadAll(archive);
  const size_t end = kPartHeader + size_t(bigMap + 1) * 4096 + big.size() / 2;
  ASSERT_LT(end, bytes.size());
  bytes.resize(end);
  WriteAll(archive, bytes);

  std::string log;
  ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
  size_t mentions = 0;
  for (size_t at = log.find("big"); at != std::string::npos; at = log.find("big", at + 1)) ++mentions;
  EXPECT_EQ(mentions, 1u) << log;
  EXPECT_NE(log.find("File \"\\big\" kept cut short: "), std::string::npos) << log;
  EXPECT_EQ(log.find("recovered from the page map"), std::string::npos) << log;
  TParcelon p(archive, kRW, "", "", "", 0);
  EXPECT_EQ(GetFile(p, "\\small"), small);
  const auto head = GetFile(p, "\\big");
  EXPECT_GT(head.size(), big.size() / 3);
  EXPECT_LT(head.size(), big.size() / 2 + 1);
  EXPECT_EQ(head.size() % 4064, 0u);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), big.begin()));
}

// One flipped byte in a part of the archive's password block that holds no
// key: the salvaged archive gets a block that holds together (around the same
// key, so every page still opens) and the log says what was damaged.
TEST(Salvage, ADamagedPasswordBlockIsWrittenAnewAndSaid) {
  constexpr size_t kBlock = kPartHeader + kHdrPasswordBlock;
  struct Case {
    const char* what;
    int offset;
    const char* question;
    const char* said;
  } cases[] = {
      {"password copy", kPbPasswordCopy + 5, "", "the password copy area"},
      {"password copy check", kPbPasswordCopyCRC + 1, "", "the password copy check"},
      {"empty question area", kPbQuestion + 7, "", "the recovery question (lost)"},
      {"question", kPbQuestion + 7, "Name of the first cat?", "the recovery question (lost)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    {
      TParcelon p(archive, kCreate, "pw", c.question, *c.question ? "Tom" : "", 0);
      PutFile(p, "\\f", Pattern(9000, 1));
    }
    auto bytes = ReadAll(archive);
    std::vector<uint8_t> sound(bytes.begin() + long(kBlock), bytes.begin() + long(kBlock) + kPasswordBlockSize);
    if (c.offset >= kPbQuestion) std::fill(sound.begin() + kPbQuestion, sound.end(), 0);
    bytes[kBlock + size_t(c.offset)] ^= 0x20;
    WriteAll(archive, bytes);

    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "pw", log)) << log;
    EXPECT_NE(log.find(std::string("The archive's password block is damaged in ") + c.said), std::string::npos)
        << log;
    const auto salvaged = ReadAll(archive);
    EXPECT_EQ(std::vector<uint8_t>(salvaged.begin() + long(kBlock), salvaged.begin() + long(kBlock) + kPasswordBlockSize),
              sound);
    TParcelon p(archive, kRW, "pw", "", "", 0);
    EXPECT_EQ(GetFile(p, "\\f"), Pattern(9000, 1));
  }
}

// A recovered compressed file ends where its last block does; an empty one
// is its header alone and reads as empty.
TEST(Salvage, RecoveredCompressedFilesEndWithTheirLastBlock) {
  TempDir dir;
  const std::string archive = dir / "a.kbx";
  std::vector<int32_t> dirPages;
  int32_t emptyMap = 0, packedMap = 0;
  const auto text = RepeatedText(30000);
  {
    TParcelon p(archive, kCreate, "", "", "", 0);
    { TKBXFileStream s(&p, "\\empty", kCreate, "", "", "", zlibNormal); }
    {
      TKBXFileStream s(&p, "\\packed", kCreate, "", "", "", zlibNormal);
      s.Write(text.data(), int64_t(text.size()));
    }
    emptyMap = p.Directory().ReadItem(p.Directory().ResolvePath("\\empty")).FirstMapPage;
    packedMap = p.Directory().ReadItem(p.Directory().ResolvePath("\\packed")).FirstMapPage;
    ASSERT_GE(emptyMap, 1);
    dirPages = p.Directory().Pages();
  }
  auto bytes = ReadAll(archive);
  for (int32_t page : dirPages) Zero(bytes, kPartHeader + size_t(page) * 4096, kPartHeader + size_t(page + 1) * 4096);
  WriteAll(archive, bytes);

  std::string log;
  ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
  TParcelon p(archive, kRW, "", "", "", 0);
  const std::string empty = "\\recovered\\file at page " + std::to_string(emptyMap);
  EXPECT_EQ(Content(p, empty), std::vector<uint8_t>()) << log;
  EXPECT_EQ(GetFile(p, empty).size(), size_t(kCompressedHeaderSize)) << log;
  EXPECT_EQ(Content(p, "\\recovered\\file at page " + std::to_string(packedMap)), text) << log;
}

// Files whose entries are lost while their page maps survive come back in
// \recovered: named and sized by an entry on a directory page cut off from the
// chain where there is one, otherwise under a name made from the first map
// page, with the size the pages tell (the zero bytes that fill a last page are
// dropped; a compressed file keeps whole pages and knows its own end). A
// deleted file stays deleted; a file sealed with a password of its own cannot
// come back without its entry, and the log says so.
TEST(Salvage, FilesOfLostEntriesComeBackFromTheirPageMaps) {
  constexpr int32_t kPage = 2048;  // 3 entries a directory page, 504 pages a map page
  struct File {
    std::string path;
    std::vector<uint8_t> data;
    std::string password = {};
    int32_t firstMap = 0;
  };
  auto withEnd = [](std::vector<uint8_t> v, uint8_t last) {
    v.back() = last;
    return v;
  };
  std::vector<uint8_t> zerosAtEnd = Pattern(3000, 2);
  zerosAtEnd.resize(3100, 0);
  // Slot order: \sub, \plain, \zeros-at-end fill the first directory page;
  // \gone takes slot 3 and leaves it to \big when deleted.
  std::vector<File> files = {
      {"\\plain", withEnd(Pattern(5000, 1), 0x5A)},
      {"\\zeros-at-end", zerosAtEnd},
      {"\\big", withEnd(Pattern(505 * (kPage - 32) + 7, 3), 0x33)},
      {"\\packed", RepeatedText(60000)},
      {"\\own", withEnd(Pattern(4000, 5), 0x44), "own"},
      {"\\sub\\inner", withEnd(Pattern(2500, 4), 0x11)},
  };
  struct Damage {
    const char* what;
    bool wipeAll;  // every directory page zeroed, else the chain cut after its first page
  } damages[] = {{"directory wiped", true}, {"directory chain cut", false}};
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    std::vector<int32_t> dirPages;
    {
      TParcelon p(archive, kCreate, false, "", "", "", 0, kPage, kDefaultExtentPageCount, -1);
      ASSERT_TRUE(p.CreateDir("\\sub"));
      PutFile(p, files[0].path, files[0].data);
      PutFile(p, files[1].path, files[1].data);
      PutFile(p, "\\gone", Pattern(9000, 9));
      ASSERT_TRUE(p.DeleteFile("\\gone"));
      for (auto& f : files) {
        if (f.path == "\\packed") {
          TKBXFileStream s(&p, f.path, kCreate, "", "", "", zlibNormal);
          s.Write(f.data.data(), int64_t(f.data.size()));
        } else if (f.path != files[0].path && f.path != files[1].path) {
          PutFile(p, f.path, f.data, f.password);
        }
        f.firstMap = p.Directory().ReadItem(p.Directory().ResolvePath(f.path)).FirstMapPage;
      }
      ASSERT_EQ(p.Directory().ResolvePath("\\big"), 3);
      dirPages = p.Directory().Pages();
      ASSERT_EQ(dirPages.size(), 3u);
    }
    auto bytes = ReadAll(archive);
    for (size_t i = 0; i < dirPages.size(); ++i) {
      const size_t at = kPartHeader + size_t(dirPages[i]) * kPage;
      if (d.wipeAll) {
        Zero(bytes, at, at + kPage);
      } else if (i == 0) {
        StoreLE32(bytes.data() + at, uint32_t(-1));  // its next field: no checksum covers it
      }
    }
    WriteAll(archive, bytes);

    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, "", log)) << log;
    TParcelon p(archive, kRW, "", "", "", 0);
    // Where each file is now, and what comes back.
    std::map<std::string, std::vector<uint8_t>> expected;
    for (const auto& f : files) {
      const bool inFirstPage = f.path == "\\plain" || f.path == "\\zeros-at-end";
      const std::string name = f.path.substr(f.path.rfind('\\') + 1);
      if (!d.wipeAll && inFirstPage) {
        expected[f.path] = f.data;
      } else if (!d.wipeAll) {
        expected["\\recovered\\" + name] = f.data;
        EXPECT_NE(log.find("File \"\\recovered\\" + name + "\" recovered from the page map at page " +
                           std::to_string(f.firstMap) + ", which no directory entry names"),
                  std::string::npos)
            << log;
      } else if (f.password.empty()) {
        const std::string made = "\\recovered\\file at page " + std::to_string(f.firstMap);
        expected[made] = f.path == "\\zeros-at-end" ? Pattern(3000, 2) : f.data;
        EXPECT_NE(log.find("File \"" + made + "\" recovered from the page map at page " +
                           std::to_string(f.firstMap)),
                  std::string::npos)
            << log;
      } else {
        EXPECT_NE(log.find("page map at page " + std::to_string(f.firstMap) +
                           " are sealed with a password of the file's own, lost with its entry"),
                  std::string::npos)
            << log;
      }
    }
    for (const auto& [path, data] : expected) {
      const std::string password = path.find("own") != std::string::npos ? "own" : "";
      EXPECT_EQ(Content(p, path, password), data) << path << "\n" << log;
    }
    // Nothing else: the deleted file is not among them, and the folder holds only these.
    const int32_t recovered = p.Directory().ResolvePath("\\recovered");
    ASSERT_GE(recovered, 0) << log;
    size_t inRecovered = 0;
    for (const auto& [path, data] : expected) inRecovered += path.rfind("\\recovered\\", 0) == 0;
    EXPECT_EQ(p.Directory().ListFolder(recovered, "*.*", faAnyFile).size(), inRecovered) << log;
    EXPECT_EQ(log.find("9000 bytes"), std::string::npos) << log;
    EXPECT_EQ(p.DirectoryExists("\\sub"), !d.wipeAll);
  }
}

}  // namespace
}  // namespace kv::archive

