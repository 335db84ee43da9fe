/*
 * Checks the internal files kept for a table: its metadata stream, its list of TablePFS pages and
 * its locks. Each test builds a Db, creates the file under test in that Db's Store and reads it
 * back, in places through a raw TZYRInternalDBFile on the same first page. That raw view shows
 * what is really stored and lets a test write contents that Load must refuse. The lock tests set
 * sessions against each other within one file object, across two objects and across two processes.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTablePFSMapFile.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;
using testing::TAddCipherDouble;

// Shared by the page managers and the lock files. Its RetryCount is also the attempt number at
// which LockTable starts to wait.
constexpr TZYRLockParams kLocks{3, 2};

// A shared database whose page 3 is taken, in clear or enciphered.
struct Db {
  // The file is created, given its directory, closed and then opened again, so the tests run on an
  // existing database and not on one still being created.
  explicit Db(bool Encrypted = false) : Encrypted(Encrypted) {
    Open(true);
    TZYRInternalDBFile dir(Store.get(), PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    Store->ApplyChanges(SystemSessionID);
    Store->CloseFile();
    Open(false);
  }
  void Open(bool Create) {
    // Replaces the manager of an earlier Open. The new one has no cipher, so the same one is set
    // again before the file is created or opened.
    Store = std::make_unique<TZYRDiskPageManager>(kLocks);
    if (Encrypted) Store->SetCipher(std::make_unique<TAddCipherDouble>(0x51));
    bool readOnly = false;
    if (Create)
      Store->CreateFile(Name, 512, 8);
    else
      Store->OpenFile(Name, readOnly, false, false);
  }
  bool Encrypted;
  // Must stay above Name, whose initializer calls Dir.File.
  ScratchDir Dir;
  std::string Name = Dir.File("tables.adb");
  std::unique_ptr<TZYRDiskPageManager> Store;
};

class TableFiles : public ::testing::TestWithParam<bool> {};
// Runs each TableFiles test twice, with false for a clear database and true for an enciphered one.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, TableFiles, ::testing::Bool());

TEST_P(TableFiles, MetadataMovesWholeStreams) {
  Db db(GetParam());
  TZYRTableMetadataFile meta(db.Store.get());
  const int32_t first = meta.CreateFile(SystemSessionID, 7);
  TZYRMemoryStream empty;
  // An empty stream is refused on writing, and a file without metadata is refused on reading, so
  // neither call passes off nothing as metadata.
  EXPECT_EQ(NativeErrorOf([&] { meta.WriteFromStream(SystemSessionID, first, empty); }), 10668);
  EXPECT_EQ(NativeErrorOf([&] { meta.ReadToStream(SystemSessionID, first, empty); }), 10667);
  // 2000 bytes do not fit one 512-byte page, and going down to 300 afterwards shows that no tail
  // of the longer stream comes back.
  for (int size : {1, 2000, 300}) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Size is part of the pattern, so bytes left from the stream before would differ: byte 0 is
    // 208 for size 2000 and 44 for size 300.
    for (int i = 0; i < size; ++i) bytes[size_t(i)] = uint8_t(i * 13 + size);
    TZYRMemoryStream in;
    in.Write(bytes.data(), size);
    meta.WriteFromStream(SystemSessionID, first, in);
    // Both calls leave the stream at position 0, which lets out.Read below begin at the first byte
    // without a seek.
    EXPECT_EQ(in.Position(), 0);
    db.Store->ApplyChanges(SystemSessionID);
    TZYRMemoryStream out;
    meta.ReadToStream(SystemSessionID, first, out);
    EXPECT_EQ(out.Position(), 0);
    ASSERT_EQ(out.Size(), size);
    std::vector<uint8_t> back(static_cast<size_t>(size));
    out.Read(back.data(), size);
    EXPECT_EQ(back, bytes);
  }
}

TEST(TablePFSMapFile, ItemsKeepTheirOrderAndEmptyStoresNothing) {
  Db db;
  // TablePFS pages that exist in the file.
  std::vector<int32_t> pages;
  // Load refuses items whose page is not in the file, so the list needs real pages to name.
  for (int i = 0; i < 30; ++i) {
    TZYRPage* p = db.Store->AddNewPage(SystemSessionID);
    pages.push_back(p->GetPageNo());
    db.Store->ReleasePage(p);
  }
  db.Store->ApplyChanges(SystemSessionID);
  TZYRTablePFSMapFile map(db.Store.get());
  const int32_t first = map.CreateFile(3);
  map.OpenFile(first, false);
  map.Load(SystemSessionID);
  EXPECT_EQ(map.GetCount(), 0);
  // These are not in ascending order, so a list that sorted its items would fail the comparison
  // after loading.
  for (int32_t no : {pages[25], pages[5], pages[15]}) map.AddPage(SystemSessionID, no);
  EXPECT_EQ(NativeErrorOf([&] { map.AddPage(SystemSessionID, pages[15]); }), 10480);
  map.Items[1].RowCount = 7;
  map.Items[2].RowCount = 5;
  map.TrackedPageCount = 1234;
  map.Save(SystemSessionID);
  // Taken before the file is emptied. RestoreState later brings the three items back into the
  // working copy without touching the stored file.
  auto state = map.SaveState();
  map.Items.clear();
  map.Load(SystemSessionID);
  EXPECT_EQ(map.TrackedPageCount, 1234);
  EXPECT_EQ(map.Items, (std::vector<TZYRTablePFSMapItem>{{pages[25], 0}, {pages[5], 7}, {pages[15], 5}}));
  EXPECT_EQ(map.GetRowCount(), 12);
  map.EmptyFile(SystemSessionID);
  EXPECT_EQ(map.GetRowCount(), 0);
  TZYRInternalDBFile raw(db.Store.get(), PageTypeIDTablePFSMap);
  raw.OpenFile(first, false);
  raw.ReadFile(SystemSessionID);
  // An empty map is stored as zero bytes, without even a tracked count, and Load takes that as no
  // items and a count of 0.
  EXPECT_EQ(raw.GetSize(), 0);
  map.Load(SystemSessionID);
  EXPECT_EQ(map.TrackedPageCount, 0);
  map.RestoreState(state.get());
  EXPECT_EQ(map.GetCount(), 3);
  TZYRTablePFSMapFile::FreeState(state);
  // Once freed, the state can no longer be restored, and the attempt raises an error.
  EXPECT_EQ(NativeErrorOf([&] { map.RestoreState(state.get()); }), 10840);

  // Stored sizes the engine never writes, and items naming no real page.
  struct Case {
    const char* Name;
    std::vector<int32_t> Words;
    int ExtraBytes;
  } cases[] = {
      {"tracked count only", {5}, 0},
      {"half an item", {5, pages[0]}, 0},
      {"one byte over", {5, pages[0], 0}, 1},
      {"item page beyond the file", {5, 1 << 30, 0}, 0},
      {"item page in the maps", {5, 1, 0}, 0},
      {"negative rows", {5, pages[0], -3}, 0},
      {"negative tracked count", {-1, pages[0], 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    raw.SetBufferSize(int32_t(c.Words.size() * 4) + c.ExtraBytes);
    // Clears the whole buffer first, so that an extra byte beyond the words has a known value.
    std::memset(raw.GetBuffer(), 0, size_t(raw.GetSize()));
    for (size_t i = 0; i < c.Words.size(); ++i) StoreLE32(raw.GetBuffer() + 4 * i, c.Words[i]);
    raw.WriteFile(SystemSessionID);
    EXPECT_EQ(NativeErrorOf([&] { map.Load(SystemSessionID); }), 10481);
    // The three items come from RestoreState above and must outlast every refused load.
    EXPECT_EQ(map.GetCount(), 3);  // the working copy is left as it was
  }
}

// Compatibility of table locks between two sessions: session 0 holds "IS"
// and then the held type (as the lock manager takes them), session 1 asks.
TEST(TableLocksFile, CompatibilityBetweenSessions) {
  Db db;
  TZYRTableLocksFile locks(db.Store.get(), kLocks);
  // Room for three sessions, so the valid session numbers are 0 to 2.
  locks.CreateFile(3, 9);
  locks.SetWaitLimits(10, 10);
  const int32_t types[] = {TableLockIS, TableLockS, TableLockIRW, TableLockRW, TableLockX};
  // The table is symmetric: which of the two types is held and which is asked makes no difference.
  // "IRW", for instance, goes with "IS" and "S" but not with a second "IRW".
  const bool compatible[5][5] = {
      {true, true, true, true, false},     // held "IS"
      {true, true, true, false, false},    // held "S"
      {true, true, false, false, false},   // held "IRW"
      {true, false, false, false, false},  // held "RW"
      {false, false, false, false, false}, // held "X"
  };
  for (int h = 0; h < 5; ++h) {
    for (int a = 0; a < 5; ++a) {
      SCOPED_TRACE(std::to_string(h) + " held, " + std::to_string(a) + " asked");
      // "X" is taken without "IS" before it, and a held "IS" is taken just once, since a session
      // cannot take the same type twice.
      if (types[h] != TableLockX) {
        ASSERT_TRUE(locks.LockTable(1, 0, TableLockIS));
      }
      if (types[h] != TableLockIS) {
        ASSERT_TRUE(locks.LockTable(1, 0, types[h]));
      }
      EXPECT_EQ(locks.LockTable(1, 1, types[a]), compatible[h][a]);
      // Session 1 has something to release only if its lock was granted. Every pair must end with
      // no locks left, or they would distort the next one.
      if (compatible[h][a]) {
        EXPECT_TRUE(locks.UnlockTable(1, types[a]));
      }
      if (types[h] != TableLockIS) {
        EXPECT_TRUE(locks.UnlockTable(0, types[h]));
      }
      if (types[h] != TableLockX) {
        EXPECT_TRUE(locks.UnlockTable(0, TableLockIS));
      }
    }
  }
  // A session cannot take a type it already holds; bad arguments hold nothing.
  EXPECT_TRUE(locks.LockTable(1, 2, TableLockS));
  EXPECT_FALSE(locks.LockTable(1, 2, TableLockS));
  // Sessions 3 and -1 lie just outside the range 0 to 2, and 4 in the last call is not a lock
  // type.
  EXPECT_EQ(NativeErrorOf([&] { locks.LockTable(1, 3, TableLockS); }), 10809);
  EXPECT_EQ(NativeErrorOf([&] { locks.LockTable(1, -1, TableLockS); }), 10809);
  EXPECT_EQ(NativeErrorOf([&] { locks.LockTable(1, 0, 4); }), 10753);
  // Session 2 still holds "S" from above, but it took no "IS" first, so nothing stands in the way.
  EXPECT_TRUE(locks.LockTable(1, 0, TableLockX));  // only "IS" bytes refuse it
}

TEST(TableLocksFile, RecordLocks) {
  Db db;
  TZYRTableLocksFile locks(db.Store.get(), kLocks);
  const int32_t first = locks.CreateFile(2, 9);
  // A second object on the same stored file, opened by its first page, has to see the locks taken
  // through the first. OpenFile returns the number of sessions given to CreateFile.
  TZYRTableLocksFile other(db.Store.get(), kLocks);
  EXPECT_EQ(other.OpenFile(first), 2);
  EXPECT_TRUE(locks.LockRecord(0, {7, 3}));
  EXPECT_FALSE(locks.LockRecord(0, {8, 1}));  // one record lock per session and table
  // Both numbers of the record must match for a conflict, so {7, 4} is free while {7, 3} is
  // locked.
  EXPECT_TRUE(other.IsRecordLocked(1, {7, 3}));
  EXPECT_FALSE(other.IsRecordLocked(1, {7, 4}));
  EXPECT_FALSE(other.IsRecordLocked(0, {7, 3}));  // its own lock is no conflict
  EXPECT_TRUE(locks.UnlockRecord(0, {7, 3}));
  EXPECT_FALSE(other.IsRecordLocked(1, {7, 3}));
  // The lock is already gone, so a second unlock reports false and raises no error.
  EXPECT_FALSE(locks.UnlockRecord(0, {7, 3}));
}

// On its last attempt LockTable waits for a conflicting lock of another
// process to go; earlier attempts give up at once.
TEST(TableLocksFile, LastAttemptWaitsForAnotherProcess) {
  Db db(true);
  TZYRTableLocksFile locks(db.Store.get(), kLocks);
  const int32_t first = locks.CreateFile(2, 9);
  // The child sends one byte through ready to say whether it got the lock. The parent never writes
  // to release; closing its end is the signal to let go.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = kv::test::StartChild([&] {
    ::close(ready[0]);
    ::close(release[1]);
    // Stays 0 if opening or locking throws, so the parent learns of the failure. The child has
    // closed its own write end of release, because otherwise its read would never see the end of
    // the pipe.
    char ok = 0;
    try {
      // The child opens the database through a manager of its own, with the same cipher, so the
      // lock belongs to a separate process.
      TZYRDiskPageManager store(kLocks);
      store.SetCipher(std::make_unique<TAddCipherDouble>(0x51));
      bool readOnly = false;
      store.OpenFile(db.Name, readOnly, false, false);
      TZYRTableLocksFile held(&store, kLocks);
      held.OpenFile(first);
      ok = held.LockTable(1, 0, TableLockS) ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      (void)!::read(release[0], &ok, 1);  // held until the parent lets go
    } catch (...) {
      (void)!::write(ready[1], &ok, 1);
    }
    return 0;  // the lock goes with the process
  });
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 0;
  // Waits until the child has tried for its lock. As the parent closed its copy of the write end,
  // a child that dies early ends this read instead of blocking it.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 1);
  // Long limits give the child time to exit while the last attempt below is waiting.
  locks.SetWaitLimits(2500, 5000);
  EXPECT_FALSE(locks.LockTable(1, 1, TableLockRW));
  ::close(release[1]);  // the child ends while the last attempt waits
  // This call blocks until the child's "S" is gone, so the release pipe has to be closed before it
  // and the child collected after it.
  EXPECT_TRUE(locks.LockTable(kLocks.RetryCount, 1, TableLockRW));
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace kv::engine
