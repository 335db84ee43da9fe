// Atomic commit: a process killed at any write or sync of a run of commits
// (the files as each left them, from one run, where no other process holds
// the file) leaves a database that opens with every page of the interrupted commit all
// old or all new, the header counter in agreement, and every earlier commit
// intact; the journal reaches the disk before the first page is overwritten.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/journal/ZYRJournalFormat.h"
#include "platform/os/WriteHook.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace commit_crash_test {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr int32_t kPageSize = 512;
constexpr int kPages = 5;    // pages every commit rewrites
constexpr int kCommits = 4;  // commits of the workload
constexpr int32_t kSession = 1;

std::unique_ptr<TZYRDiskPageManager> Open(const std::string& name, bool exclusive, bool readOnly = false) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{3, 5});
  store->OpenFile(name, readOnly, exclusive, false);
  return store;
}

void Stamp(TZYRPage* p, int value) {
  std::memset(p->GetData(), value, size_t(p->GetDataSize()));
  StoreLE32(p->GetData(), uint32_t(p->GetPageNo()));
  p->SetDirty(true);
}

// Stamp of a page, -1 when its bytes are not one whole stamp.
int StampOf(TZYRPageManager& store, int32_t no) {
  TZYRPage* p = store.GetPage(kSession, no);
  int value = p->GetData()[4];
  bool whole = LoadLE32(p->GetData()) == uint32_t(no);
  for (int i = 4; i < p->GetDataSize(); ++i) whole = whole && p->GetData()[i] == value;
  store.ReleasePage(p);
  return whole ? value : -1;
}

// A database whose Pages pages from 3 on hold stamp 0.
std::string MakeDatabase(const ScratchDir& dir, int Pages = kPages) {
  std::string name = dir.File("crash" + std::to_string(Pages) + ".adb");
  TZYRDiskPageManager store({3, 5});
  store.CreateFile(name, kPageSize, 8);
  for (int i = 0; i < Pages; ++i) {
    TZYRPage* p = store.AddNewPage(kSession);
    Stamp(p, 0);
    store.ReleasePage(p);
  }
  store.ApplyChanges(kSession);
  store.CloseFile();
  return name;
}

// Commit i rewrites every page with stamp i and adds Added pages of its own
// (when Spill holds the session to two pages in memory, the new pages are
// written before the commit and the old ones parked in a temporary file); the progress pipe gets 'b' before and 'e' after each commit.
void Workload(const std::string& name, bool exclusive, bool sync, int added, bool spill, int progress) {
  auto store = Open(name, exclusive);
  store->SetSyncCommits(sync);
  if (spill) store->SetDirtyMemoryLimit(2 * kPageSize);
  for (int i = 1; i <= kCommits; ++i) {
    for (int n = 0; n < kPages; ++n) {
      TZYRPage* p = store->GetPage(kSession, 3 + n);
      Stamp(p, i);
      store->ReleasePage(p);
    }
    for (int a = 0; a < added; ++a) {
      TZYRPage* fresh = store->AddNewPage(kSession);
      Stamp(fresh, i);
      store->ReleasePage(fresh);
    }
    (void)!::write(progress, "b", 1);
    store->ApplyChanges(kSession);
    (void)!::write(progress, "e", 1);
  }
  store->CloseFile();
}

// Runs the workload in a child killed at event killAt (0: never); answers
// the child's exit code and the commits it began and ended.
int RunChild(const std::string& name, bool exclusive, bool sync, int added, bool spill, int killAt, int* begun,
             int* ended) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  int rc = kv::test::InChild([&] {
    ::close(fds[0]);
    kv::test::ArmCrash(killAt);
    Workload(name, exclusive, sync, added, spill, fds[1]);
    const int events = kv::test::DisarmCrash();
    return killAt == 0 ? 100 + events : 0;  // a dry run reports its event count
  });
  ::close(fds[1]);
  *begun = *ended = 0;
  char c;
  while (::read(fds[0], &c, 1) == 1) ++*(c == 'b' ? begun : ended);
  ::close(fds[0]);
  return rc;
}

bool JournalHoldsCommit(const std::string& name) {
  std::string journal = TZYRRollbackJournal::JournalFileName(name);
  int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[8] = {};
  bool valid = ::pread(fd, magic, 8, 0) == 8 && std::memcmp(magic, journalformat::kMagic, 8) == 0;
  ::close(fd);
  return valid;
}

TEST(CommitCrashTest, KilledAtEveryWriteLosesNoCommittedPage) {
  struct Case {
    bool exclusive, sync;
    int added;   // new pages per commit
    bool spill;  // new pages written before their commit
  };
  for (Case c : {Case{true, true, 1, false}, Case{false, true, 1, false}, Case{true, false, 1, false},
                 Case{false, true, 3, true}, Case{true, true, 1, true}}) {
    SCOPED_TRACE(std::string(c.exclusive ? "exclusive" : "shared") + (c.sync ? ", synced" : ", unsynced") +
                 (c.spill ? ", new pages written early, old ones parked" : ""));
    ScratchDir dir, work, states;
    std::string base = MakeDatabase(dir);
    int32_t baseCounter = Open(base, true)->GetStateCounter();
    std::string name = work.File("work.adb");

    // What a kill at each event leaves, from one run.
    std::filesystem::copy_file(base, name);
    int total = 0;
    kv::test::TCrashState end;
    const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
        work.Path(), states.Path(),
        [&](int Progress) { Workload(name, c.exclusive, c.sync, c.added, c.spill, Progress); }, &total, &end);
    ASSERT_EQ(end.Ended, kCommits);
    ASSERT_EQ(int(kills.size()), total);
    ASSERT_GT(total, kCommits * (kPages + 3));

    int hotJournals = 0;
    for (const kv::test::TCrashState& kill : kills) {
      SCOPED_TRACE("killed at event " + std::to_string(kill.Event));
      kv::test::RestoreCrashState(kill, work.Path());
      const int begun = kill.Begun, ended = kill.Ended;

      const bool hot = JournalHoldsCommit(name);
      if (hot) {
        ++hotJournals;
        // A reader cannot roll the commit back, so it must not read past it.
        EXPECT_EQ(NativeErrorOf([&] { Open(name, false, true); }), 50038);
      }
      auto store = Open(name, false);
      EXPECT_FALSE(JournalHoldsCommit(name));
      int stamp = StampOf(*store, 3);
      EXPECT_TRUE(stamp == ended || (stamp == begun && begun == ended + 1)) << stamp;
      for (int n = 1; n < kPages; ++n) EXPECT_EQ(StampOf(*store, 3 + n), stamp) << "page " << 3 + n;
      // A rolled-back commit moves the counter two past the restored one, so
      // pages another process cached under the dead writer's counter go stale.
      EXPECT_EQ(store->GetStateCounter(), baseCounter + stamp + (hot ? 2 : 0));
      // The pages the finished commits added are intact too.
      for (int i = 1; i <= stamp; ++i)
        for (int a = 0; a < c.added; ++a) EXPECT_EQ(StampOf(*store, 3 + kPages + (i - 1) * c.added + a), i);
      // Pages in use are exactly the maps and the committed pages: those the
      // interrupted commit had taken (the file grown, map bits set) are given
      // back by the rollback. A shared file marks a page in use when it is
      // allocated, before the commit's journal exists: a kill before the
      // journal is valid still leaves such a page taken.
      const int32_t reachable = 3 + kPages + stamp * c.added;
      const int32_t taken = store->GetPageCount() - store->GetFreeSpaceManager()->GetFreePageCount();
      if (c.exclusive || hot)
        EXPECT_EQ(taken, reachable);
      else
        EXPECT_GE(taken, reachable);
      store->CloseFile();
    }
    EXPECT_GT(hotJournals, 0);  // some kills did fall inside a commit's page writes
  }
}

// A commit whose old pages fill a journal of several writes (over a MiB) and
// whose new pages are listed in a record of several pieces, the writer
// killed at each event of it: the pages open all old or all new, and a
// commit rolled back gives its new pages back.
TEST(CommitCrashTest, JournalOfSeveralWritesKilledAtEachEventKeepsOneState) {
  constexpr int kMany = 2200;  // 512-byte pages: journal records past one MiB
  constexpr int kNew = 1200;   // numbers put together in two pieces, inside the maps' first interval
  ScratchDir dir, work, states;
  const std::string base = MakeDatabase(dir, kMany), name = work.File("work.adb");
  int32_t baseTaken = 0;
  {
    auto store = Open(base, true);
    baseTaken = store->GetPageCount() - store->GetFreeSpaceManager()->GetFreePageCount();
  }
  std::vector<int32_t> pages;
  for (int32_t no = 3; (int)pages.size() < kMany; ++no)
    if (no % (8 * (kPageSize - dbformat::kPageHeaderSize)) != 0) pages.push_back(no);
  // What a kill at each event leaves, from one run.
  std::filesystem::copy_file(base, name);
  int total = 0;
  const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
      work.Path(), states.Path(),
      [&](int) {
        auto store = Open(name, false);
        for (int32_t no : pages) {
          TZYRPage* p = store->GetPage(kSession, no);
          Stamp(p, 1);
          store->ReleasePage(p);
        }
        for (int n = 0; n < kNew; ++n) {
          TZYRPage* fresh = store->AddNewPage(kSession);
          Stamp(fresh, 1);
          store->ReleasePage(fresh);
        }
        store->ApplyChanges(kSession);
        store->CloseFile();
      },
      &total);
  ASSERT_GT(total, 4);
  ASSERT_EQ(int(kills.size()), total);
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE("killed at event " + std::to_string(kill.Event));
    kv::test::RestoreCrashState(kill, work.Path());
    const bool hot = JournalHoldsCommit(name);
    auto store = Open(name, false);
    const int first = StampOf(*store, pages.front());
    EXPECT_TRUE(first == 0 || first == 1) << first;
    // A shared file marks new pages in use before its journal is valid: a
    // kill before then may leave them taken.
    const int32_t taken = store->GetPageCount() - store->GetFreeSpaceManager()->GetFreePageCount();
    if (first == 1 || hot) EXPECT_EQ(taken, baseTaken + (first == 1 ? kNew : 0));
    // Pages from every piece of the journal and every run of page writes.
    int differing = 0;
    for (size_t i = 0; i < pages.size(); i += 37) differing += StampOf(*store, pages[i]) != first;
    differing += StampOf(*store, pages.back()) != first;
    EXPECT_EQ(differing, 0);
    store->CloseFile();
  }
}

// Stores that keep the file open while the writer is killed see every page of
// the interrupted commit all old or all new on their next read, with no
// reopen and no commit of their own: a writable one rolls the dead writer's
// journal back first, a read-only one refuses until somebody has.
TEST(CommitCrashTest, KilledAtEveryWriteLeavesOpenStoresAWholeView) {
  ScratchDir dir;
  std::string base = MakeDatabase(dir);
  std::string name = dir.File("work.adb");
  int begun, ended;
  std::filesystem::copy_file(base, name);
  int total = RunChild(name, false, true, 1, false, 0, &begun, &ended) - 100;
  ASSERT_EQ(ended, kCommits);
  const auto wholeStamp = [](TZYRPageManager& store) {
    int stamp = StampOf(store, 3);
    for (int n = 1; n < kPages; ++n)
      if (StampOf(store, 3 + n) != stamp) return -1;
    return stamp;
  };
  int hotJournals = 0;
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("killed at event " + std::to_string(k));
    std::filesystem::copy_file(base, name, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(TZYRRollbackJournal::JournalFileName(name));
    auto reader = Open(name, false, true);
    auto writable = Open(name, false);
    ASSERT_EQ(wholeStamp(*reader), 0);  // cached before the writer runs
    ASSERT_EQ(wholeStamp(*writable), 0);
    ASSERT_EQ(RunChild(name, false, true, 1, false, k, &begun, &ended), 77);
    // A writer killed before its first write to the database leaves a valid
    // journal but an unchanged file, which is read as it is.
    int seen = -2;
    if (JournalHoldsCommit(name)) ++hotJournals;
    const int32_t refused = NativeErrorOf([&] { seen = wholeStamp(*reader); });
    EXPECT_TRUE(refused == 0 || refused == 50038) << refused;
    const int stamp = wholeStamp(*writable);
    EXPECT_TRUE(stamp == ended || (stamp == begun && begun == ended + 1)) << stamp;
    EXPECT_TRUE(refused != 0 || seen == stamp) << seen;
    EXPECT_EQ(wholeStamp(*reader), stamp);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(hotJournals, 0);
}

// Every write and sync, with the file it went to.
struct Event {
  os::WriteEventKind Kind;
  bool Journal;
  int64_t Position;
};
std::vector<Event> gLog;
void LoggingHook(const os::WriteEvent& e) {
  char path[512] = {};
  std::string link = "/proc/self/fd/" + std::to_string(e.Descriptor);
  ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  std::string target = n > 0 ? std::string(path, size_t(n)) : "";
  gLog.push_back({e.Kind, target.ends_with("-journal"), e.Position});
}

TEST(CommitCrashTest, JournalIsSyncedBeforeThePagesAndInvalidatedAfterThem) {
  ScratchDir dir;
  std::string name = MakeDatabase(dir);
  auto store = Open(name, false);
  for (int n = 0; n < kPages; ++n) {
    TZYRPage* p = store->GetPage(kSession, 3 + n);
    Stamp(p, 9);
    store->ReleasePage(p);
  }
  gLog.clear();
  os::SetWriteHook(LoggingHook);
  store->ApplyChanges(kSession);
  os::SetWriteHook(nullptr);

  const int64_t pagesStart = dbformat::kHeaderSize + 2 + dbformat::kReservedLength;
  size_t firstPageWrite = gLog.size(), journalSync = gLog.size(), lastDbSync = 0, invalidate = 0;
  for (size_t i = 0; i < gLog.size(); ++i) {
    const Event& e = gLog[i];
    if (!e.Journal && e.Kind == os::WriteEventKind::Write && e.Position >= pagesStart)
      firstPageWrite = std::min(firstPageWrite, i);
    if (e.Journal && e.Kind == os::WriteEventKind::Sync) journalSync = std::min(journalSync, i);
    if (!e.Journal && e.Kind == os::WriteEventKind::Sync) lastDbSync = i;
    if (e.Journal && e.Kind == os::WriteEventKind::Write) invalidate = i;
  }
  ASSERT_LT(firstPageWrite, gLog.size());
  EXPECT_LT(journalSync, firstPageWrite);
  EXPECT_LT(lastDbSync, invalidate);
  EXPECT_GT(lastDbSync, firstPageWrite);
  EXPECT_EQ(gLog.back().Kind, os::WriteEventKind::Sync);
  EXPECT_TRUE(gLog.back().Journal);
  store->CloseFile();
  EXPECT_FALSE(std::filesystem::exists(TZYRRollbackJournal::JournalFileName(name)));
}

TEST(CommitCrashTest, ANewDatabaseNeverReceivesAnOldJournal) {
  ScratchDir dir;
  std::string base = MakeDatabase(dir);
  std::string name = dir.File("work.adb");
  std::filesystem::copy_file(base, name);
  // Find a kill that leaves a valid journal behind.
  int begun, ended;
  int total = RunChild(name, true, true, 1, false, 0, &begun, &ended) - 100;
  bool hot = false;
  for (int k = 1; k <= total && !hot; ++k) {
    std::filesystem::copy_file(base, name, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(RunChild(name, true, true, 1, false, k, &begun, &ended), 77);
    hot = JournalHoldsCommit(name);
  }
  ASSERT_TRUE(hot);
  {
    TZYRDiskPageManager store({3, 5});
    store.CreateFile(name, kPageSize, 8);
    TZYRPage* p = store.AddNewPage(kSession);
    Stamp(p, 42);
    store.ReleasePage(p);
    store.ApplyChanges(kSession);
    store.CloseFile();
  }
  auto store = Open(name, true);
  EXPECT_EQ(StampOf(*store, 3), 42);
  EXPECT_EQ(store->GetPageCount(), 4);
}

}  // namespace
}  // namespace commit_crash_test
}  // namespace kv::engine
