// The catalogue and a table's own files under hostile use: names at the
// length limit, crafted page-map lists, and a process killed at every write
// while it adds tables.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRLockByteGuard.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace catalogue_hostile_test {
namespace {

using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;

// Used for the page managers here and for most sessions and locks files. The racing tests pass a
// much larger first value for connecting a session and for the table-list lock; for table locks
// they keep these values and retry when LockTable returns false.
constexpr TZYRLockParams kLocks{20, 2};
constexpr int32_t kSession = 1;

// Leaves a closed file with a directory, a sessions file and an empty table list, so a test can
// open it or copy its bytes. AddFile needs a start page, so the sessions file and the list are
// created before their entries.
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
  // Save follows both AddFile calls so that the stored directory names both files, and one
  // ApplyChanges then commits everything together.
  directory.Save();
  store.ApplyChanges(SystemSessionID);
  store.CloseFile();
  return name;
}

// Opens the database for writing and finds the table list through the directory, which must be
// loaded before it can give a page number.
struct Opened {
  explicit Opened(const std::string& Name) : Store(kLocks), Directory(&Store), List(&Store) {
    bool readOnly = false;
    Store.OpenFile(Name, readOnly, false, false);
    Directory.Load();
    List.OpenFile(Directory.GetFilePageNo(SystemFileTableList));
  }
  // Declared first because the other two members take a pointer to it: it is built before them and
  // destroyed after them.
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
  // 254 letters and a two-byte letter make 256 bytes. A cut at 255 would split the last letter, so
  // the letter is dropped whole and 254 times 'u' remains, which is the second table's name.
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
  // A refused rename must leave no trace, so after each case the names are compared in full and in
  // order, "other" included.
  for (auto& c : cases) {
    EXPECT_EQ(NativeErrorOf([&] { db.List.RenameTable(c.from, c.to); }), c.code) << c.what;
    std::vector<std::string> names;
    db.List.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{full, std::string(254, 'u'), "other"})) << c.what;
  }
  TZYRTableListRecord r;
  // SetName has already cut this to 255 times 'n' before AddTable sees it, so the add meets the
  // first table's name as a plain duplicate.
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
    // The crafted lists point at this real TablePFS page, so the page itself is sound and only the
    // list that names it can be the reason for a refusal.
    pfs = maps.GetMap().Items.at(0).PageNo;
  }
  // The number of page entries one TablePFS page holds; the cases are built around it so that they
  // follow the page size.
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
    // Saved but not committed: the manager below works in the same session and so loads the
    // crafted list.
    crafted.Save(kSession);
    TZYRTablePageMapsManager maps(&db.Store, 1, 4);
    maps.OpenMap(mapPage, false);
    EXPECT_EQ(NativeErrorOf([&] { maps.LoadMap(kSession); }), 10481) << c.what;
    // Drops the crafted list, so the next case starts again from the map committed above.
    db.Store.CancelChanges(kSession);
  }
}

// A damaged rows count can make a position's sum leave 0 .. INT32_MAX: the
// change is refused as damage instead of overflowing or going negative.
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
  // Changed in memory through the reference GetMap returns. It leaves room for 15 more rows below
  // INT32_MAX, while the next call would add 0xFFF0 = 65520.
  maps.GetMap().Items.at(0).RowCount = 0x7FFFFFF0;  // as a damaged count leaves it
  EXPECT_EQ(NativeErrorOf([&] { maps.SetPageValue(kSession, page, 0xFFF0, PFSKindRows); }), 10481);
  // The refusal must come before the sum is stored, so the count still reads as it was set.
  EXPECT_EQ(maps.GetMap().Items.at(0).RowCount, 0x7FFFFFF0);
  // With a sound count the same call succeeds. The new page counted 0 rows, so the total becomes
  // exactly 0xFFF0.
  maps.GetMap().Items.at(0).RowCount = 0;
  maps.SetPageValue(kSession, page, 0xFFF0, PFSKindRows);
  EXPECT_EQ(maps.GetRowCount(), 0xFFF0);
  // Going from 65520 to 1 takes 65519 away, and 3 - 65519 is below zero. The page's own value must
  // survive the refusal too, so it is read back afterwards.
  maps.GetMap().Items.at(0).RowCount = 3;  // fewer than the page's value
  EXPECT_EQ(NativeErrorOf([&] { maps.SetPageValue(kSession, page, 1, PFSKindRows); }), 10481);
  EXPECT_EQ(maps.GetPageValue(kSession, page), 0xFFF0);
}


std::vector<uint8_t> ReadAll(const std::string& Name) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(Name.c_str(), "rb");
  // The character is kept as an int because a 0xFF byte held in a char could compare equal to EOF
  // and end the read early.
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

// Mode "wb" empties the file first, so a database that grew in an earlier round returns to exactly
// these bytes.
void WriteAll(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  FILE* f = std::fopen(Name.c_str(), "wb");
  std::fwrite(Bytes.data(), 1, Bytes.size(), f);
  std::fclose(f);
}

// A database with the catalogue and two tables whose files hold content:
// metadata, rows pages in the page maps, a locks file.
struct Image {
  std::string name;
  // Taken once the stores that wrote the file are gone. The flip test changes copies of it and
  // leaves this one as it is.
  std::vector<uint8_t> bytes;
  int32_t pages = 0;
};

// Adds the tables one commit each.
void AddTables(const std::string& Name, const std::vector<std::string>& Tables, bool Sync = true) {
  Opened db(Name);
  // Set before the first change so that it covers the commits of all the tables.
  db.Store.SetSyncCommits(Sync);
  for (const std::string& table : Tables) {
    TZYRTableListRecord r;
    r.SetName(table);
    r.SetTableID(db.List.GetNextTableID());
    TZYRTableMetadataFile meta(&db.Store);
    // The four files are created before AddTable because their start pages are stored in the
    // record. Nothing is committed until the end of the round, so a table's list entry and its
    // files appear together or not at all.
    r.SetMetadataPage(meta.CreateFile(SystemSessionID, r.GetTableID()));
    TZYRTableMostUpdatedFile most(&db.Store);
    r.SetMostUpdatedPage(most.CreateFile(SystemSessionID, r.GetTableID()));
    TZYRTablePFSMapFile pfs(&db.Store);
    r.SetPFSMapPage(pfs.CreateFile(r.GetTableID()));
    TZYRTableLocksFile locks(&db.Store, kLocks);
    r.SetTableLocksPage(locks.CreateFile(4, r.GetTableID()));
    db.List.AddTable(r);
    TZYRMemoryStream stream;
    // The kill test expects to read back exactly 700 bytes, so change both places together.
    std::vector<uint8_t> bytes(700, 0x5A);
    stream.Write(bytes.data(), int64_t(bytes.size()));
    meta.WriteFromStream(SystemSessionID, r.GetMetadataPage(), stream);
    TZYRTablePageMapsManager maps(&db.Store, r.GetTableID(), 4);
    maps.OpenMap(r.GetPFSMapPage(), false);
    maps.LoadMap(SystemSessionID);
    // The three pages get 2, 3 and 4 rows. The kill test checks their sum, 9.
    for (int i = 0; i < 3; ++i) {
      TZYRPage* p = maps.GetNewPage(SystemSessionID, PFSKindRows);
      maps.SetPageValue(SystemSessionID, p->GetPageNo(), uint16_t(i + 2), PFSKindRows);
      db.Store.ReleasePage(p);
    }
    // The page list is kept in memory until SaveMap writes it; a commit without this call would
    // leave the stored map without the new pages.
    maps.SaveMap(SystemSessionID);
    db.Store.ApplyChanges(SystemSessionID);
  }
  db.Store.CloseFile();
}

Image MakeImage(const ScratchDir& dir) {
  Image image;
  image.name = CreateDatabase(dir);
  AddTables(image.name, {"Notes", "Tasks"});
  {
    // The inner scope destroys this store before the file is read back below.
    TZYRDiskPageManager store(kLocks);
    bool readOnly = true;
    store.OpenFile(image.name, readOnly, false, false);
    image.pages = store.GetPageCount();
  }
  image.bytes = ReadAll(image.name);
  return image;
}

// Everything the catalogue offers, reading and changing, over a database
// that may be damaged. Each step may end in an engine error; nothing else.
// Strict: engine errors count as failures too.
void Exercise(const std::string& Name, const std::function<void(const char*)>& Fail, bool Strict = false) {
  // Runs one part on its own, so an error ends that part and the later ones still run. Engine
  // errors are caught first and stay quiet unless Strict is set; other standard exceptions are
  // reported through Fail.
  auto step = [&](const char* What, const std::function<void()>& Body) {
    try {
      Body();
    } catch (const EZYRException& e) {
      if (Strict) Fail((std::string(What) + ": " + e.what()).c_str());
    } catch (const std::exception& e) {
      Fail((std::string(What) + ": " + e.what()).c_str());
    }
  };
  TZYRDiskPageManager store(kLocks);
  bool readOnly = false;
  bool opened = false;
  step("open", [&] {
    store.OpenFile(Name, readOnly, false, false);
    opened = true;
  });
  if (!opened) return;
  // These are built outside the steps so that they outlive a failed one. If the directory cannot
  // be loaded, the later steps still run and must fail with an engine error of their own.
  TZYRSystemDirectory directory(&store);
  TZYRActiveSessionsFile sessions(&store, kLocks);
  TZYRTableListFile list(&store);
  step("directory", [&] { directory.Load(); });
  step("sessions", [&] {
    sessions.OpenFile(directory.GetFilePageNo(SystemFileActiveSessions));
    const int32_t s = sessions.ConnectSession();
    sessions.DisconnectSession(s);
  });
  // Filled by the last statement of the list step. If opening or loading the list throws, it stays
  // empty and the loop over the tables is skipped.
  std::vector<TZYRTableListRecord> records;
  step("list", [&] {
    list.OpenFile(directory.GetFilePageNo(SystemFileTableList));
    list.Load();
    records = list.GetRecords();
  });
  for (const TZYRTableListRecord& r : records) {
    step("metadata", [&] {
      TZYRTableMetadataFile meta(&store);
      TZYRMemoryStream stream;
      meta.ReadToStream(SystemSessionID, r.GetMetadataPage(), stream);
      // The metadata was written with 700 bytes, so writing 300 back makes the file shorter. The
      // most-updated step does the reverse and grows an empty file to 900 bytes.
      stream.SetSize(300);
      meta.WriteFromStream(SystemSessionID, r.GetMetadataPage(), stream);
    });
    step("most updated", [&] {
      TZYRTableMostUpdatedFile most(&store);
      most.OpenFile(r.GetMostUpdatedPage(), false);
      most.ReadFile(SystemSessionID);
      most.SetBufferSize(900);
      most.WriteFile(SystemSessionID);
    });
    step("page maps", [&] {
      TZYRTablePageMapsManager maps(&store, r.GetTableID(), 4);
      maps.OpenMap(r.GetPFSMapPage(), false);
      maps.LoadMap(SystemSessionID);
      // Stops walks that a damaged map could turn into a circle. Both loops share it: the forward
      // walk ends after at most 999 pages, and because the second limit is 2000, the backward walk
      // still has at least 999 steps left.
      int guard = 0;
      for (int32_t p = maps.GetFirstRowsPage(SystemSessionID); p != -1 && ++guard < 1000;
           p = maps.GetNextRowsPage(SystemSessionID, p))
        maps.GetRowsBeforePage(SystemSessionID, p);
      for (int32_t p = maps.GetLastRowsPage(SystemSessionID); p != -1 && ++guard < 2000;
           p = maps.GetPriorRowsPage(SystemSessionID, p)) {
        uint8_t kind;
        uint16_t value;
        maps.GetPageInfo(SystemSessionID, p, kind, value);
      }
      int32_t page;
      uint16_t ordinal, room;
      maps.FindPhysicalRow(SystemSessionID, 4, page, ordinal);
      // GetPageWithRoom hands back a held page, which must be released before the map's pages are
      // freed below.
      store.ReleasePage(maps.GetPageWithRoom(SystemSessionID, PFSKindRows, 3, room));
      maps.SaveMap(SystemSessionID);
      // Comes last because it gives back the pages that the calls above work on.
      maps.FreeAllPages(SystemSessionID);
    });
    step("locks", [&] {
      TZYRTableLocksFile locks(&store, kLocks);
      locks.SetWaitLimits(1, 1);
      locks.OpenFile(r.GetTableLocksPage());
      // The calls below use sessions 0 and 1, and a damaged file may give fewer slots than the 4
      // it was created with.
      if (locks.GetSessionCount() < 2) return;
      locks.LockTable(0, 0, TableLockIS);
      locks.LockTable(0, 0, TableLockRW);
      locks.LockRecord(1, {7, 1});
      locks.IsRecordLocked(0, {7, 1});
      locks.UnlockRecord(1, {7, 1});
      locks.UnlockTable(0, TableLockRW);
      locks.UnlockTable(0, TableLockIS);
    });
  }
  step("list changes", [&] {
    // Runs after the table steps, which use the records read earlier. "Notes" and "Tasks" are the
    // names MakeImage stored; if one is damaged, the call throws and the rest of this step is
    // skipped.
    TZYRTableListRecord r;
    r.SetName("Added");
    r.SetTableID(list.GetNextTableID());
    list.AddTable(r);
    list.RenameTable("Notes", "Renamed");
    list.DeleteTable("Tasks");
  });
  // Nothing above calls ApplyChanges, so this drops the pending changes before the file is closed,
  // even after failed steps.
  step("cancel", [&] { store.CancelChanges(SystemSessionID); });
  step("close", [&] { store.CloseFile(); });
}

// Bytes of the catalogue pages changed one at a time: a fixed sample of 250
// changes (KV_CATALOGUE_FLIP_ALL=1 tries every byte with two patterns).
TEST(CatalogueHostileTest, FlippedBytesEndInEngineErrors) {
  ScratchDir dir;
  const Image image = MakeImage(dir);
  // The directory starts on page 3, so flips begin there and leave the pages before it as they
  // were.
  int64_t pageOffset3;
  {
    TZYRDiskPageManager store(kLocks);
    bool readOnly = true;
    store.OpenFile(image.name, readOnly, false, false);
    pageOffset3 = store.PageOffset(3);
  }
  // The untouched database passes every step without an error.
  Exercise(image.name, [&](const char* What) { ADD_FAILURE() << "untouched: " << What; }, true);
  struct Flip {
    size_t offset;
    uint8_t pattern;
  };
  // Two patterns for each byte: 0xFF turns every bit and 0x01 just the lowest. A byte 0x05 becomes
  // 0xFA or 0x04, a wild value and a near miss.
  std::vector<Flip> flips;
  for (size_t offset = size_t(pageOffset3); offset < image.bytes.size(); ++offset)
    for (uint8_t pattern : {uint8_t(0xFF), uint8_t(0x01)}) flips.push_back({offset, pattern});
  if (!std::getenv("KV_CATALOGUE_FLIP_ALL")) {
    // The fixed seed gives the same sample on each run with the same library, so a reported offset
    // can be tried again.
    std::mt19937 rng(5);
    std::shuffle(flips.begin(), flips.end(), rng);
    // The minimum matters: growing the list to 250 would add entries with a zero pattern, which
    // change nothing.
    flips.resize(std::min<size_t>(flips.size(), 250));
  }
  const std::string name = dir.File("flipped.adb");
  for (const Flip& flip : flips) {
    // A fresh copy, so one byte differs from the sound image and damage from earlier rounds does
    // not add up.
    std::vector<uint8_t> bytes = image.bytes;
    bytes[flip.offset] ^= flip.pattern;
    WriteAll(name, bytes);
    Exercise(name, [&](const char* What) {
      ADD_FAILURE() << "offset " << flip.offset << " ^" << int(flip.pattern) << " " << What;
    });
    if (HasFailure()) return;
  }
}


// A process killed at a write or size change while it adds tables (every
// third event; commits unsynced, which keeps them atomic against a kill and
// the test quick) leaves a catalogue that opens and reads whole: each table is there with
// all its files, or not there at all, and the earlier tables are intact.
TEST(CatalogueHostileTest, KilledWhileAddingTables) {
  ScratchDir dir;
  const std::vector<std::string> tables{"Notes", "Tasks"};
  const std::string name = CreateDatabase(dir);
  // The database before any table is added. Each round writes it back, so the events are counted
  // from the same start.
  const std::vector<uint8_t> empty = ReadAll(name);
  bool finished = false;
  // Tries events 1, 4, 7 and so on until the child gets through without reaching its event. The
  // limit of 2000 only keeps the loop from running on; the check at the end tells the two ways out
  // apart.
  for (int at = 1; !finished && at < 2000; at += 3) {
    WriteAll(name, empty);
    // The hook is armed inside the child, so the kill cannot hit the parent, which goes on to open
    // what was left behind.
    const int rc = InChild([&] {
      kv::test::ArmCrash(at);
      AddTables(name, tables, false);
      kv::test::DisarmCrash();
      return 0;
    });
    // Any other code means the child failed by itself rather than at the chosen event.
    ASSERT_TRUE(rc == 0 || rc == kv::test::kCrashedExitCode) << "event " << at << ": exit " << rc;
    finished = rc == 0;
    Opened db(name);
    std::vector<std::string> names;
    db.List.GetTableNames(names);
    // An ASSERT, because the next line steps this far into the tables list and must not pass its
    // end.
    ASSERT_LE(names.size(), tables.size());
    // Tables are committed one by one in order, so nothing, "Notes", or "Notes" and "Tasks" are
    // the valid results. "Tasks" alone would mean that an earlier commit was lost.
    EXPECT_EQ(names, std::vector<std::string>(tables.begin(), tables.begin() + long(names.size()))) << "event " << at;
    if (finished) {
      EXPECT_EQ(names.size(), tables.size());
    }
    // A listed table must have its content too: the 700 metadata bytes and the 9 rows AddTables
    // gave it.
    for (const std::string& table : names) {
      TZYRTableListRecord r;
      ASSERT_TRUE(db.List.FindTable(table, r));
      TZYRTableMetadataFile meta(&db.Store);
      TZYRMemoryStream stream;
      meta.ReadToStream(SystemSessionID, r.GetMetadataPage(), stream);
      EXPECT_EQ(stream.Size(), 700) << "event " << at << " " << table;
      TZYRTablePageMapsManager maps(&db.Store, r.GetTableID(), 4);
      maps.OpenMap(r.GetPFSMapPage(), false);
      maps.LoadMap(SystemSessionID);
      EXPECT_EQ(maps.GetRowCount(), 2 + 3 + 4) << "event " << at << " " << table;
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(finished);
}


// Processes racing for session slots and for the "RW" lock of one table:
// each gets a slot, and under "RW" a read-change-write of a shared counter
// never loses an update.
TEST(CatalogueHostileTest, ProcessesRacingForSlotsAndTableLocks) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  int32_t locksPage, sessionsPage;
  {
    Opened db(name);
    TZYRTableLocksFile locks(&db.Store, kLocks);
    locksPage = locks.CreateFile(4, 1);
    sessionsPage = db.Directory.GetFilePageNo(SystemFileActiveSessions);
    db.Store.CloseFile();
  }
  const std::string counter = dir.File("counter");
  // The counter file is one little-endian 32-bit number, starting at zero.
  WriteAll(counter, std::vector<uint8_t>(4, 0));
  constexpr int kProcesses = 4, kRounds = 25;
  // Children report their slots to the parent through the first pipe. Nothing is written to the
  // second: closing its write end is the signal to leave.
  int slots[2], allIn[2];
  ASSERT_EQ(::pipe(slots), 0);
  ASSERT_EQ(::pipe(allIn), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < kProcesses; ++c) {
    pid_t pid = kv::test::StartChild([&] {
      ::close(allIn[1]);
      // Stays 1 unless the child reaches the end of its work, so an exception shows up as a failed
      // exit code.
      int rc = 1;
      try {
        TZYRDiskPageManager store(kLocks);
        bool readOnly = false;
        store.OpenFile(name, readOnly, false, false);
        TZYRActiveSessionsFile sessions(&store, {2000, 1});
        sessions.OpenFile(sessionsPage);
        const int32_t s = sessions.ConnectSession();
        const uint8_t slot = uint8_t(s);
        (void)!::write(slots[1], &slot, 1);
        ::close(slots[1]);
        TZYRTableLocksFile locks(&store, kLocks);
        locks.OpenFile(locksPage);
        for (int round = 0; round < kRounds; ++round) {
          while (!locks.LockTable(0, s, TableLockIS)) ::usleep(100);
          while (!locks.LockTable(0, s, TableLockRW)) ::usleep(100);
          // The pause between reading and writing gives an unlocked rival time to read the same
          // value: both would read 7 and write 8, losing one update. The lock must cover the read
          // as well, because WriteAll empties the file before filling it.
          std::vector<uint8_t> bytes = ReadAll(counter);
          ::usleep(200);
          StoreLE32(bytes.data(), LoadLE32(bytes.data()) + 1);
          WriteAll(counter, bytes);
          // The locks are given back in the reverse of the order they were taken: "RW" first, then
          // "IS".
          locks.UnlockTable(s, TableLockRW);
          locks.UnlockTable(s, TableLockIS);
        }
        // This read blocks until all copies of the write end are closed, the parent's last. Until
        // then the slot stays taken, so an early finisher cannot pass its slot on to a late one.
        char all;
        (void)!::read(allIn[0], &all, 1);  // every process holds its slot at once
        sessions.DisconnectSession(s);
        rc = 0;
      } catch (...) {
      }
      return rc;
    });
    children.push_back(pid);
  }
  ::close(slots[1]);
  ::close(allIn[0]);
  // Every process has connected (or died) once all slots are in; then they may go.
  std::vector<uint8_t> seen;
  // The parent has closed its own write end, so once the children have closed theirs the read
  // returns 0. A child that dies early therefore ends the loop instead of hanging it.
  uint8_t slot;
  while (seen.size() < size_t(kProcesses) && ::read(slots[0], &slot, 1) == 1) seen.push_back(slot);
  ::close(allIn[1]);
  for (pid_t pid : children) {
    EXPECT_EQ(kv::test::WaitChild(pid), 0);
  }
  while (::read(slots[0], &slot, 1) == 1) seen.push_back(slot);
  ::close(slots[0]);
  EXPECT_EQ(seen.size(), size_t(kProcesses));
  // 4 processes with 25 rounds each must give exactly 100; a lost update would make it less.
  EXPECT_EQ(LoadLE32(ReadAll(counter).data()), uint32_t(kProcesses * kRounds));
}


// Processes adding tables at once, each change under the table-list lock:
// every process sees the others' commits, so no table is lost and no id is
// given twice.
TEST(CatalogueHostileTest, ProcessesAddingTablesAtOnce) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  constexpr int kProcesses = 3, kTables = 4;
  std::vector<pid_t> children;
  for (int c = 0; c < kProcesses; ++c) {
    pid_t pid = kv::test::StartChild([&] {
      int rc = 1;
      try {
        // Opened after the child starts, so each process has a store of its own and shares just
        // the file.
        Opened db(name);
        for (int t = 0; t < kTables; ++t) {
          // Held from reading the next id to the commit and released at the end of each round.
          // Without it, two processes could both see 4 as the next id and both use it.
          TZYRTableListLockGuard guard(db.Store, {5000, 1});
          // Leaves with a code of its own, so a lock that was not obtained can be told from an
          // exception, which gives 1.
          if (!guard.Held()) ::_exit(2);
          TZYRTableListRecord r;
          // The names run from T0_0 to T2_3 without repeats, so no add can be refused as a
          // duplicate.
          r.SetName("T" + std::to_string(c) + "_" + std::to_string(t));
          r.SetTableID(db.List.GetNextTableID());
          db.List.AddTable(r);
          db.Store.ApplyChanges(SystemSessionID);
        }
        rc = 0;
      } catch (...) {
      }
      return rc;
    });
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    EXPECT_EQ(kv::test::WaitChild(pid), 0);
  }
  Opened db(name);
  db.List.Load();
  // Sets drop repeats. 12 ids, 12 names and 12 records together show that nothing was lost and
  // nothing given twice.
  std::set<int32_t> ids;
  std::set<std::string> names;
  for (const TZYRTableListRecord& r : db.List.GetRecords()) {
    ids.insert(r.GetTableID());
    names.insert(r.GetName());
  }
  EXPECT_EQ(names.size(), size_t(kProcesses * kTables));
  EXPECT_EQ(ids.size(), size_t(kProcesses * kTables));
  EXPECT_EQ(db.List.GetRecords().size(), size_t(kProcesses * kTables));
}

}  // namespace
}  // namespace catalogue_hostile_test
}  // namespace kv::engine
