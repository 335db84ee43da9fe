// The page store under a hostile workload: random page changes, frees, page
// reuse, statements taken back and commits of a session held to a few pages
// of memory (its own new pages written early), compared with a model after
// every step, after reopening, and after a process killed mid-way.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/crypto/ZYRCrypto.h"
#include "common/crypto/Aes.h"
#include "engine/storage/pages/ZYRCryptoPageCipher.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace pagestore_hostile_test {
namespace {

using testing::ScratchDir;

constexpr int32_t kSession = 1;
constexpr int32_t kReader = 2;

TZYRCryptoInfo Aes() {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = craRijndael_128;
  info.CryptoMode = acmCBC;
  info.Password = "hostile";
  return info;
}

std::unique_ptr<TZYRDiskPageManager> OpenStore(const std::string& file, bool encrypted, bool exclusive,
                                               int32_t pageSize = 0) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
  if (encrypted) store->SetCryptoInfo(Aes());
  if (pageSize > 0) {
    store->CreateFile(file, pageSize, 8);
  } else {
    bool readOnly = false;
    store->OpenFile(file, readOnly, exclusive, false);
  }
  return store;
}

// Fills the whole data area from the page number and a version.
void Stamp(TZYRPage* p, uint32_t version) {
  uint8_t* d = p->GetData();
  StoreLE32(d, uint32_t(p->GetPageNo()));
  StoreLE32(d + 4, version);
  for (int i = 8; i < p->GetDataSize(); ++i) d[i] = uint8_t(version * 7 + uint32_t(i));
  p->SetDirty(true);
}

// The version a page holds whole, or -1.
int64_t VersionOf(TZYRPageManager& store, int32_t session, int32_t no) {
  TZYRPage* p = store.GetPage(session, no);
  const uint8_t* d = p->GetData();
  const uint32_t version = LoadLE32(d + 4);
  bool whole = LoadLE32(d) == uint32_t(no);
  for (int i = 8; i < p->GetDataSize() && whole; ++i) whole = d[i] == uint8_t(version * 7 + uint32_t(i));
  store.ReleasePage(p);
  return whole ? int64_t(version) : -1;
}

int64_t UsedPages(TZYRDiskPageManager& store) {
  return store.GetPageCount() - store.GetFreeSpaceManager()->GetFreePageCount();
}

// A session's pages as the model sees them.
struct Model {
  std::map<int32_t, uint32_t> Committed;
  std::map<int32_t, uint32_t> Session;   // what the session reads
  std::set<int32_t> Removed;             // removed, freed by the commit
  std::map<int32_t, uint32_t> StatementSession;
  std::set<int32_t> StatementRemoved;
  bool InStatement = false;
  uint32_t NextVersion = 1;
  std::function<void()> BeforeCommit, AfterCommit;  // nil: nothing
};

void Commit(TZYRPageManager& store, Model& m) {
  if (m.BeforeCommit) m.BeforeCommit();
  store.ApplyChanges(kSession);
  m.InStatement = false;
  m.Committed = m.Session;
  m.Removed.clear();
  if (m.AfterCommit) m.AfterCommit();
}

void ExpectSessionView(TZYRPageManager& store, const Model& m) {
  for (auto& [no, v] : m.Session) ASSERT_EQ(VersionOf(store, kSession, no), int64_t(v)) << "page " << no;
}

// Random steps against the model; Steps of them, then a commit.
// Stores that change memory blocks in place (memory, temporary) neither hide
// uncommitted bytes from other sessions nor take them back on a cancel: Disk
// false leaves those steps out.
void RunSteps(TZYRPageManager& store, Model& m, std::mt19937& rng, int steps, bool Disk = true) {
  auto pick = [&](const std::map<int32_t, uint32_t>& pages) {
    auto it = pages.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, pages.size() - 1)(rng));
    return it->first;
  };
  for (int s = 0; s < steps; ++s) {
    const int op = std::uniform_int_distribution<int>(0, 99)(rng);
    SCOPED_TRACE("step " + std::to_string(s) + " op " + std::to_string(op));
    if (op < 30 || m.Session.empty()) {
      TZYRPage* p = store.AddNewPage(kSession);
      const int32_t no = p->GetPageNo();
      ASSERT_FALSE(m.Session.count(no)) << "page " << no << " given twice";
      ASSERT_FALSE(m.Removed.count(no)) << "page " << no << " reused before its free was committed";
      Stamp(p, m.NextVersion);
      store.ReleasePage(p);
      m.Session[no] = m.NextVersion++;
    } else if (op < 60) {
      const int32_t no = pick(m.Session);
      TZYRPage* p = store.GetPage(kSession, no);
      Stamp(p, m.NextVersion);
      store.ReleasePage(p);
      m.Session[no] = m.NextVersion++;
    } else if (op < 70) {
      const int32_t no = pick(m.Session);
      ASSERT_EQ(VersionOf(store, kSession, no), int64_t(m.Session[no])) << "page " << no;
    } else if (op < 76) {
      if (m.Committed.empty() || !Disk) continue;
      const int32_t no = pick(m.Committed);
      ASSERT_EQ(VersionOf(store, kReader, no), int64_t(m.Committed[no])) << "reader, page " << no;
    } else if (op < 84) {
      const int32_t no = pick(m.Session);
      store.RemovePage(kSession, no);
      m.Session.erase(no);
      m.Removed.insert(no);
    } else if (op < 88) {
      if (m.InStatement) continue;
      store.BeginStatement(kSession);
      m.InStatement = true;
      m.StatementSession = m.Session;
      m.StatementRemoved = m.Removed;
    } else if (op < 91) {
      if (!m.InStatement) continue;
      store.EndStatement(kSession);
      m.InStatement = false;
    } else if (op < 96) {
      if (!m.InStatement) continue;
      store.RollbackStatement(kSession);
      m.InStatement = false;
      m.Session = m.StatementSession;
      m.Removed = m.StatementRemoved;
      ASSERT_NO_FATAL_FAILURE(ExpectSessionView(store, m));
    } else if (op < 98) {
      if (!Disk) continue;
      store.CancelChanges(kSession);
      m.InStatement = false;
      m.Session = m.Committed;
      m.Removed.clear();
      ASSERT_NO_FATAL_FAILURE(ExpectSessionView(store, m));
    } else {
      Commit(store, m);
    }
  }
}

// Random work on a store whose session keeps at most a few pages in memory,
// clear and enciphered, odd page sizes: every step agrees with the model,
// every commit keeps the pages in use at the pages committed (no leak, no
// double free), and the file reopened holds the last commit.
TEST(PageStoreHostileTest, RandomWorkAgreesWithTheModel) {
  struct Case {
    bool Encrypted;
    int32_t PageSize;
    int32_t MemoryPages;  // dirty memory limit in pages
  };
  for (Case c : {Case{false, 301, 4}, Case{true, 512, 3}, Case{false, 72, 1}, Case{true, 1040, 6}, Case{true, 1000, 2}}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.Encrypted ? "AES" : "clear") + " page size " + std::to_string(c.PageSize) +
                   " seed " + std::to_string(seed));
      ScratchDir dir;
      const std::string file = dir.File("hostile.adb");
      auto store = OpenStore(file, c.Encrypted, true, c.PageSize);
      store->SetDirtyMemoryLimit(int64_t(c.MemoryPages) * c.PageSize);
      const int64_t baseUsed = UsedPages(*store);
      std::mt19937 rng(seed);
      Model m;
      for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(RunSteps(*store, m, rng, 60));
        ASSERT_NO_FATAL_FAILURE(ExpectSessionView(*store, m));
        Commit(*store, m);
        EXPECT_EQ(UsedPages(*store), baseUsed + int64_t(m.Committed.size()));
        for (auto& [no, v] : m.Committed) ASSERT_EQ(VersionOf(*store, kReader, no), int64_t(v)) << no;
        if (round % 2 == 1) {
          store->CloseFile();
          store = OpenStore(file, c.Encrypted, round % 4 == 1);
          store->SetDirtyMemoryLimit(int64_t(c.MemoryPages) * c.PageSize);
          EXPECT_EQ(UsedPages(*store), baseUsed + int64_t(m.Committed.size()));
          for (auto& [no, v] : m.Committed) ASSERT_EQ(VersionOf(*store, kReader, no), int64_t(v)) << no;
        }
      }
      store->CloseFile();
    }
  }
}

// A commit whose changed pages all went to the file early (a session that
// only added pages, held to one page of memory) is as durable as any other:
// the process killed right after it leaves a database that opens and holds
// the pages.
TEST(PageStoreHostileTest, ACommitOfPagesAllWrittenEarlySurvivesAKill) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "AES" : "clear");
    ScratchDir dir;
    const std::string file = dir.File("early.adb");
    int64_t used = 0;
    {
      auto made = OpenStore(file, encrypted, true, 512);
      used = UsedPages(*made);
      made->CloseFile();
    }
    constexpr int kAdded = 20;
    std::vector<int32_t> pages(kAdded, -1);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int rc = kv::test::InChild([&] {
      ::close(fds[0]);
      auto store = OpenStore(file, encrypted, true);
      store->SetDirtyMemoryLimit(512);
      for (int i = 0; i < kAdded; ++i) {
        TZYRPage* p = store->AddNewPage(kSession);
        Stamp(p, uint32_t(100 + i));
        int32_t no = p->GetPageNo();
        store->ReleasePage(p);
        (void)!::write(fds[1], &no, sizeof no);
      }
      store->ApplyChanges(kSession);
      ::_exit(kv::test::kCrashedExitCode);  // killed before anything else is written
      return 0;
    });
    ::close(fds[1]);
    for (int i = 0; i < kAdded; ++i) ASSERT_EQ(::read(fds[0], &pages[size_t(i)], sizeof(int32_t)), 4);
    ::close(fds[0]);
    ASSERT_EQ(rc, kv::test::kCrashedExitCode);
    auto store = OpenStore(file, encrypted, false);
    for (int i = 0; i < kAdded; ++i) EXPECT_EQ(VersionOf(*store, kReader, pages[size_t(i)]), 100 + i);
    EXPECT_EQ(UsedPages(*store), used + kAdded);
    store->CloseFile();
  }
}

using Snapshot = std::map<int32_t, uint32_t>;

void WriteAll(int fd, const void* p, size_t n) { (void)!::write(fd, p, n); }

// The random work of a child on a copy of the base database: 'b' before each
// commit and 'e' after it to fd, then the committed pages to pages.
void CrashWorkload(const std::string& file, bool encrypted, bool exclusive, const Snapshot& base, uint32_t seed,
                   int fd, int pages) {
  auto store = OpenStore(file, encrypted, exclusive);
  store->SetDirtyMemoryLimit(3 * 512);
  Model m;
  m.Committed = m.Session = base;
  m.NextVersion = 1000;
  m.BeforeCommit = [&] { WriteAll(fd, "b", 1); };
  m.AfterCommit = [&] {
    WriteAll(fd, "e", 1);
    const uint32_t n = uint32_t(m.Committed.size());
    WriteAll(pages, &n, 4);
    for (auto& [no, v] : m.Committed) {
      WriteAll(pages, &no, 4);
      WriteAll(pages, &v, 4);
    }
  };
  std::mt19937 rng(seed);
  for (int i = 0; i < 3; ++i) {
    RunSteps(*store, m, rng, 16);
    if (::testing::Test::HasFailure()) ::_exit(3);
    Commit(*store, m);
  }
  store->CloseFile();
}

struct ChildRun {
  int Code = 0;
  int Begun = 0;
  std::vector<Snapshot> Commits;
};

ChildRun RunCrashChild(const std::string& file, bool encrypted, bool exclusive, const Snapshot& base,
                       uint32_t seed, int killAt) {
  int fds[2];
  ChildRun run;
  if (::pipe(fds) != 0) return run;
  run.Code = kv::test::InChild([&] {
    ::close(fds[0]);
    kv::test::ArmCrash(killAt);
    CrashWorkload(file, encrypted, exclusive, base, seed, fds[1], fds[1]);
    const int events = kv::test::DisarmCrash();
    return killAt == 0 ? 100 + std::min(events, 150) : 0;
  });
  ::close(fds[1]);
  char c;
  while (::read(fds[0], &c, 1) == 1) {
    if (c == 'b') {
      ++run.Begun;
      continue;
    }
    uint32_t n = 0;
    if (::read(fds[0], &n, 4) != 4) break;
    Snapshot snap;
    for (uint32_t i = 0; i < n; ++i) {
      int32_t no = 0;
      uint32_t v = 0;
      if (::read(fds[0], &no, 4) != 4 || ::read(fds[0], &v, 4) != 4) break;
      snap[no] = v;
    }
    run.Commits.push_back(std::move(snap));
  }
  ::close(fds[0]);
  return run;
}

bool Holds(TZYRPageManager& store, const Snapshot& snap) {
  try {
    for (auto& [no, v] : snap)
      if (VersionOf(store, kReader, no) != int64_t(v)) return false;
  } catch (const EZYRException&) {
    return false;  // a page past the file: a state the file does not hold
  }
  return true;
}

// A process killed at any write of random work (statements taken back, pages
// freed and reused, new pages written before their commit; the files as each
// write left them, from one run) leaves a database
// that opens holding the last commit it finished or the one it was in, and
// whose free-space maps give none of its pages to a new owner.
TEST(PageStoreHostileTest, KilledAtEveryWriteOfRandomWorkKeepsACommittedState) {
  struct Case {
    bool Encrypted, Exclusive;
    uint32_t Seed;
  };
  for (Case c : {Case{false, true, 11}, Case{true, false, 12}}) {
    SCOPED_TRACE(std::string(c.Encrypted ? "AES" : "clear") + (c.Exclusive ? " exclusive" : " shared"));
    ScratchDir dir;
    const std::string baseFile = dir.File("base.adb");
    Snapshot base;
    {
      auto store = OpenStore(baseFile, c.Encrypted, true, 512);
      for (uint32_t i = 0; i < 12; ++i) {
        TZYRPage* p = store->AddNewPage(kSession);
        Stamp(p, i + 1);
        base[p->GetPageNo()] = i + 1;
        store->ReleasePage(p);
      }
      store->ApplyChanges(kSession);
      store->CloseFile();
    }
    ScratchDir work, states;
    const std::string file = work.File("work.adb");
    std::filesystem::copy_file(baseFile, file);
    const ChildRun dry = RunCrashChild(file, c.Encrypted, c.Exclusive, base, c.Seed, 0);
    ASSERT_GE(dry.Code, 100);
    ASSERT_GE(dry.Commits.size(), 3u);
    // What a kill at each event leaves, from one run of the same work; its
    // commits through a pipe of their own.
    std::filesystem::copy_file(baseFile, file, std::filesystem::copy_options::overwrite_existing);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int total = 0;
    const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
        work.Path(), states.Path(),
        [&](int Progress) {
          ::close(fds[0]);
          CrashWorkload(file, c.Encrypted, c.Exclusive, base, c.Seed, Progress, fds[1]);
        },
        &total);
    ::close(fds[1]);
    std::vector<char> committed;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) committed.insert(committed.end(), buf, buf + n);
    ::close(fds[0]);
    ASSERT_GT(total, 20);
    ASSERT_EQ(int(kills.size()), total);
    {
      // The run did the dry run's work.
      std::vector<char> expected;
      for (const Snapshot& snap : dry.Commits) {
        const uint32_t n = uint32_t(snap.size());
        expected.insert(expected.end(), reinterpret_cast<const char*>(&n), reinterpret_cast<const char*>(&n) + 4);
        for (auto& [no, v] : snap) {
          expected.insert(expected.end(), reinterpret_cast<const char*>(&no), reinterpret_cast<const char*>(&no) + 4);
          expected.insert(expected.end(), reinterpret_cast<const char*>(&v), reinterpret_cast<const char*>(&v) + 4);
        }
      }
      ASSERT_TRUE(committed == expected) << "the work is not repeatable";
    }
    for (const kv::test::TCrashState& kill : kills) {
      SCOPED_TRACE("killed at event " + std::to_string(kill.Event));
      kv::test::RestoreCrashState(kill, work.Path());
      const size_t ended = size_t(kill.Ended);
      ASSERT_LE(ended, dry.Commits.size());
      auto store = OpenStore(file, c.Encrypted, false);
      // The last commit finished, or the one begun; a commit that only freed
      // pages looks like the one before it, so pages are checked that every
      // state the file may hold has.
      std::vector<const Snapshot*> states{ended == 0 ? &base : &dry.Commits[ended - 1]};
      if (size_t(kill.Begun) == ended + 1 && ended < dry.Commits.size()) states.push_back(&dry.Commits[ended]);
      Snapshot common;
      for (const Snapshot* state : states) {
        if (!Holds(*store, *state)) continue;
        if (common.empty()) {
          common = *state;
        } else {
          std::erase_if(common, [&](auto& e) { auto it = state->find(e.first); return it == state->end() || it->second != e.second; });
        }
      }
      ASSERT_FALSE(common.empty()) << "neither the last commit nor the one begun";
      // No page of the state is free for a new owner.
      const int32_t free = store->GetFreeSpaceManager()->GetFreePageCount();
      for (int32_t i = 0; i < free; ++i) {
        const int32_t no = store->GetFreeSpaceManager()->AllocatePage();
        ASSERT_FALSE(common.count(no)) << "page " << no << " of the committed state is free; ended " << ended
                                       << " begun " << kill.Begun;
      }
      store->CloseFile();
    }
  }
}

// Two processes sharing a file, each adding pages it writes before its
// commits (held to two pages of memory) and freeing some of them again, at
// the same time: no page is given to both, and every page committed holds
// what its process wrote.
TEST(PageStoreHostileTest, TwoProcessesWritingNewPagesEarlyNeverShareAPage) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "AES" : "clear");
    ScratchDir dir;
    const std::string file = dir.File("shared.adb");
    OpenStore(file, encrypted, true, 512)->CloseFile();
    // Each process: rounds of 12 new pages stamped with its tag, a third of
    // them removed again, then a commit; the kept pages go down the pipe.
    auto work = [&](uint32_t tag, int fd) {
      // Patient lock retries: the two processes contend for the state byte.
      auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{400, 5});
      if (encrypted) store->SetCryptoInfo(Aes());
      bool readOnly = false;
      store->OpenFile(file, readOnly, false, false);
      store->SetSyncCommits(false);
      store->SetDirtyMemoryLimit(2 * 512);
      for (uint32_t round = 0; round < 8; ++round) {
        std::vector<int32_t> added;
        for (uint32_t i = 0; i < 12; ++i) {
          TZYRPage* p = store->AddNewPage(kSession);
          Stamp(p, tag + round * 100 + i);
          added.push_back(p->GetPageNo());
          store->ReleasePage(p);
        }
        for (size_t i = 0; i < added.size(); i += 3) store->RemovePage(kSession, added[i]);
        store->ApplyChanges(kSession);
        for (size_t i = 0; i < added.size(); ++i) {
          if (i % 3 == 0) continue;
          const int32_t rec[2] = {added[i], int32_t(tag + round * 100 + i)};
          WriteAll(fd, rec, sizeof rec);
        }
      }
      store->CloseFile();
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = kv::test::StartChild([&] {
      ::close(fds[0]);
      int rc = 0;
      try {
        work(1000000, fds[1]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        rc = 1;
      }
      return rc;
    });
    std::vector<int32_t> records;
    {
      int mine[2];
      ASSERT_EQ(::pipe(mine), 0);
      work(2000000, mine[1]);
      ::close(mine[1]);
      int32_t rec[2];
      while (::read(mine[0], rec, sizeof rec) == sizeof rec) records.insert(records.end(), rec, rec + 2);
      ::close(mine[0]);
    }
    ::close(fds[1]);
    int32_t rec[2];
    while (::read(fds[0], rec, sizeof rec) == sizeof rec) records.insert(records.end(), rec, rec + 2);
    ::close(fds[0]);
    ASSERT_EQ(kv::test::WaitChild(child), 0);
    ASSERT_EQ(records.size(), size_t(2 * 2 * 8 * 8));
    auto store = OpenStore(file, encrypted, false);
    std::set<int32_t> seen;
    for (size_t i = 0; i < records.size(); i += 2) {
      EXPECT_TRUE(seen.insert(records[i]).second) << "page " << records[i] << " given twice";
      EXPECT_EQ(VersionOf(*store, kReader, records[i]), int64_t(records[i + 1])) << "page " << records[i];
    }
    store->CloseFile();
  }
}

// Pages enciphered side by side are the bytes each page enciphered alone
// gives, and decipher back, for every algorithm and mode, page sizes that are
// no multiple of the block and a whole page (deciphered straight by the AES
// core in CBC), counts around the lanes run together, on each width of the
// CPU's AES instructions.
TEST(PageStoreHostileTest, PagesEncipheredTogetherAreThePagesEncipheredAlone) {
  for (int width : {512, 256, 128}) {
    crypto::AesLimitInstructionWidth(width);
    for (uint8_t algorithm : {craRijndael_128, craRijndael_256, craBlowfish, craTwofish_128}) {
      if (width < 512 && algorithm > craRijndael_256) continue;  // the limit is AES's only
      for (uint8_t mode : {acmCTS, acmCBC, acmCFB, acmOFB}) {
        TZYRCryptoInfo info = Aes();
        info.CryptoAlgorithm = algorithm;
        info.CryptoMode = mode;
        TZYRCryptoPageCipher cipher(info);
        for (size_t size : {size_t(41), size_t(301), size_t(1000), size_t(4096)}) {
          // Up to a group of 16 pages and past it (17: a whole group, then a
          // part of the next).
          for (size_t count : {size_t(1), size_t(8), size_t(9), size_t(17)}) {
            SCOPED_TRACE(std::to_string(width) + " bits, alg " + std::to_string(algorithm) + " mode " +
                         std::to_string(mode) + " size " + std::to_string(size) + " count " + std::to_string(count));
            std::vector<std::vector<uint8_t>> plain(count, std::vector<uint8_t>(size)), out = plain;
            std::vector<int32_t> numbers(count);
            std::vector<const uint8_t*> from(count);
            std::vector<uint8_t*> to(count);
            for (size_t k = 0; k < count; ++k) {
              for (size_t i = 0; i < size; ++i) plain[k][i] = uint8_t(k * 31 + i * 7 + (i >> 8));
              numbers[k] = int32_t(3 + k * 5);
              from[k] = plain[k].data();
              to[k] = out[k].data();
            }
            cipher.EncryptPages(numbers.data(), from.data(), to.data(), size, count);
            for (size_t k = 0; k < count; ++k) {
              std::vector<uint8_t> alone = plain[k];
              cipher.EncryptPage(numbers[k], alone.data(), size);
              ASSERT_EQ(out[k], alone) << "page " << k;
              cipher.DecryptPage(numbers[k], alone.data(), size);
              ASSERT_EQ(alone, plain[k]) << "page " << k;
            }
          }
        }
      }
    }
  }
  crypto::AesLimitInstructionWidth(512);
}

// The same random work on temporary stores (a few pages in memory, the rest
// in an enciphered file) and a memory store: every step agrees with the model and a
// commit keeps as many pages as it holds; statements taken back restore
// memory blocks too.
TEST(PageStoreHostileTest, RandomWorkOnTemporaryStoresAgreesWithTheModel) {
  for (int kind : {0, 2}) {
    for (uint32_t seed = 21; seed <= 24; ++seed) {
      SCOPED_TRACE(std::string(kind == 0 ? "temporary" : "memory") + " seed " +
                   std::to_string(seed));
      std::unique_ptr<TZYRPageManager> made;
      if (kind == 2) {
        made = std::make_unique<TZYRMemoryPageManager>();
      } else {
        made = std::make_unique<TZYRTemporaryPageManager>(3);
      }
      TZYRPageManager& store = *made;
      std::mt19937 rng(seed);
      Model m;
      for (int round = 0; round < 5; ++round) {
        ASSERT_NO_FATAL_FAILURE(RunSteps(store, m, rng, 60, false));
        ASSERT_NO_FATAL_FAILURE(ExpectSessionView(store, m));
        Commit(store, m);
        EXPECT_EQ(store.GetPageCount(), int32_t(m.Committed.size()));
      }
      store.CancelChanges(kSession);
      for (auto& [no, v] : m.Committed) store.RemovePage(kSession, no);
      store.ApplyChanges(kSession);
      EXPECT_EQ(store.GetPageCount(), 0);
    }
  }
}

}  // namespace
}  // namespace pagestore_hostile_test
}  // namespace kv::engine
