// Transactions over several disk tables seen through crashes and from other
// processes: a process killed at any write of a run of transactions leaves
// every table with the rows of the same last commit (never one transaction
// applied to some tables only); a commit is synced before it returns; a
// commit in one process is seen whole by another; a process killed inside a
// transaction leaves its locks, its session slot and no change behind; and a
// rollback in one process does not disturb another's transaction; a
// commit beside a reader busy on the same table lands, says so, and gives
// back every lock.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "tests/support/DiskRowsTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace disktabletransactions_test {
namespace {

using namespace disktest;
using testing::InChild;
using testing::NativeErrorOf;

constexpr int kTables = 3;
const char* const kNames[kTables] = {"Orders", "Items", "Notes"};
constexpr int kFirstRows = 4;  // rows 0 .. 3 of every table, committed before the run

// The tables of one connection, each open through a cursor of its session.
struct TTables {
  TConnection Connection;
  std::array<std::unique_ptr<TCursorDouble>, kTables> Cursors;
  std::array<TZYRDiskTableData*, kTables> Tables{};

  explicit TTables(const std::string& File) : Connection(File, "") {
    Connection.Data.GetDiskPageManager()->SetSyncCommits(false);  // the writes are the same
    for (int t = 0; t < kTables; ++t) {
      Cursors[t] = Connection.Cursor(kNames[t]);
      Tables[t] = &Connection.Table(*Cursors[t]);
      Tables[t]->OpenTable(Cursors[t].get());
      Cursors[t]->Setup(Tables[t]->TZYRTableData::GetFieldDefs());
      Cursors[t]->GetOldRecordBuffer() = Cursors[t]->AllocRecordBuffer();
    }
  }
  ~TTables() {
    if (Connection.Session.InTransaction()) Connection.Session.Rollback();
    for (int t = 0; t < kTables; ++t) Tables[t]->CloseTable(Cursors[t].get());
  }
  TZYRDiskTableData& T(int K) { return *Tables[K]; }
  TCursorDouble& C(int K) { return *Cursors[K]; }
  std::array<TContents, kTables> All() {
    std::array<TContents, kTables> rows;
    for (int t = 0; t < kTables; ++t) rows[t] = Contents(T(t), C(t));
    return rows;
  }
  void CheckAllIndexes() {
    for (int t = 0; t < kTables; ++t) CheckIndexes(T(t), C(t));
  }
};

using TState = std::array<TContents, kTables>;

std::string NewDatabaseWithRows(const ScratchDir& Dir, TState* State) {
  const std::string file = NewDatabase(Dir, {kNames, kNames + kTables});
  TTables db(file);
  for (int t = 0; t < kTables; ++t)
    for (int r = 0; r < kFirstRows; ++r) {
      Insert(db.T(t), db.C(t), Title(r), Body(r, t));
      (*State)[t][Title(r)] = Body(r, t);
    }
  return file;
}

// One change of a transaction: insert, update (a new body) or delete of a
// row of one table.
struct TChange {
  int Table;
  char Kind;
  int Row;
};
using TTxn = std::vector<TChange>;
constexpr size_t kRolledBack = 2;

// Each transaction changes two or three tables; the one at kRolledBack is
// rolled back instead of committed.
const std::vector<TTxn> kTxns = {
    {{0, 'i', 10}, {1, 'i', 10}, {2, 'i', 10}},
    {{0, 'u', 1}, {1, 'd', 2}, {2, 'i', 11}, {2, 'u', 10}},
    {{1, 'i', 15}, {0, 'i', 16}, {2, 'u', 10}, {1, 'd', 1}, {0, 'i', 17}},
    {{0, 'd', 3}, {1, 'u', 1}, {1, 'i', 12}},
    {{2, 'u', 0}, {0, 'i', 13}, {2, 'd', 1}, {0, 'u', 10}},
    {{0, 'd', 0}, {1, 'u', 10}, {2, 'd', 11}, {1, 'i', 14}},
};

void Apply(const TChange& C, int Version, TState& State) {
  if (C.Kind == 'd')
    State[C.Table].erase(Title(C.Row));
  else
    State[C.Table][Title(C.Row)] = Body(C.Row, C.Kind == 'u' ? Version : C.Table);
}

void RunChange(TTables& Db, const TChange& C, int Version) {
  TZYRDiskTableData& t = Db.T(C.Table);
  TCursorDouble& cursor = Db.C(C.Table);
  if (C.Kind == 'i') {
    Insert(t, cursor, Title(C.Row), Body(C.Row, C.Table));
  } else if (C.Kind == 'u') {
    Update(t, cursor, Title(C.Row), Title(C.Row), Body(C.Row, Version));
  } else {
    ASSERT_TRUE(Find(t, cursor, Title(C.Row))) << Title(C.Row);
    t.DeleteRecord(&cursor);
  }
}

// The rows after the first N transactions of the run.
TState StateAfter(TState State, int N) {
  for (int i = 0; i < N; ++i)
    if (size_t(i) != kRolledBack)
      for (const TChange& c : kTxns[size_t(i)]) Apply(c, 20 + i, State);
  return State;
}

// Runs the transactions; the progress pipe gets 'b' before each starts and
// 'e' once its commit (or rollback) returned. A small memory budget for changed pages
// makes the store write some of a transaction's new pages before its commit,
// so a kill also finds those in the file.
void TxnWorkload(const std::string& File, int Progress) {
  TTables db(File);
  db.Connection.Data.GetDiskPageManager()->SetDirtyMemoryLimit(8 * 1024);
  for (size_t i = 0; i < kTxns.size(); ++i) {
    (void)!::write(Progress, "b", 1);
    db.Connection.Session.StartTransaction();
    for (const TChange& c : kTxns[i]) RunChange(db, c, 20 + int(i));
    if (i == kRolledBack)
      db.Connection.Session.Rollback();
    else
      db.Connection.Session.Commit(true);
    (void)!::write(Progress, "e", 1);
  }
}

TEST(DiskTableTransactionsCrash, KilledAtAWriteLeavesEveryTableAtTheSameCommit) {
  ScratchDir dir, work, states;
  TState first;
  const std::string file = work.File("work.adb");
  std::filesystem::copy_file(NewDatabaseWithRows(dir, &first), file);
  // What a kill at each event leaves, from one run.
  int total = 0;
  const std::vector<kv::test::TCrashState> kills =
      kv::test::RecordCrashStates(work.Path(), states.Path(), [&](int Progress) { TxnWorkload(file, Progress); }, &total);
  ASSERT_GT(total, 0);
  ASSERT_EQ(int(kills.size()), total);
  {
    TTables db(file);
    EXPECT_EQ(db.All(), StateAfter(first, int(kTxns.size())));
  }
  int checked = 0;
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE("killed at event " + std::to_string(kill.Event) + " of " + std::to_string(total));
    kv::test::RestoreCrashState(kill, work.Path());
    {
      TTables db(file);  // rolls a dead writer's journal back
      const TState found = db.All();
      EXPECT_TRUE(found == StateAfter(first, kill.Ended) || (kill.Begun > kill.Ended && found == StateAfter(first, kill.Begun)))
          << "transactions ended " << kill.Ended << ", begun " << kill.Begun;
      db.CheckAllIndexes();
    }
    // The reader takes a second: two kills, at the start and halfway, only.
    if (checked++ % std::max(1, total / 2) == 0) CheckFileWhole(file);
    if (::testing::Test::HasFailure()) break;
  }
}

// A writer killed in the middle of its commit while another process has the
// file open: that process, which holds its connection throughout, should
// still see every table before the commit or every table after it, and its
// own next commit keep what it saw. The writer's counter moves before its
// first page, so the reader's next read finds the dead writer's journal and
// rolls it back before it uses a page.
TEST(DiskTableTransactionsCrash, AWriterKilledInItsCommitLeavesOpenReadersAWholeView) {
  ScratchDir dir;
  TState first;
  const std::string base = NewDatabaseWithRows(dir, &first);
  const std::string file = dir.File("work.adb");
  const auto writer = [&](int KillAt, int* Begun, int* Ended) {
    return kv::test::RunCrashChild(
        KillAt,
        [&](int Progress) {
          TTables db(file);
          db.Connection.Session.StartTransaction();
          for (const TChange& c : kTxns[0]) RunChange(db, c, 20);
          (void)!::write(Progress, "b", 1);
          db.Connection.Session.Commit(true);
          (void)!::write(Progress, "e", 1);
        },
        Begun, Ended);
  };
  std::filesystem::copy_file(base, file);
  int begun = 0, ended = 0;
  const int total = writer(0, &begun, &ended);
  ASSERT_EQ(ended, 1);
  ASSERT_LT(total, 250);
  const TState after = StateAfter(first, 1);
  const int step = std::max(1, total / 12);
  for (int k = total; k >= 1; k -= step) {
    SCOPED_TRACE("killed at event " + std::to_string(k) + " of " + std::to_string(total));
    std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(TZYRRollbackJournal::JournalFileName(file));
    TState expected;
    {
      TTables db(file);
      ASSERT_EQ(db.All(), first);  // pages in this process's cache
      ASSERT_EQ(writer(k, &begun, &ended), kv::test::kCrashedExitCode);
      const TState found = db.All();
      if (ended == 0 && !(begun == 1 && found == after)) {
        EXPECT_EQ(found, first) << "a half-applied commit seen";
      } else {
        EXPECT_EQ(found, after);
      }
      db.CheckAllIndexes();
      expected = found;
      db.Connection.Session.StartTransaction();
      for (const TChange& c : {TChange{0, 'i', 30}, TChange{1, 'u', 1}, TChange{2, 'd', 2}}) {
        RunChange(db, c, 31);
        Apply(c, 31, expected);
      }
      db.Connection.Session.Commit(true);
    }
    TTables again(file);
    EXPECT_EQ(again.All(), expected);
    again.CheckAllIndexes();
    if (::testing::Test::HasFailure()) break;
  }
}

// A commit over several tables returns only after the database file was
// synced past its last write of the commit.
TEST(DiskTableTransactions, ACommitIsSyncedBeforeItReturns) {
  ScratchDir dir;
  TState first;
  const std::string file = NewDatabaseWithRows(dir, &first);
  TTables db(file);
  db.Connection.Data.GetDiskPageManager()->SetSyncCommits(true);
  db.Connection.Session.StartTransaction();
  for (const TChange& c : kTxns[3]) RunChange(db, c, 0);
  static std::vector<os::WriteEvent> log;
  log.clear();
  os::SetWriteHook([](const os::WriteEvent& E) { log.push_back(E); });
  db.Connection.Session.Commit(true);
  os::SetWriteHook(nullptr);
  // The database file is the descriptor of the commit's first write that is
  // not the journal's; the journal is the file with the earliest event.
  ASSERT_FALSE(log.empty());
  const int journal = log.front().Descriptor;
  int dbFile = -1;
  size_t lastWrite = 0, lastSync = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].Descriptor == journal) continue;
    if (dbFile < 0) dbFile = log[i].Descriptor;
    if (log[i].Descriptor != dbFile) continue;
    (log[i].Kind == os::WriteEventKind::Sync ? lastSync : lastWrite) = i;
  }
  ASSERT_GE(dbFile, 0);
  EXPECT_GT(lastSync, lastWrite) << "the commit returned before its pages were synced";
}

// Another process connected to the file, with the three tables open,
// running commands: 1 (or a count) on success, minus the native code of a
// failure.
class TPeer {
 public:
  enum : int32_t { Start, ChangeRow, Commit, Rollback, Count, Session };
  explicit TPeer(const std::string& File)
      : FServer(4, [File]() -> kv::test::ChildServer::Handler {
          auto db = std::make_shared<TTables>(File);
          db->Connection.Data.GetDiskPageManager()->SetDirtyMemoryLimit(8 * 1024);
          return [db](const int32_t* c) -> int32_t {
            try {
              switch (c[0]) {
                case Start: db->Connection.Session.StartTransaction(); return 1;
                case ChangeRow:
                  RunChange(*db, {c[1], char(c[2]), c[3]}, 30);
                  return ::testing::Test::HasFailure() ? 0 : 1;
                case Commit: db->Connection.Session.Commit(true); return 1;
                case Rollback: db->Connection.Session.Rollback(); return 1;
                case Session: return db->Connection.Session.GetSessionID();
                default: return int32_t(Contents(db->T(c[1]), db->C(c[1])).size());
              }
            } catch (const EZYRException& e) {
              return -e.NativeError();
            }
          };
        }) {}
  int32_t Do(int32_t Op, int32_t Table = 0, char Kind = 0, int32_t Row = 0) {
    return FServer.Ask({Op, Table, Kind, Row});
  }
  int32_t Make(const TChange& C) { return Do(ChangeRow, C.Table, C.Kind, C.Row); }
  void Kill() { FServer.Kill(); }

 private:
  kv::test::ChildServer FServer;
};

// Each table read through its title index: every row found by its key, in
// key order, and the row count the table answers.
void CheckThroughTitles(TTables& Db, const TState& Expected) {
  for (int t = 0; t < kTables; ++t) {
    SCOPED_TRACE(kNames[t]);
    TZYRDiskTableData& table = Db.T(t);
    TCursorDouble& cursor = Db.C(t);
    const int32_t s = cursor.GetSessionID();
    const int32_t byTitle = table.GetIndexDefs().FindByName("ByTitle")->GetObjectID();
    cursor.SetIndexID(byTitle);
    std::vector<std::string> titles;
    TZYRBTreeIndex& index = table.GetIndexManager()->GetIndex(byTitle);
    cursor.SetToBegin();
    while (table.GetNextRecord(&cursor, nmNext) == nsRead) {
      titles.push_back(ReadValue(table, cursor.GetRecordBuffer().Data(), kTitle, s));
      TZYRKeyPath path;
      EXPECT_TRUE(index.FindRecordKeyPath(s, cursor.GetRecordID(), cursor.GetRecordBuffer().Data(), path))
          << titles.back();
    }
    cursor.SetIndexID(-1);  // physical order again
    std::vector<std::string> expected;
    for (const auto& [title, body] : Expected[t]) expected.push_back(title);
    EXPECT_EQ(titles, expected);  // "row 1" < "row 10" < "row 2": the map's order too
    EXPECT_EQ(table.GetRecordCount(&cursor, false), int64_t(Expected[t].size()));
    EXPECT_EQ(Contents(table, cursor), Expected[t]);
  }
  Db.CheckAllIndexes();
}

TEST(DiskTableTransactions, AnotherProcessSeesCommitsWholeAndNothingElse) {
  ScratchDir dir;
  TState state;
  const std::string file = NewDatabaseWithRows(dir, &state);
  TTables db(file);
  TPeer peer(file);
  ASSERT_EQ(peer.Do(TPeer::Count, 0), kFirstRows);

  // The peer commits a transaction over the three tables: seen here whole.
  ASSERT_EQ(peer.Do(TPeer::Start), 1);
  TState committed = state;
  for (const TChange& c : {TChange{0, 'u', 1}, TChange{1, 'd', 2}, TChange{2, 'i', 11}, TChange{2, 'u', 0}}) {
    ASSERT_EQ(peer.Make(c), 1);
    Apply(c, 30, committed);
  }
  CheckThroughTitles(db, state);
  ASSERT_EQ(peer.Do(TPeer::Commit), 1);
  state = committed;
  CheckThroughTitles(db, state);

  // A session of this process changes Orders in a transaction; the peer
  // changes Notes in one of its own and rolls it back. Neither sees the
  // other's changes, and the rollback leaves this transaction's view as it
  // was. (A transaction holds S on every table its session has open, so
  // this one opens Orders only, or the peer could not write Notes.)
  {
    TOpened writer(file, "Orders");
    TSession& session = writer.Connection.Session;
    session.StartTransaction();
    TContents mine = state[0];
    Insert(writer.T(), writer.C(), Title(20), Body(20, 0));
    mine[Title(20)] = Body(20, 0);
    Update(writer.T(), writer.C(), Title(1), Title(1), Body(1, 40));
    mine[Title(1)] = Body(1, 40);
    ASSERT_EQ(peer.Do(TPeer::Start), 1);
    for (const TChange& c : {TChange{2, 'i', 21}, TChange{2, 'i', 22}, TChange{2, 'd', 0}}) ASSERT_EQ(peer.Make(c), 1);
    EXPECT_EQ(peer.Do(TPeer::Count, 2), int32_t(state[2].size()) + 1) << "the peer's own view";
    EXPECT_EQ(peer.Do(TPeer::Count, 0), int32_t(state[0].size())) << "uncommitted rows seen elsewhere";
    CheckThroughTitles(db, state);
    EXPECT_EQ(Contents(writer.T(), writer.C()), mine);
    ASSERT_EQ(peer.Do(TPeer::Rollback), 1);
    EXPECT_EQ(peer.Do(TPeer::Count, 2), int32_t(state[2].size()));
    EXPECT_EQ(Contents(writer.T(), writer.C()), mine) << "the peer's rollback changed this transaction's view";
    CheckIndexes(writer.T(), writer.C());
    session.Commit(true);
    state[0] = mine;
  }
  CheckThroughTitles(db, state);
  EXPECT_EQ(peer.Do(TPeer::Count, 0), int32_t(state[0].size()));

  // The peer is killed inside a transaction that changed two tables (some
  // of its pages already in the file): its changes are gone, its locks and
  // its session slot free.
  const int32_t peerSession = peer.Do(TPeer::Session);
  ASSERT_EQ(peer.Do(TPeer::Start), 1);
  for (const TChange& c : {TChange{0, 'd', 0}, TChange{1, 'u', 1}, TChange{2, 'd', 11}}) ASSERT_EQ(peer.Make(c), 1);
  for (int r = 30; r < 40; ++r) ASSERT_EQ(peer.Make({1, 'i', r}), 1);
  peer.Kill();
  CheckThroughTitles(db, state);
  // This process may now write every table the peer held for writing.
  db.Connection.Session.StartTransaction();
  for (const TChange& c : kTxns[0]) {
    RunChange(db, c, 0);
    Apply(c, 0, state);
  }
  db.Connection.Session.Commit(true);
  CheckThroughTitles(db, state);
  // Every slot but this process's own connects again, the dead peer's too.
  const int32_t slots = db.Connection.Data.GetMaxSessionCount();
  std::vector<std::unique_ptr<TSession>> others;
  bool peerSlotFree = false;
  for (int32_t i = 1; i < slots; ++i) {
    others.push_back(std::make_unique<TSession>(file, ""));
    EXPECT_EQ(NativeErrorOf([&] { db.Connection.Data.ConnectSession(*others.back()); }), 0) << "slot " << i;
    peerSlotFree |= others.back()->GetSessionID() == peerSession;
  }
  EXPECT_TRUE(peerSlotFree);
  for (auto& s : others) db.Connection.Data.DisconnectSession(*s);
  // A new process reads the same, and the file is whole.
  EXPECT_EQ(InChild([&] {
              TTables other(file);
              CheckThroughTitles(other, state);
              return ::testing::Test::HasFailure() ? 1 : 0;
            }),
            0);
  CheckFileWhole(file);
}

// A writer in another process commits an insert and an update at a time
// while this process reads the same table in a tight loop of batches, each
// taking and giving back its S lock (and, when it meets the writer's RW,
// waiting for it under the locks file's mutex). Every commit lands and says
// so, and the writer's session gives back all its locks.
TEST(DiskTableTransactions, ACommitBesideABusyReaderGivesBackEveryLock) {
  constexpr int kCommits = 30;
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Orders"});
  TOpened reader(file, "Orders");
  Insert(reader.T(), reader.C(), Title(0), Body(0, 0));
  const auto writer = [&]() -> int {
    // Exit codes: 0 all well, 1 + i the commit i failed, 100 the disconnect
    // failed. _Exit: the connection, closed here, is not closed again.
    auto opened = std::make_unique<TOpened>(file, "Orders");
    // Synced commits hold RW long enough for the reader to wait for it.
    opened->Connection.Data.GetDiskPageManager()->SetSyncCommits(true);
    for (int i = 0; i < kCommits; ++i) {
      try {
        opened->Connection.Session.StartTransaction();
        // Written before, the table's every record is locked for the update.
        Insert(opened->T(), opened->C(), Title(i + 1), Body(i + 1, 0));
        Update(opened->T(), opened->C(), Title(0), Title(0), Body(0, i + 1));
        opened->Connection.Session.Commit(true);
      } catch (const EZYRException& e) {
        std::fprintf(stderr, "commit %d: %s\n", i, e.what());
        std::_Exit(1 + i);
      }
    }
    opened->T().CloseTable(&opened->C());
    try {
      opened->Connection.Data.DisconnectSession(opened->Connection.Session);
    } catch (const EZYRException& e) {
      std::fprintf(stderr, "disconnect: %s\n", e.what());
      std::_Exit(100);
    }
    std::_Exit(0);
  };
  const pid_t pid = kv::test::StartChild(writer);
  ASSERT_GT(pid, 0);
  int status = 0, batches = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
    reader.T().BeginBatch(&reader.C());
    reader.T().EndBatch(&reader.C());
    ++batches;
  }
  ASSERT_EQ(ended, pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "after " << batches << " batches";
  const TContents rows = Contents(reader.T(), reader.C());
  EXPECT_EQ(rows.size(), size_t(kCommits + 1));
  EXPECT_TRUE(rows.at(Title(0)) == Body(0, kCommits)) << "the last update is not the one seen";
}

}  // namespace
}  // namespace disktabletransactions_test
}  // namespace kv::engine
