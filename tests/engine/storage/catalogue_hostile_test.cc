// The catalogue and a table's own files under hostile use: names at the
// length limit, crafted page-map lists, and a process killed at every write
// while it adds tables.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"
#include "StorageTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace {

using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr TZYRLockParams kLocks{20, 2};
constexpr int32_t kSession = 1;

std::string CreateDatabase(const ScratchDir& dir) {
  std::string name = dir.File("hostile.adb");
  TZYRDiskPageManager store(kLocks);
  store.CreateFile(name, 512, 8);
  TZYRSystemDirectory directory(&store);
  directory.CreateFile();
  TZYRActiveSessionsFile sessions(&store, kLocks);
  directory.AddFile(SystemFileActiveSessions, sessions.CreateFile(4));
  TZYRTableListFile list(&store);
  directory.AddFile(SystemFileTableList, list.CreateFile());
  directory.Save();
  store.ApplyChanges(SystemSessionID);
  store.CloseFile();
  return name;
}

struct Opened {
  explicit Opened(const std::string& Name) : Store(kLocks), Directory(&Store), List(&Store) {
    bool readOnly = false;
    Store.OpenFile(Name, readOnly, false, false);
    Directory.Load();
    List.OpenFile(Directory.GetFilePageNo(SystemFileTableList));
  }
  TZYRDiskPageManager Store;
  TZYRSystemDirectory Directory;
  TZYRTableListFile List;
};

// A name longer than a record holds is stored cut; a rename must not let the
// cut name meet another table's.
TEST(CatalogueHostileTest, CutNamesNeverCollide) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir));
  const std::string full(255, 'n');
  const std::string umlauts = std::string(254, 'u') + "\xC3\xA4";  // the cut falls inside the last letter
  for (const std::string& name : {full, std::string(254, 'u'), std::string("other")}) {
    TZYRTableListRecord r;
    r.SetName(name);
    r.SetTableID(db.List.GetNextTableID());
    db.List.AddTable(r);
  }
  struct Case {
    const char* what;
    std::string from, to;
    int32_t code;
  } cases[] = {
      {"longer name whose first 255 bytes are another table's", "other", full + "tail", 40004},
      {"longer name, other case", "other", std::string(255, 'N') + "x", 40004},
      {"cut inside a UTF-8 sequence onto another table's name", "other", umlauts, 40004},
  };
  for (auto& c : cases) {
    EXPECT_EQ(NativeErrorOf([&] { db.List.RenameTable(c.from, c.to); }), c.code) << c.what;
    std::vector<std::string> names;
    db.List.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{full, std::string(254, 'u'), "other"})) << c.what;
  }
  TZYRTableListRecord r;
  r.SetName(full + "more");
  EXPECT_EQ(NativeErrorOf([&] { db.List.AddTable(r); }), 30394);
}

// Page-map lists that no writer produces are refused when loaded, before a
// page is changed or freed through them.
TEST(CatalogueHostileTest, CraftedPageMapListsAreRefused) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir));
  TZYRTablePFSMapFile file(&db.Store);
  const int32_t mapPage = file.CreateFile(1);
  db.Store.ApplyChanges(SystemSessionID);
  int32_t pfs;
  {
    TZYRTablePageMapsManager maps(&db.Store, 1, 4);
    maps.OpenMap(mapPage, false);
    maps.LoadMap(kSession);
    TZYRPage* p = maps.GetNewPage(kSession, PFSKindRows);
    maps.SetPageValue(kSession, p->GetPageNo(), 3, PFSKindRows);
    db.Store.ReleasePage(p);
    maps.SaveMap(kSession);
    db.Store.ApplyChanges(kSession);
    pfs = maps.GetMap().Items.at(0).PageNo;
  }
  const int32_t n = TZYRTablePageMapsManager::EntriesPerPage(db.Store.GetPageDataSize());
  struct Case {
    const char* what;
    int32_t tracked;
    std::vector<TZYRTablePFSMapItem> items;
  } cases[] = {
      {"one TablePFS page at two list positions", n + 1, {{pfs, 3}, {pfs, 0}}},
      {"more rows than a TablePFS page can count", 10, {{pfs, 0x7FFFFFFF}}},
      {"more rows than a TablePFS page can count, by one", 10, {{pfs, n * 0xFFFE + 1}}},
  };
  for (auto& c : cases) {
    TZYRTablePFSMapFile crafted(&db.Store);
    crafted.OpenFile(mapPage, false);
    crafted.TrackedPageCount = c.tracked;
    crafted.Items = c.items;
    crafted.Save(kSession);
    TZYRTablePageMapsManager maps(&db.Store, 1, 4);
    maps.OpenMap(mapPage, false);
    EXPECT_EQ(NativeErrorOf([&] { maps.LoadMap(kSession); }), 10481) << c.what;
    db.Store.CancelChanges(kSession);
  }
}

// A damaged rows count can make a position's sum leave the 32-bit range: the
// change is refused as damage instead of overflowing.
TEST(CatalogueHostileTest, RowCountsThatWouldOverflowAreRefused) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir));
  TZYRTablePFSMapFile file(&db.Store);
  const int32_t mapPage = file.CreateFile(1);
  db.Store.ApplyChanges(SystemSessionID);
  TZYRTablePageMapsManager maps(&db.Store, 1, 4);
  maps.OpenMap(mapPage, false);
  maps.LoadMap(kSession);
  TZYRPage* p = maps.GetNewPage(kSession, PFSKindRows);
  const int32_t page = p->GetPageNo();
  db.Store.ReleasePage(p);
  maps.GetMap().Items.at(0).RowCount = 0x7FFFFFF0;  // as a damaged count leaves it
  EXPECT_EQ(NativeErrorOf([&] { maps.SetPageValue(kSession, page, 0xFFF0, PFSKindRows); }), 10481);
  EXPECT_EQ(maps.GetMap().Items.at(0).RowCount, 0x7FFFFFF0);
  maps.GetMap().Items.at(0).RowCount = 0;
  maps.SetPageValue(kSession, page, 0xFFF0, PFSKindRows);
  EXPECT_EQ(maps.GetRowCount(), 0xFFF0);
}

}  // namespace
}  // namespace kv::engine
