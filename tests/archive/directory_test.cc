#include "archive/DIRManager.h"

#include <gtest/gtest.h>

#include "archive/KBXException.h"
#include "archive/Parcelon.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::TempDir;

struct Archive {
  TempDir dir;
  std::unique_ptr<TParcelon> p;
  explicit Archive(int32_t pageSize = 4096) {
    p = std::make_unique<TParcelon>(dir / "a.kbx", TParcelon::kModeCreate, false, "", "", "", 0,
                                    pageSize, 8, -1);
  }
  void Reopen(uint16_t mode = TParcelon::kModeReadWrite) {
    p.reset();
    p = std::make_unique<TParcelon>(dir / "a.kbx", mode, "", "", "", 0);
  }
  TDIRManager& d() { return p->Directory(); }
};

TEST(DirectoryTest, MaskMatching) {
  static const std::string kLongA(259, 'a');
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a", "a*", true},         {"abc", "a*", true},     {"X.TXT", "*.txt", true},
      {"x", "*x", true},         {"ax", "*x", true},      {"a", "a**", false},
      {"anything", "*.*", true}, {"ab", "a?", true},      {"a", "a?", false},
      {"Readme.md", "r*.MD", true}, {"b", "a*", false},   {"abx", "a*x", true},
      {kLongA.c_str(), "*a*a*a*a*a*a*a*a*b", false},  // must not try every split
      {kLongA.c_str(), "*a*a*a*a*a*a*a*a*a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KBXMatchesMask(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(DirectoryTest, SplitPath) {
  struct Case {
    const char* path;
    bool hasFolder;
    const char* folder;
    const char* name;
  } cases[] = {{"a", false, "", "a"},        {"\\a", true, "", "a"},
               {"x\\y\\z", true, "x\\y", "z"}, {"x/y/", true, "x", "y"},
               {"b\\", false, "", "b"}};
  for (const auto& c : cases) {
    bool has;
    std::string folder, name;
    SplitArchivePath(c.path, has, folder, name);
    EXPECT_EQ(has, c.hasFolder) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(DirectoryTest, ResolveCreateAndCurrentFolder) {
  Archive a;
  auto& d = a.d();
  ASSERT_TRUE(d.ForceDirectories("\\x\\y\\z"));
  ASSERT_TRUE(d.SetCurrentDir("\\x"));
  EXPECT_EQ(d.GetCurrentDir(), "\\x");
  int32_t s = d.CreateFileEntry("\\a", "", "", "");
  ASSERT_GE(s, 0);
  EXPECT_EQ(d.ReadItem(s).Parent, -1);  // \a lands in the root
  EXPECT_GE(d.CreateFileEntry("f", "", "", ""), 0);
  EXPECT_EQ(d.GetFullPath(d.ResolvePath("f")), "\\x\\f");
  EXPECT_EQ(d.ResolvePath("/a"), s);
  EXPECT_EQ(d.ResolvePath("y/z"), d.ResolvePath("\\X\\Y\\Z"));
  EXPECT_EQ(d.ResolvePath("..\\a"), s);
  EXPECT_EQ(d.ResolvePath("\\"), -1);
  EXPECT_EQ(d.ResolvePath("\\..\\a"), s);  // .. at the root stays there
  EXPECT_EQ(d.ResolvePath("nowhere"), -2);
  EXPECT_EQ(d.ResolvePath("\\y"), -3);      // exists, but not in the root
  EXPECT_EQ(d.ResolvePath("y\\\\z"), -2);   // empty component
  EXPECT_EQ(d.ResolvePath(""), -2);
  EXPECT_FALSE(d.SetCurrentDir("f"));       // a file is no folder
  EXPECT_FALSE(d.CreateDir("\\a"));         // a file of that name is in the way
}

TEST(DirectoryTest, BadNamesAreRefused) {
  Archive a;
  auto& d = a.d();
  ASSERT_TRUE(d.CreateDir("\\a"));
  for (const char* name : {"", "\\", "/", "a\\..", "a\\.", "..", "\\a\\b\x01", "a\\\x1f", "nowhere\\b"})
    EXPECT_LT(d.CreateFileEntry(name, "", "", ""), 0) << name;
  EXPECT_FALSE(d.CreateDir("a\\.."));
  EXPECT_EQ(d.SlotCount(), 1);
}

TEST(DirectoryTest, LongNamesAreCutTo259) {
  Archive a;
  auto& d = a.d();
  std::string n259(259, 'n'), n300(300, 'm');
  int32_t s1 = d.CreateFileEntry(n259, "", "", "");
  int32_t s2 = d.CreateFileEntry(n300, "", "", "");
  EXPECT_EQ(d.ReadItem(s1).Name, n259);
  EXPECT_EQ(d.ReadItem(s2).Name, n300.substr(0, 259));
  EXPECT_EQ(d.ResolvePath(n300.substr(0, 259)), s2);
  EXPECT_EQ(d.ResolvePath(n300), s2);
  a.Reopen();
  EXPECT_EQ(a.d().ResolvePath(n259), s1);
}

// ForceDirectories makes each missing folder of a path once, from the folder
// before it; a file in the way fails (the last folder: false, one before it:
// an error) and never gets a folder of its name beside it.
TEST(DirectoryTest, ForceDirectoriesWalksThePathOnce) {
  Archive a;
  ASSERT_TRUE(a.p->ForceDirectories("\\x\\y"));
  const int32_t file = a.d().CreateFileEntry("\\x\\f", "", "", "");
  ASSERT_GE(file, 0);
  ASSERT_TRUE(a.p->SetCurrentDir("\\x"));
  struct Case {
    const char* path;
    bool made;
    const char* resolves;  // a folder the path then names, from the root
  } cases[] = {
      {"\\x\\y", true, "\\x\\y"},          // there already
      {"\\a\\\\b\\", true, "\\a\\b"},      // doubled and trailing separators
      {"rel\\deeper", true, "\\x\\rel\\deeper"},  // from the current folder
      {"y\\..\\z", true, "\\x\\z"},
      {"\\x\\f", false, nullptr},          // a file in the way
      {"\\", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.p->ForceDirectories(c.path), c.made) << c.path;
    if (c.resolves) EXPECT_TRUE(a.d().ReadItem(a.d().ResolvePath(c.resolves)).Folder) << c.path;
  }
  EXPECT_THROW(a.p->ForceDirectories("\\x\\f\\below"), EKBXException);
  EXPECT_EQ(a.d().ListFolder(a.d().ResolvePath("\\x"), "f", faAnyFile).size(), 1u);

  // Ten thousand levels in one call (it was quadratic in time and memory).
  std::string deep;
  for (int i = 0; i < 10'000; ++i) deep += "\\d";
  ASSERT_TRUE(a.p->ForceDirectories(deep));
  EXPECT_EQ(a.d().GetFullPath(a.d().ResolvePath(deep)), deep);
  EXPECT_EQ(a.d().SlotCount(), 8 + 10'000);
}

TEST(DirectoryTest, DeletedSlotIsReused) {
  Archive a;
  for (int i = 0; i < 3; ++i) ASSERT_GE(a.p->FileCreate("f" + std::to_string(i)), 0);
  ASSERT_TRUE(a.p->DeleteFile("f1"));
  EXPECT_EQ(a.p->PageFile().Header().DirEntryCount, 3);
  EXPECT_EQ(a.p->FileCreate("g"), 1);
  EXPECT_EQ(a.p->PageFile().Header().DirEntryCount, 3);
}

TEST(DirectoryTest, RenameAndMove) {
  Archive a;
  auto& d = a.d();
  ASSERT_TRUE(d.ForceDirectories("\\p\\q"));
  int32_t f = d.CreateFileEntry("\\p\\doc", "", "", "");
  ASSERT_GE(d.CreateFileEntry("\\p\\other", "", "", ""), 0);
  EXPECT_TRUE(d.RenameItem("\\p\\doc", "\\p\\DOC"));  // a change of case only
  EXPECT_EQ(d.ReadItem(f).Name, "DOC");
  EXPECT_FALSE(d.RenameItem("\\p\\doc", "\\p\\other"));
  EXPECT_TRUE(d.RenameItem("\\p\\doc", "\\new\\folder\\d2"));  // target folders are made
  EXPECT_EQ(d.GetFullPath(f), "\\new\\folder\\d2");
  EXPECT_FALSE(d.RenameItem("\\p", "\\p\\q\\inner"));  // never into its own subtree
  EXPECT_FALSE(d.RenameItem("\\p", "\\p\\q"));
  EXPECT_TRUE(d.RenameItem("\\p", "\\new\\p2"));         // a folder moves with its subtree
  EXPECT_EQ(d.GetFullPath(d.ResolvePath("\\new\\p2\\q")), "\\new\\p2\\q");
  EXPECT_FALSE(d.RenameItem("\\new\\p2\\other", "\\new\\p2\\.."));
  // An open entry keeps its name.
  int32_t h = a.p->FileOpen("\\new\\p2\\other", TParcelon::kModeReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(d.RenameItem("\\new\\p2\\other", "\\x"));
  a.p->FileClose(h);
  EXPECT_TRUE(d.RenameItem("\\new\\p2\\other", "\\x"));
  a.Reopen();
  EXPECT_GE(a.d().ResolvePath("\\x"), 0);
  EXPECT_GE(a.d().ResolvePath("\\new\\folder\\d2"), 0);
}

TEST(DirectoryTest, SearchByAttributes) {
  Archive a;
  auto& d = a.d();
  ASSERT_TRUE(d.CreateDir("\\dir"));
  ASSERT_GE(d.CreateFileEntry("\\file.txt", "", "", ""), 0);
  ASSERT_GE(d.CreateFileEntry("\\hidden", "", "", ""), 0);
  a.p->FileSetAttr("\\hidden", faHidden);
  auto names = [&](const char* mask, int32_t attr) {
    std::vector<std::string> out;
    TKBXSearchRec r;
    for (int32_t rc = d.FindFirst(mask, attr, r); rc == 0; rc = d.FindNext(r)) out.push_back(r.Name);
    d.FindClose(r);
    return out;
  };
  EXPECT_EQ(names("\\*.*", 0), std::vector<std::string>({"file.txt"}));
  EXPECT_EQ(names("\\*.*", faDirectory), std::vector<std::string>({"dir", "file.txt"}));
  EXPECT_EQ(names("\\*.*", faAnyFile), std::vector<std::string>({"dir", "file.txt", "hidden"}));
  EXPECT_EQ(names("\\*.TXT", faAnyFile), std::vector<std::string>({"file.txt"}));
  TKBXSearchRec r;
  EXPECT_EQ(d.FindFirst("\\nowhere\\*.*", faAnyFile, r), -2);
  EXPECT_EQ(d.FindFirst("\\*.none", faAnyFile, r), -5);
  ASSERT_EQ(d.FindFirst("\\*.*", faAnyFile, r), 0);
  TKBXSearchRec copy = r;
  d.FindClose(r);
  EXPECT_EQ(d.FindNext(copy), -4);
}

TEST(DirectoryTest, RemoveDirNeedsEmptyFolder) {
  Archive a;
  auto& d = a.d();
  ASSERT_TRUE(d.ForceDirectories("\\a\\b"));
  EXPECT_FALSE(d.RemoveDir("\\a"));
  EXPECT_TRUE(d.RemoveDir("\\a\\b"));
  EXPECT_TRUE(d.RemoveDir("\\a"));
  EXPECT_FALSE(d.RemoveDir("\\"));
  EXPECT_FALSE(d.DirectoryExists("\\a"));
}

TEST(DirectoryTest, ManyEntriesSpanPagesAndReload) {
  Archive a(1024);  // one entry per page at the smallest sizes
  auto& d = a.d();
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(d.ForceDirectories("\\f" + std::to_string(i % 4)));
    ASSERT_GE(d.CreateFileEntry("\\f" + std::to_string(i % 4) + "\\n" + std::to_string(i), "", "", ""), 0);
  }
  a.Reopen();
  for (int i = 0; i < 40; ++i)
    EXPECT_GE(a.d().ResolvePath("\\F" + std::to_string(i % 4) + "\\N" + std::to_string(i)), 0) << i;
}

// A large directory takes its pages an extent at a time, so they lie in
// runs a load reads in one call each, even among files stored between its
// entries; the empty pages at the chain's end are the directory's own, to a
// load and to a salvage alike.
TEST(DirectoryTest, LargeDirectoryPagesComeInRuns) {
  Archive a;
  for (int i = 0; i < 300; ++i) {
    const int32_t h = a.p->FileOpen("f" + std::to_string(i), TParcelon::kModeCreate);
    ASSERT_GE(h, 0);
    const std::vector<uint8_t> data(100, uint8_t(i));
    ASSERT_EQ(a.p->FileWrite(h, data.data(), 100), 100);
    a.p->FileClose(h);
  }
  a.Reopen();
  const std::vector<int32_t> pages = a.d().Pages();
  ASSERT_GT(pages.size(), 40u);
  size_t adjacent = 0;
  for (size_t i = TDIRManager::kOwnExtentsFrom + 1; i < pages.size(); ++i) adjacent += pages[i] == pages[i - 1] + 1;
  EXPECT_GE(adjacent, (pages.size() - TDIRManager::kOwnExtentsFrom) * 3 / 4);
  for (int i = 0; i < 300; i += 37) EXPECT_GE(a.d().ResolvePath("f" + std::to_string(i)), 0) << i;
  EXPECT_EQ(a.d().SlotCount(), 300);
  const std::string file = a.dir / "a.kbx";
  a.p.reset();
  std::string log;
  ASSERT_TRUE(TParcelon::SalvageFile(file, "", log));
  EXPECT_EQ(log.find("Directory page"), std::string::npos) << log;
  TParcelon p(file, TParcelon::kModeReadOnly, "", "", "", 0);
  EXPECT_EQ(p.Directory().SlotCount(), 300);
}

TEST(DirectoryTest, LoopingParentChainIsReportedNotFollowed) {
  Archive a;
  auto& d = a.d();
  ASSERT_TRUE(d.ForceDirectories("\\a\\b"));
  int32_t sa = d.ResolvePath("\\a"), sb = d.ResolvePath("\\a\\b");
  TKBXDirEntry e = d.ReadItem(sa);
  e.Parent = sb;  // damage: a inside b inside a
  d.WriteItem(sa, e);
  EXPECT_THROW(d.GetFullPath(sb), EKBXException);
  EXPECT_FALSE(d.IsInSubtree(-1, sa));
  a.Reopen();
  EXPECT_THROW(a.d().GetFullPath(sa), EKBXException);
}

TEST(DirectoryTest, DamagedDirectoryCountsFailToOpen) {
  Archive a;
  ASSERT_TRUE(a.d().CreateDir("\\x"));
  a.p->PageFile().Header().DirEntryCount = 1000;  // more slots than its pages hold
  a.p->PageFile().SaveHeader();
  a.p.reset();
  EXPECT_THROW(TParcelon(a.dir / "a.kbx", TParcelon::kModeReadOnly, "", "", "", 0), EKBXException);
}

}  // namespace
}  // namespace kv::archive
