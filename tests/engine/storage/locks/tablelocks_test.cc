// Table and record locks of a disk database: the lock manager of each
// process over the table-locks files, checked between sessions of one
// process, between page stores of one process (separate file descriptions
// lock like separate processes), and between real processes, killed ones
// included.
#include <signal.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/locks/ZYRTableLocksManager.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr TZYRLockParams kLocks{3, 5};
constexpr int32_t kMaxSessions = 4;
const char* const kTables[] = {"Orders", "Items"};

// A shared database with its catalogue and two tables whose table-locks
// files have room for kMaxSessions sessions.
std::string CreateDatabase(const ScratchDir& Dir) {
  std::string name = Dir.File("locks.adb");
  testing::CreateDatabaseFile(name, kLocks, 512, 8, kMaxSessions);
  testing::AddTablesToFile(name, kLocks, {kTables[0], kTables[1]});
  return name;
}

// One process's view of the database: page store, catalogue and lock
// manager, whose table-locks files give up their short waits quickly.
struct Opened {
  explicit Opened(const std::string& Name, bool Exclusive = false)
      : Store(kLocks), Directory(&Store), Sessions(&Store, kLocks), List(&Store) {
    bool readOnly = false;
    Store.OpenFile(Name, readOnly, Exclusive, false);
    Directory.Load();
    Sessions.OpenFile(Directory.GetFilePageNo(SystemFileActiveSessions));
    List.OpenFile(Directory.GetFilePageNo(SystemFileTableList));
    Locks = std::make_unique<TZYRTableLocksManager>(Name, Store.IsExclusive(), [this] {
      ++FilesMade;
      auto file = std::make_unique<TZYRTableLocksFile>(&Store, kLocks);
      file->SetWaitLimits(20, 20);
      return file;
    });
  }
  TZYRTableListRecord Record(const std::string& Table) {
    TZYRTableListRecord r;
    EXPECT_TRUE(List.FindTable(Table, r)) << Table;
    return r;
  }
  bool Lock(const std::string& Table, int32_t Session, TZYRTableLockMode Mode,
            TZYRTableLockCounters* Counters = nullptr) {
    return Locks->LockTable(1, Record(Table), Table, Session, Mode, Counters);
  }
  bool Unlock(const std::string& Table, int32_t Session, TZYRTableLockMode Mode) {
    return Locks->UnlockTable(Table, Session, Mode, nullptr, false);
  }

  TZYRDiskPageManager Store;
  TZYRSystemDirectory Directory;
  TZYRActiveSessionsFile Sessions;
  TZYRTableListFile List;
  std::unique_ptr<TZYRTableLocksManager> Locks;
  int FilesMade = 0;
};

// Another process with its own Opened database, run by commands over a
// pipe. Each command answers a number: 1 or 0 for yes or no, a session id,
// or minus the native code of the engine error it raised.
class Peer {
 public:
  enum Op : int32_t { LockTable, UnlockAll, LockRecord, UnlockRecord, IsRecordLocked, Connect, LockPageByte,
                      IsPageByteLocked, IsRegionLocked, Release };

  explicit Peer(const std::string& Name)
      : FServer(5, [Name]() -> kv::test::ChildServer::Handler {
          auto db = std::make_shared<Opened>(Name);
          return [db](const int32_t* c) {
            try {
              return Run(*db, c);
            } catch (const EZYRException& e) {
              return -e.NativeError();
            }
          };
        }) {}
  // Table is an index into kTables; A and B carry the session and mode, or
  // a record's page and item, or a byte's offset and count.
  int32_t Do(Op Operation, int32_t Table = 0, int32_t Session = 0, int32_t A = 0, int32_t B = 0) {
    const int32_t answer = FServer.Ask({Operation, Table, Session, A, B});
    if (answer == -1) ADD_FAILURE() << "peer process is gone";
    return answer;
  }
  void Kill() { FServer.Kill(); }

 private:
  static int32_t Run(Opened& db, const int32_t* c) {
    const std::string table = kTables[c[1]];
    const TZYRRecordID record{c[3], uint16_t(c[4])};
    switch (c[0]) {
      case LockTable: return db.Lock(table, c[2], TZYRTableLockMode(c[3]));
      case UnlockAll: return db.Locks->UnlockTableLocks(table, c[2], nullptr);
      case LockRecord: return db.Locks->LockRecord(table, c[2], record);
      case UnlockRecord: return db.Locks->UnlockRecord(table, c[2], record);
      case IsRecordLocked: return db.Locks->IsRecordLocked(table, c[2], record);
      case Connect: return db.Sessions.ConnectSession();
      case LockPageByte: return db.Store.LockPageByte(c[3], uint16_t(c[4]));
      case IsPageByteLocked: return db.Store.IsPageByteLocked(c[3], uint16_t(c[4]));
      case IsRegionLocked: return db.Store.GetDatabaseFile().IsRegionLocked(c[4], c[3]);
      case Release: db.Locks->ReleaseSessionLocks(c[2]); return 1;
    }
    return -1;
  }

  kv::test::ChildServer FServer;
};

const TZYRTableLockMode kModes[] = {TableLockIS, TableLockS, TableLockIRW, TableLockRW, TableLockX};
// compatible[held][asked], in the order of kModes.
const bool kCompatible[5][5] = {
    {true, true, true, true, false},      // "IS" held
    {true, true, true, false, false},     // "S"
    {true, true, false, false, false},    // "IRW"
    {true, false, false, false, false},   // "RW"
    {false, false, false, false, false},  // "X"
};

// Takes a held mode the way tables do: "IS" first, except for "X".
void Hold(Opened& db, int32_t Session, TZYRTableLockMode Mode) {
  if (Mode != TableLockX) {
    ASSERT_TRUE(db.Lock(kTables[0], Session, TableLockIS));
  }
  if (Mode != TableLockIS) {
    ASSERT_TRUE(db.Lock(kTables[0], Session, Mode));
  }
}

// The compatibility table, between two sessions of one process (the
// manager's own rules) and between two processes (the table-locks file).
TEST(TableLocks, CompatibilityInOneProcessAndAcrossProcesses) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Opened db(name);
  Peer peer(name);
  for (int h = 0; h < 5; ++h) {
    Hold(db, 0, kModes[h]);
    for (int a = 0; a < 5; ++a) {
      SCOPED_TRACE("held " + std::to_string(kModes[h]) + ", asked " + std::to_string(kModes[a]));
      EXPECT_EQ(db.Lock(kTables[0], 1, kModes[a]), kCompatible[h][a]);
      if (kCompatible[h][a]) {
        EXPECT_TRUE(db.Locks->UnlockTableLocks(kTables[0], 1, nullptr));
      }
      EXPECT_EQ(peer.Do(Peer::LockTable, 0, 1, kModes[a]), int32_t(kCompatible[h][a]));
      EXPECT_EQ(peer.Do(Peer::UnlockAll, 0, 1), 1);
    }
    EXPECT_TRUE(db.Locks->UnlockTableLocks(kTables[0], 0, nullptr));
    EXPECT_EQ(db.Locks->GetItemCount(), 0);
  }
  // A refused session leaves nothing behind, and the other table is apart.
  Hold(db, 0, TableLockX);
  EXPECT_TRUE(db.Lock(kTables[1], 1, TableLockX));
  EXPECT_EQ(db.Locks->GetItemCount(), 2);
  db.Locks->ReleaseSessionLocks(0);
  db.Locks->ReleaseSessionLocks(1);
  EXPECT_NO_THROW(db.Locks->CheckAllLocksRemoved());
}

// Three processes: "IS" and "S" held by two of them refuse "X" and "RW" to
// the third; when the holder of "S" is killed its lock goes with it.
TEST(TableLocks, ThreeProcessesAndAKilledHolder) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Peer holder(name);
  Peer asker(name);
  Opened db(name);
  ASSERT_TRUE(db.Lock(kTables[0], 0, TableLockIS));
  EXPECT_EQ(holder.Do(Peer::LockTable, 0, 1, TableLockIS), 1);
  EXPECT_EQ(holder.Do(Peer::LockTable, 0, 1, TableLockS), 1);
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockX), 0);
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockIS), 1);
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockRW), 0);
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockIRW), 1);
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockS), 1);
  EXPECT_EQ(asker.Do(Peer::UnlockAll, 0, 2), 1);
  holder.Kill();
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockIS), 1);
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockRW), 1);
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockX), 0);  // this process's "IS"
  EXPECT_EQ(asker.Do(Peer::UnlockAll, 0, 2), 1);
  EXPECT_TRUE(db.Locks->UnlockTableLocks(kTables[0], 0, nullptr));
  EXPECT_EQ(asker.Do(Peer::LockTable, 0, 2, TableLockX), 1);
  // While another process holds "X", every lock of this one is refused.
  EXPECT_FALSE(db.Lock(kTables[0], 0, TableLockIS));
  EXPECT_EQ(db.Locks->GetItemCount(), 0);
  EXPECT_EQ(asker.Do(Peer::UnlockAll, 0, 2), 1);
  EXPECT_TRUE(db.Lock(kTables[0], 0, TableLockIS));
  EXPECT_TRUE(db.Locks->UnlockTableLocks(kTables[0], 0, nullptr));
}

// Record locks across three processes: one record per session and table,
// seen by every other session; released by an unlock, by releasing the
// session, or by the death of its process.
TEST(TableLocks, RecordLocksAcrossProcesses) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Peer first(name);
  Peer second(name);
  Opened db(name);
  ASSERT_TRUE(db.Lock(kTables[0], 0, TableLockIS));
  ASSERT_TRUE(db.Locks->LockRecord(kTables[0], 0, {12, 3}));
  EXPECT_EQ(NativeErrorOf([&] { db.Locks->LockRecord(kTables[0], 0, {12, 4}); }), 10767);
  EXPECT_EQ(first.Do(Peer::LockTable, 0, 1, TableLockIS), 1);
  EXPECT_EQ(first.Do(Peer::IsRecordLocked, 0, 1, 12, 3), 1);
  EXPECT_EQ(first.Do(Peer::IsRecordLocked, 0, 1, 12, 4), 0);
  EXPECT_EQ(first.Do(Peer::LockRecord, 0, 1, 12, 3), 0);
  EXPECT_EQ(first.Do(Peer::LockRecord, 0, 1, 12, 4), 1);
  // The same record id on the other table is another record.
  EXPECT_EQ(first.Do(Peer::LockTable, 1, 1, TableLockIS), 1);
  EXPECT_EQ(first.Do(Peer::LockRecord, 1, 1, 12, 3), 1);
  EXPECT_EQ(second.Do(Peer::LockTable, 0, 2, TableLockIS), 1);
  EXPECT_EQ(second.Do(Peer::IsRecordLocked, 0, 2, 12, 3), 1);
  EXPECT_EQ(second.Do(Peer::IsRecordLocked, 0, 2, 12, 4), 1);
  EXPECT_EQ(second.Do(Peer::IsRecordLocked, 0, 2, 12, 5), 0);
  EXPECT_TRUE(db.Locks->IsRecordLocked(kTables[0], 0, {12, 4}));
  // Unlocking does not compare the record id; the lock is gone for all.
  EXPECT_TRUE(db.Locks->UnlockRecord(kTables[0], 0, {99, 9}));
  EXPECT_FALSE(db.Locks->UnlockRecord(kTables[0], 0, {12, 3}));
  EXPECT_EQ(second.Do(Peer::IsRecordLocked, 0, 2, 12, 3), 0);
  EXPECT_EQ(second.Do(Peer::LockRecord, 0, 2, 12, 3), 1);
  EXPECT_EQ(second.Do(Peer::Release, 0, 2), 1);
  EXPECT_FALSE(db.Locks->IsRecordLocked(kTables[0], 0, {12, 3}));
  first.Kill();
  EXPECT_FALSE(db.Locks->IsRecordLocked(kTables[0], 0, {12, 4}));
  EXPECT_TRUE(db.Locks->LockRecord(kTables[0], 0, {12, 4}));
  db.Locks->ReleaseSessionLocks(0);
  EXPECT_NO_THROW(db.Locks->CheckAllLocksRemoved());
}

// Every record of a table at once: only for a writer, refused while another
// session (of this process or another) holds a record lock; meanwhile every
// record counts as locked for the others and the writer's own record locks
// stay in memory; given back with the caller's counters or with the session.
TEST(TableLocks, AllRecordsLockAcrossProcesses) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Peer peer(name);
  Opened db(name);
  const std::string t = kTables[0];
  ASSERT_TRUE(db.Lock(t, 0, TableLockIS));
  EXPECT_FALSE(db.Locks->LockAllRecords(t, 0, nullptr)) << "a reader";
  ASSERT_TRUE(db.Lock(t, 0, TableLockIRW));
  ASSERT_TRUE(db.Lock(t, 2, TableLockIS));
  ASSERT_TRUE(db.Locks->LockRecord(t, 2, {4, 4}));
  EXPECT_FALSE(db.Locks->LockAllRecords(t, 0, nullptr)) << "a record of another session";
  EXPECT_TRUE(db.Locks->UnlockRecord(t, 2, {4, 4}));
  EXPECT_EQ(peer.Do(Peer::LockTable, 0, 1, TableLockIS), 1);
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 12, 3), 1);
  EXPECT_FALSE(db.Locks->LockAllRecords(t, 0, nullptr)) << "a record of another process";
  EXPECT_EQ(peer.Do(Peer::UnlockRecord, 0, 1, 12, 3), 1);

  // Held with the caller's counters, while the session edits a record.
  ASSERT_TRUE(db.Locks->LockRecord(t, 0, {7, 1}));
  TZYRTableLockCounters counters;
  ASSERT_TRUE(db.Locks->LockAllRecords(t, 0, &counters));
  EXPECT_TRUE(counters.AllRecordsLocked);
  EXPECT_EQ(peer.Do(Peer::IsRecordLocked, 0, 1, 9, 9), 1);
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 9, 9), 0);
  EXPECT_TRUE(db.Locks->IsRecordLocked(t, 2, {9, 9}));
  EXPECT_FALSE(db.Locks->LockRecord(t, 2, {9, 9}));
  EXPECT_FALSE(db.Locks->IsRecordLocked(t, 0, {9, 9})) << "the holder's own";
  EXPECT_TRUE(db.Locks->UnlockRecord(t, 0, {7, 1}));
  EXPECT_TRUE(db.Locks->LockRecord(t, 0, {9, 9}));
  EXPECT_EQ(NativeErrorOf([&] { db.Locks->LockRecord(t, 0, {9, 8}); }), 10767);
  // Given back while the session still holds (9, 9): that record stays locked.
  EXPECT_TRUE(db.Locks->UnlockTableLocks(t, 0, &counters));
  EXPECT_FALSE(counters.AllRecordsLocked);
  EXPECT_EQ(peer.Do(Peer::IsRecordLocked, 0, 1, 9, 9), 1);
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 5, 5), 1);
  EXPECT_TRUE(db.Locks->LockRecord(t, 2, {6, 6}));
  EXPECT_TRUE(db.Locks->UnlockRecord(t, 0, {9, 9}));
  EXPECT_EQ(peer.Do(Peer::IsRecordLocked, 0, 1, 9, 9), 0);
  EXPECT_TRUE(db.Locks->UnlockRecord(t, 2, {6, 6}));
  EXPECT_EQ(peer.Do(Peer::UnlockRecord, 0, 1, 5, 5), 1);

  // Held under the session's "X", and given back with the session.
  ASSERT_TRUE(db.Lock(kTables[1], 0, TableLockX));
  ASSERT_TRUE(db.Locks->LockAllRecords(kTables[1], 0, nullptr));
  ASSERT_TRUE(db.Locks->LockAllRecords(t, 0, nullptr));
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 5, 5), 0);
  db.Locks->ReleaseSessionLocks(0);
  db.Locks->ReleaseSessionLocks(2);
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 5, 5), 1);
  EXPECT_NO_THROW(db.Locks->CheckAllLocksRemoved());
}

// A record lock given back with KeepInFile (inside a transaction) stays
// locked for others until the session locks another record (which takes
// over its byte) or gives back its table locks; taken again, it is granted
// without asking the file.
TEST(TableLocks, RecordKeptInTheFileAfterItsUnlock) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Peer peer(name);
  Opened db(name);
  const std::string t = kTables[0];
  ASSERT_TRUE(db.Lock(t, 0, TableLockIS));
  EXPECT_EQ(peer.Do(Peer::LockTable, 0, 1, TableLockIS), 1);
  ASSERT_TRUE(db.Locks->LockRecord(t, 0, {3, 1}));
  ASSERT_TRUE(db.Locks->UnlockRecord(t, 0, {3, 1}, true));
  EXPECT_EQ(peer.Do(Peer::IsRecordLocked, 0, 1, 3, 1), 1);
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 3, 1), 0);
  ASSERT_TRUE(db.Lock(t, 2, TableLockIS));
  EXPECT_FALSE(db.Locks->LockRecord(t, 2, {3, 1})) << "another session of this process";
  EXPECT_TRUE(db.Locks->LockRecord(t, 0, {3, 1}));
  EXPECT_TRUE(db.Locks->UnlockRecord(t, 0, {3, 1}, true));
  EXPECT_TRUE(db.Locks->LockRecord(t, 0, {3, 2}));
  EXPECT_EQ(peer.Do(Peer::IsRecordLocked, 0, 1, 3, 1), 0);
  EXPECT_EQ(peer.Do(Peer::IsRecordLocked, 0, 1, 3, 2), 1);
  EXPECT_TRUE(db.Locks->UnlockRecord(t, 0, {3, 2}, true));
  EXPECT_TRUE(db.Locks->UnlockTableLocks(t, 0, nullptr));
  EXPECT_EQ(peer.Do(Peer::IsRecordLocked, 0, 1, 3, 2), 0);
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 3, 2), 1);
  db.Locks->ReleaseSessionLocks(2);
  EXPECT_NO_THROW(db.Locks->CheckAllLocksRemoved());
}

// While another process holds a table's locks-file mutex (as a reader
// waiting there for a writer's "RW" to go does), the writer still gives
// back its record byte and its lock of every record; with a record lock
// left, its slot stays wide until that lock goes. Nothing is left behind.
TEST(TableLocks, ReleasesNeverWaitForTheMutex) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Opened db(name);
  const std::string t = kTables[0];
  ASSERT_TRUE(db.Lock(t, 0, TableLockIS));
  ASSERT_TRUE(db.Lock(t, 0, TableLockIRW));
  ASSERT_TRUE(db.Locks->LockRecord(t, 0, {3, 1}));
  TZYRTableLockCounters once, twice;
  ASSERT_TRUE(db.Locks->LockAllRecords(t, 0, &once));
  {
    Peer busy(name);
    ASSERT_EQ(busy.Do(Peer::LockPageByte, 0, 0, db.Record(t).GetTableLocksPage(), 0), 1);
    EXPECT_TRUE(db.Locks->UnlockTableLocks(t, 0, &once)) << "every record, one record lock left";
    EXPECT_TRUE(db.Locks->UnlockRecord(t, 0, {3, 1}));
  }
  ASSERT_TRUE(db.Locks->LockRecord(t, 0, {3, 2}));
  ASSERT_TRUE(db.Locks->LockAllRecords(t, 0, &twice));
  ASSERT_TRUE(db.Locks->UnlockRecord(t, 0, {3, 2}, true));
  {
    Peer busy(name);
    ASSERT_EQ(busy.Do(Peer::LockPageByte, 0, 0, db.Record(t).GetTableLocksPage(), 0), 1);
    EXPECT_TRUE(db.Locks->UnlockTableLocks(t, 0, &twice)) << "every record, no record lock left";
    EXPECT_TRUE(db.Locks->UnlockTableLocks(t, 0, nullptr));
  }
  EXPECT_NO_THROW(db.Locks->CheckAllLocksRemoved());
  Peer peer(name);
  EXPECT_EQ(peer.Do(Peer::LockTable, 0, 1, TableLockRW), 1);
  EXPECT_EQ(peer.Do(Peer::LockRecord, 0, 1, 3, 1), 1);
}

// A process killed while it holds a session slot, table locks and a record
// lock leaves none of them behind.
TEST(TableLocks, KilledProcessReleasesLocksAndSessionSlot) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Peer victim(name);
  Opened db(name);
  const int32_t id = victim.Do(Peer::Connect);
  ASSERT_EQ(id, 0);
  EXPECT_EQ(victim.Do(Peer::LockTable, 0, id, TableLockIS), 1);
  EXPECT_EQ(victim.Do(Peer::LockTable, 0, id, TableLockRW), 1);
  EXPECT_EQ(victim.Do(Peer::LockRecord, 0, id, 7, 1), 1);
  EXPECT_EQ(victim.Do(Peer::LockTable, 1, id, TableLockX), 1);
  const int32_t mine = db.Sessions.ConnectSession();
  EXPECT_EQ(mine, 1);
  ASSERT_TRUE(db.Lock(kTables[0], mine, TableLockIS));
  EXPECT_TRUE(db.Locks->IsRecordLocked(kTables[0], mine, {7, 1}));
  EXPECT_FALSE(db.Lock(kTables[0], mine, TableLockS));
  EXPECT_FALSE(db.Lock(kTables[1], mine, TableLockIS));
  victim.Kill();
  EXPECT_FALSE(db.Locks->IsRecordLocked(kTables[0], mine, {7, 1}));
  EXPECT_TRUE(db.Lock(kTables[0], mine, TableLockRW));
  EXPECT_TRUE(db.Locks->LockRecord(kTables[0], mine, {7, 1}));
  EXPECT_TRUE(db.Lock(kTables[1], mine, TableLockX));
  EXPECT_EQ(db.Sessions.ConnectSession(), 0);  // the dead process's slot
  db.Locks->ReleaseSessionLocks(mine);
  EXPECT_NO_THROW(db.Locks->CheckAllLocksRemoved());
}

// The byte locks under all of this: a page's byte and a region of the
// database file, locked by one process, are seen and refused by another.
TEST(TableLocks, PageBytesAndRegionsAcrossProcesses) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  Peer peer(name);
  Opened db(name);
  ASSERT_TRUE(db.Store.LockPageByte(5, 7));
  EXPECT_FALSE(db.Store.LockPageByte(5, 7));  // not even this handle twice
  EXPECT_EQ(peer.Do(Peer::IsPageByteLocked, 0, 0, 5, 7), 1);
  EXPECT_EQ(peer.Do(Peer::IsPageByteLocked, 0, 0, 5, 8), 0);
  EXPECT_EQ(peer.Do(Peer::IsPageByteLocked, 0, 0, 4, 7), 0);
  EXPECT_EQ(peer.Do(Peer::LockPageByte, 0, 0, 5, 7), 0);
  const int32_t byte = int32_t(db.Store.PageOffset(5) + 7);
  EXPECT_EQ(peer.Do(Peer::IsRegionLocked, 0, 0, byte - 10, 10), 0);
  EXPECT_EQ(peer.Do(Peer::IsRegionLocked, 0, 0, byte - 10, 11), 1);
  EXPECT_EQ(peer.Do(Peer::IsRegionLocked, 0, 0, byte + 1, 100), 0);
  ASSERT_TRUE(db.Store.UnlockPageByte(5, 7));
  EXPECT_FALSE(db.Store.UnlockPageByte(5, 7));
  EXPECT_EQ(peer.Do(Peer::IsPageByteLocked, 0, 0, 5, 7), 0);
  EXPECT_EQ(peer.Do(Peer::LockPageByte, 0, 0, 5, 7), 1);
  EXPECT_TRUE(db.Store.IsPageByteLocked(5, 7));
  EXPECT_FALSE(db.Store.GetDatabaseFile().LockByte(4, byte - 3));
  peer.Kill();
  EXPECT_FALSE(db.Store.IsPageByteLocked(5, 7));
  EXPECT_TRUE(db.Store.GetDatabaseFile().LockByte(4, byte - 3));
}

// "RW" keeps every other writer out, whether it runs in another thread of
// the process or in another process: each holder adds one to a counter in a
// plain file by reading and rewriting it, and no increment is lost.
TEST(TableLocks, WritersExcludeEachOtherAcrossThreadsAndProcesses) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  const std::string counter = dir.File("counter");
  std::FILE* init = std::fopen(counter.c_str(), "w");
  ASSERT_NE(init, nullptr);
  std::fputs("0", init);
  std::fclose(init);
  constexpr int kRounds = 25;
  auto writers = [&](int32_t FirstSession) {
    Opened db(name);
    const TZYRTableListRecord record = db.Record(kTables[0]);
    std::atomic<int> failures{0};
    auto writer = [&](int32_t Session) {
      for (int i = 0; i < kRounds; ++i) {
        TZYRTableLockCounters mine;
        if (!db.Locks->LockTableWithRetries({400, 1}, &record, kTables[0], Session, TableLockIS, &mine) ||
            !db.Locks->LockTableWithRetries({400, 1}, &record, kTables[0], Session, TableLockRW, &mine)) {
          ++failures;
          db.Locks->UnlockTableLocks(kTables[0], Session, &mine);
          continue;
        }
        int value = -1000000;
        if (std::FILE* in = std::fopen(counter.c_str(), "r")) {
          if (std::fscanf(in, "%d", &value) != 1) value = -1000000;
          std::fclose(in);
        }
        if (std::FILE* out = std::fopen(counter.c_str(), "w")) {
          std::fprintf(out, "%d", value + 1);
          std::fclose(out);
        }
        if (!db.Locks->UnlockTableLocks(kTables[0], Session, &mine)) ++failures;
      }
    };
    std::thread other(writer, FirstSession + 1);
    writer(FirstSession);
    other.join();
    return failures.load();
  };
  pid_t child = kv::test::StartChild([&] { return writers(2) == 0 ? 0 : 1; });
  EXPECT_EQ(writers(0), 0);
  EXPECT_EQ(kv::test::WaitChild(child), 0);
  std::FILE* in = std::fopen(counter.c_str(), "r");
  ASSERT_NE(in, nullptr);
  int total = 0;
  EXPECT_EQ(std::fscanf(in, "%d", &total), 1);
  std::fclose(in);
  EXPECT_EQ(total, 4 * kRounds);
}

// Two page stores in one process stand for two processes in the tests
// below: their file descriptions lock each other out.
struct TwoStores {
  ScratchDir Dir;
  std::string Name = CreateDatabase(Dir);
  Opened Db{Name};
  Opened Other{Name};
};

TEST(TableLocks, NestedCountsTakeAndGiveBackTheFileLockOnce) {
  TwoStores t;
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockIS));
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockS));
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockS));
  EXPECT_EQ(t.Db.FilesMade, 1);
  EXPECT_TRUE(t.Db.Unlock(kTables[0], 1, TableLockS));
  EXPECT_FALSE(t.Other.Lock(kTables[0], 2, TableLockRW));  // "S" is still held
  EXPECT_TRUE(t.Db.Unlock(kTables[0], 1, TableLockS));
  EXPECT_TRUE(t.Other.Lock(kTables[0], 2, TableLockRW));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(kTables[0], 2, nullptr));
  EXPECT_EQ(t.Db.Locks->GetItemCount(), 1);
  EXPECT_TRUE(t.Db.Unlock(kTables[0], 1, TableLockIS));
  EXPECT_EQ(t.Db.Locks->GetItemCount(), 0);  // the last count dropped record and item
  EXPECT_EQ(NativeErrorOf([&] { t.Db.Unlock(kTables[0], 1, TableLockIS); }), 10754);

  // Caller counters: each user gives back only its own share.
  TZYRTableLockCounters cursor, transaction;
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockIS, &cursor));
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockS, &cursor));
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockIS, &transaction));
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockIS, &transaction));
  EXPECT_EQ(cursor.ISCount, 1);
  EXPECT_EQ(cursor.SCount, 1);
  EXPECT_EQ(transaction.ISCount, 2);
  std::vector<TZYRTableLockItemForSession> held;
  t.Db.Locks->GetLockedTables(1, held);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].TableName, kTables[0]);
  EXPECT_EQ(held[0].Counters.ISCount, 3);
  EXPECT_EQ(held[0].Counters.SCount, 1);
  TZYRTableLockCounters tooMany;
  tooMany.ISCount = 4;
  EXPECT_EQ(NativeErrorOf([&] { t.Db.Locks->UnlockTable("ORDERS", 1, TableLockIS, &tooMany, false); }), 10757);
  EXPECT_TRUE(t.Db.Locks->UnlockTableLocks("orders", 1, &cursor));
  EXPECT_TRUE(t.Other.Lock(kTables[0], 2, TableLockRW));  // the cursor's "S" is given back
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(kTables[0], 2, nullptr));
  held.clear();
  t.Db.Locks->GetLockedTables(1, held);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].Counters.ISCount, 2);
  EXPECT_EQ(held[0].Counters.SCount, 0);
  EXPECT_TRUE(t.Db.Locks->UnlockTableLocks(kTables[0], 1, &transaction));
  EXPECT_EQ(t.Db.Locks->GetItemCount(), 0);
}

// A reader takes "S" beside the file's mutex: it must back off, holding
// nothing, from a writer of another process that holds the mutex between
// its look at the "S" bytes and the taking of its "RW" byte, and from a
// held "RW"; once both are gone it gets "S" and keeps "RW" out.
TEST(TableLocks, ReaderBacksOffFromAWriterDecidingOrHolding) {
  TwoStores t;
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockIS));
  const int32_t mutexPage = t.Db.Record(kTables[0]).GetTableLocksPage();
  ASSERT_TRUE(t.Other.Store.LockPageByte(mutexPage, 0));
  EXPECT_FALSE(t.Db.Lock(kTables[0], 1, TableLockS));
  ASSERT_TRUE(t.Other.Store.UnlockPageByte(mutexPage, 0));
  ASSERT_TRUE(t.Other.Lock(kTables[0], 2, TableLockRW));
  EXPECT_FALSE(t.Db.Lock(kTables[0], 1, TableLockS));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(kTables[0], 2, nullptr));
  ASSERT_TRUE(t.Other.Lock(kTables[0], 2, TableLockRW));  // no "S" byte was left behind
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(kTables[0], 2, nullptr));
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockS));
  EXPECT_FALSE(t.Other.Lock(kTables[0], 2, TableLockRW));
  EXPECT_TRUE(t.Db.Locks->UnlockTableLocks(kTables[0], 1, nullptr));
  EXPECT_TRUE(t.Other.Lock(kTables[0], 2, TableLockRW));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(kTables[0], 2, nullptr));
}

TEST(TableLocks, InconsistentCallsRaiseAndChangeNothing) {
  TwoStores t;
  Opened& db = t.Db;
  TZYRTableLocksManager& m = *db.Locks;
  const std::string T = kTables[0];
  ASSERT_TRUE(db.Lock(T, 1, TableLockIS));
  struct Case {
    const char* What;
    std::function<void()> Call;
    int32_t Code;
  } cases[] = {
      {"lock with mode 4", [&] { db.Lock(kTables[1], 1, 4); }, 10746},
      {"lock with mode 6", [&] { db.Lock(T, 2, 6); }, 10746},
      {"unlock with mode 4", [&] { m.UnlockTable(T, 1, 4, nullptr, false); }, 10775},
      {"unlock of a table without locks", [&] { db.Unlock(kTables[1], 1, TableLockIS); }, 10754},
      {"unlock by a session without locks", [&] { db.Unlock(T, 2, TableLockIS); }, 10755},
      {"unlock of a mode not held", [&] { db.Unlock(T, 1, TableLockS); }, 10757},
      {"record lock on a table without locks", [&] { m.LockRecord(kTables[1], 1, {5, 1}); }, 10765},
      {"record lock by a session without locks", [&] { m.LockRecord(T, 2, {5, 1}); }, 10766},
      {"record unlock on a table without locks", [&] { m.UnlockRecord(kTables[1], 1, {5, 1}); }, 10768},
      {"record unlock by a session without locks", [&] { m.UnlockRecord(T, 2, {5, 1}); }, 10769},
      {"record test on a table without locks", [&] { m.IsRecordLocked(kTables[1], 1, {5, 1}); }, 10770},
      {"a session id beyond the table-locks file", [&] { db.Lock(T, kMaxSessions, TableLockS); }, 10809},
      {"locks left at the end", [&] { m.CheckAllLocksRemoved(); }, 10811},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(NativeErrorOf(c.Call), c.Code);
    std::vector<TZYRTableLockItemForSession> held;
    m.GetLockedTables(1, held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].Counters.ISCount, 1);
    EXPECT_EQ(m.GetItemCount(), 1);
  }
  EXPECT_FALSE(m.UnlockRecord(T, 1, {5, 1}));  // no record lock: an answer, not an error
  EXPECT_TRUE(db.Unlock(T, 1, TableLockIS));
  // The other page store sees nothing left: it can take "X".
  EXPECT_TRUE(t.Other.Lock(T, 2, TableLockX));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(T, 2, nullptr));
}

// The database's lock call retries a refusal RetryCount times with Delay
// after each, and never tries a table missing from the table list.
TEST(TableLocks, RetriesSleepAfterEveryRefusal) {
  TwoStores t;
  ASSERT_TRUE(t.Db.Lock(kTables[0], 1, TableLockS));
  const TZYRTableListRecord record = t.Db.Record(kTables[0]);
  for (bool inProcess : {true, false}) {
    SCOPED_TRACE(inProcess ? "same process" : "other file description");
    Opened& asker = inProcess ? t.Db : t.Other;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(asker.Locks->LockTableWithRetries({3, 30}, &record, kTables[0], 2, TableLockRW, nullptr));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_TRUE(asker.Locks->LockTableWithRetries({3, 30}, &record, kTables[0], 2, TableLockIRW, nullptr));
    EXPECT_TRUE(asker.Locks->UnlockTableLocks(kTables[0], 2, nullptr));
  }
  const int made = t.Other.FilesMade;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.Other.Locks->LockTableWithRetries({3, 200}, nullptr, "Missing", 2, TableLockIS, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(t.Other.FilesMade, made);
  EXPECT_EQ(t.Other.Locks->GetItemCount(), 0);
}

// An exclusive database keeps the rules between its own sessions but never
// opens a table-locks file.
TEST(TableLocks, ExclusiveDatabaseKeepsTheRulesInMemory) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir), true);
  ASSERT_TRUE(db.Locks->IsExclusive());
  const std::string T = kTables[0];
  EXPECT_TRUE(db.Lock(T, 1, TableLockIS));
  EXPECT_TRUE(db.Lock(T, 1, TableLockS));
  EXPECT_TRUE(db.Lock(T, 2, TableLockIS));
  EXPECT_FALSE(db.Lock(T, 2, TableLockRW));
  EXPECT_FALSE(db.Lock(T, 3, TableLockX));
  EXPECT_TRUE(db.Lock(T, 1000, TableLockIRW));  // no file: any session id
  EXPECT_TRUE(db.Locks->LockRecord(T, 1, {4, 2}));
  EXPECT_TRUE(db.Locks->IsRecordLocked(T, 2, {4, 2}));
  EXPECT_FALSE(db.Locks->LockRecord(T, 2, {4, 2}));
  EXPECT_TRUE(db.Locks->LockRecord(T, 2, {4, 3}));
  db.Locks->ReleaseSessionLocks(1);
  db.Locks->ReleaseSessionLocks(2);
  db.Locks->ReleaseSessionLocks(1000);
  EXPECT_TRUE(db.Lock(T, 3, TableLockX));
  EXPECT_FALSE(db.Lock(T, 1, TableLockIS));
  EXPECT_TRUE(db.Locks->UnlockTableLocks(T, 3, nullptr));
  EXPECT_EQ(db.FilesMade, 0);
  EXPECT_NO_THROW(db.Locks->CheckAllLocksRemoved());
}

// Orders of calls after which a lock could be lost or stuck: each ends
// with nothing held anywhere.
TEST(TableLocks, NoLockIsLostOrStuck) {
  TwoStores t;
  Opened& db = t.Db;
  const std::string T = kTables[0];
  // A refused lock leaves no record that would refuse "X" later.
  ASSERT_TRUE(t.Other.Lock(T, 3, TableLockS));
  ASSERT_TRUE(db.Lock(T, 1, TableLockIS));
  EXPECT_FALSE(db.Lock(T, 2, TableLockRW));
  std::vector<TZYRTableLockItemForSession> held;
  db.Locks->GetLockedTables(2, held);
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(T, 3, nullptr));
  // Releasing all of one session while another holds the table.
  ASSERT_TRUE(db.Lock(T, 2, TableLockIS));
  EXPECT_TRUE(db.Locks->UnlockTableLocks(T, 1, nullptr));
  EXPECT_TRUE(db.Locks->UnlockTableLocks(T, 2, nullptr));
  EXPECT_EQ(db.Locks->GetItemCount(), 0);
  // A record lock outlives the table locks given back before it.
  ASSERT_TRUE(db.Lock(T, 1, TableLockIS));
  ASSERT_TRUE(db.Locks->LockRecord(T, 1, {9, 9}));
  EXPECT_TRUE(db.Locks->UnlockTableLocks(T, 1, nullptr));
  ASSERT_TRUE(t.Other.Lock(T, 3, TableLockIS));
  EXPECT_TRUE(t.Other.Locks->IsRecordLocked(T, 3, {9, 9}));
  EXPECT_TRUE(db.Locks->UnlockRecord(T, 1, {9, 9}));
  EXPECT_FALSE(t.Other.Locks->IsRecordLocked(T, 3, {9, 9}));
  EXPECT_EQ(db.Locks->GetItemCount(), 0);
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(T, 3, nullptr));
  // A record locked before "X" and unlocked under it gives its byte back
  // when "X" goes; one locked under "X" then takes its byte.
  ASSERT_TRUE(db.Lock(T, 1, TableLockIS));
  ASSERT_TRUE(db.Locks->LockRecord(T, 1, {9, 8}));
  ASSERT_TRUE(db.Lock(T, 1, TableLockX));
  EXPECT_TRUE(db.Locks->UnlockRecord(T, 1, {9, 8}));
  EXPECT_TRUE(db.Locks->LockRecord(T, 1, {9, 6}));
  EXPECT_TRUE(db.Unlock(T, 1, TableLockX));
  ASSERT_TRUE(t.Other.Lock(T, 3, TableLockIS));
  EXPECT_FALSE(t.Other.Locks->IsRecordLocked(T, 3, {9, 8}));
  EXPECT_TRUE(t.Other.Locks->IsRecordLocked(T, 3, {9, 6}));
  EXPECT_TRUE(db.Locks->UnlockRecord(T, 1, {9, 6}));
  EXPECT_FALSE(t.Other.Locks->IsRecordLocked(T, 3, {9, 6}));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(T, 3, nullptr));
  EXPECT_TRUE(db.Locks->UnlockTableLocks(T, 1, nullptr));
  // Modes and a record taken under "X" are held in the file once "X" goes.
  ASSERT_TRUE(db.Lock(T, 1, TableLockX));
  ASSERT_TRUE(db.Lock(T, 1, TableLockIS));
  ASSERT_TRUE(db.Lock(T, 1, TableLockRW));
  ASSERT_TRUE(db.Locks->LockRecord(T, 1, {9, 7}));
  EXPECT_TRUE(db.Unlock(T, 1, TableLockX));
  EXPECT_TRUE(t.Other.Lock(T, 3, TableLockIS));
  EXPECT_FALSE(t.Other.Lock(T, 3, TableLockS));
  EXPECT_TRUE(t.Other.Locks->IsRecordLocked(T, 3, {9, 7}));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(T, 3, nullptr));
  EXPECT_TRUE(db.Locks->UnlockRecord(T, 1, {9, 7}));
  EXPECT_TRUE(db.Unlock(T, 1, TableLockIS));
  EXPECT_TRUE(db.Unlock(T, 1, TableLockRW));
  EXPECT_EQ(db.Locks->GetItemCount(), 0);
  EXPECT_TRUE(t.Other.Lock(T, 3, TableLockX));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(T, 3, nullptr));
}

// Releasing a session gives back its record and table locks on every table
// and goes on past failures, which it then reports together.
TEST(TableLocks, ReleasingASessionReportsEveryFailure) {
  TwoStores t;
  Opened& db = t.Db;
  ASSERT_TRUE(db.Lock(kTables[0], 1, TableLockIS));
  ASSERT_TRUE(db.Lock(kTables[0], 1, TableLockS));
  ASSERT_TRUE(db.Lock(kTables[0], 2, TableLockIS));
  ASSERT_TRUE(db.Lock(kTables[1], 1, TableLockIRW));
  ASSERT_TRUE(db.Locks->LockRecord(kTables[1], 1, {3, 3}));
  db.Locks->ReleaseSessionLocks(1);
  std::vector<TZYRTableLockItemForSession> held;
  db.Locks->GetLockedTables(1, held);
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(db.Locks->GetItemCount(), 1);  // session 2's
  ASSERT_TRUE(t.Other.Lock(kTables[1], 3, TableLockX));
  EXPECT_TRUE(t.Other.Locks->UnlockTableLocks(kTables[1], 3, nullptr));

  ASSERT_TRUE(db.Lock(kTables[1], 2, TableLockIS));
  db.Store.CloseFile();  // every release now fails
  try {
    db.Locks->ReleaseSessionLocks(2);
    ADD_FAILURE() << "no error";
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 11570);
    const std::string text = e.what();
    EXPECT_EQ(text.find("Error removing all locks for session 2. Error log:\r\n"), 0u) << text;
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 3u) << text;  // the heading's and one per table
  }
  EXPECT_EQ(NativeErrorOf([&] { db.Locks->CheckAllLocksRemoved(); }), 10811);
}

// Readers (taking "S" beside the mutex) and writers of one table race in two
// processes, two threads (one locks-file handle) in each: a writer never
// holds "RW" while any reader holds "S", and no reader sees a writer inside.
TEST(TableLocksRace, ReadersAndWritersNeverOverlapAcrossThreadsAndProcesses) {
  ScratchDir dir;
  const std::string name = CreateDatabase(dir);
  struct TShared {
    std::atomic<int> Readers, Writers, Overlaps, Granted;
  };
  void* map = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* shared = new (map) TShared{{0}, {0}, {0}, {0}};
  constexpr int kRaceRounds = 300;
  auto run = [&](int32_t Reader, int32_t Writer) {
    Opened db(name);
    const TZYRTableListRecord record = db.Record(kTables[0]);
    auto side = [&](int32_t Session, bool Writes) {
      for (int i = 0; i < kRaceRounds; ++i) {
        TZYRTableLockCounters mine;
        if (!db.Locks->LockTableWithRetries({400, 1}, &record, kTables[0], Session, TableLockIS, &mine) ||
            !db.Locks->LockTableWithRetries({400, 1}, &record, kTables[0], Session, Writes ? TableLockRW : TableLockS,
                                            &mine)) {
          db.Locks->UnlockTableLocks(kTables[0], Session, &mine);
          continue;
        }
        ++shared->Granted;
        std::atomic<int>& mine_side = Writes ? shared->Writers : shared->Readers;
        std::atomic<int>& other_side = Writes ? shared->Readers : shared->Writers;
        ++mine_side;
        if (other_side.load() != 0 || (Writes && shared->Writers.load() != 1)) ++shared->Overlaps;
        std::this_thread::yield();
        if (other_side.load() != 0) ++shared->Overlaps;
        --mine_side;
        db.Locks->UnlockTableLocks(kTables[0], Session, &mine);
      }
    };
    std::thread writer(side, Writer, true);
    side(Reader, false);
    writer.join();
  };
  pid_t child = kv::test::StartChild([&] {
    run(2, 3);
    return 0;
  });
  run(0, 1);
  EXPECT_EQ(kv::test::WaitChild(child), 0);
  EXPECT_EQ(shared->Overlaps.load(), 0);
  EXPECT_GT(shared->Granted.load(), 4 * kRaceRounds / 2);
  ::munmap(map, sizeof(TShared));
}

}  // namespace
}  // namespace kv::engine
