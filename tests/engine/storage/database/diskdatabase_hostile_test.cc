// The disk database data against what a crash or a careless user leaves
// behind: journals of files that are gone, files replaced under their name.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/journal/ZYRJournalFormat.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "tests/engine/storage/database/DiskDatabaseTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace {

using kv::test::ReadFileBytes;
using kv::test::WriteFileBytes;
using testing::kDiskDatabaseLocks;
using testing::ScratchDir;
using testing::TDiskDatabaseSession;

bool JournalHoldsCommit(const std::string& name) {
  std::ifstream in(TZYRRollbackJournal::JournalFileName(name), std::ios::binary);
  char magic[8] = {};
  return in.read(magic, 8) && std::memcmp(magic, journalformat::kMagic, 8) == 0;
}

void AddTable(const std::string& Name, const std::string& Table) {
  testing::AddTablesToFile(Name, kDiskDatabaseLocks, {Table});
}

// A database at Name whose writer died inside a commit: its journal is valid.
void LeaveHotJournal(const std::string& Name) {
  {
    TZYRDiskPageManager store(kDiskDatabaseLocks);
    store.CreateFile(Name, 512, 8);
    for (int i = 0; i < 12; ++i) {
      TZYRPage* p = store.AddNewPage(1);
      std::memset(p->GetData(), 0x11, size_t(p->GetDataSize()));
      store.ReleasePage(p);
    }
    store.ApplyChanges(1);
    store.CloseFile();
  }
  const std::string base = ReadFileBytes(Name);
  for (int k = 1; k < 100 && !JournalHoldsCommit(Name); ++k) {
    WriteFileBytes(Name, base);
    ::unlink(TZYRRollbackJournal::JournalFileName(Name).c_str());
    kv::test::InChild([&] {
      TZYRDiskPageManager store(kDiskDatabaseLocks);
      bool readOnly = false;
      store.OpenFile(Name, readOnly, true, false);
      for (int n = 3; n < 15; ++n) {
        TZYRPage* p = store.GetPage(1, n);
        std::memset(p->GetData(), 0x22, size_t(p->GetDataSize()));
        p->SetDirty(true);
        store.ReleasePage(p);
      }
      kv::test::ArmCrash(k);
      store.ApplyChanges(1);
      return 0;
    });
  }
  ASSERT_TRUE(JournalHoldsCommit(Name));
}

// A database embedded over a file whose own database died inside a commit
// opens as it was written: the journal of the file it replaced is not rolled
// back into it.
TEST(DiskDatabaseHostileTest, EmbeddingOverAFileWithAJournalLeftBehind) {
  ScratchDir dir;
  const std::string name = dir.File("organizer.adb");
  testing::TSQLServicesDouble services;
  TZYRDiskDatabaseData data(services, name);
  {
    TDiskDatabaseSession creator(name);
    data.CreateDatabase(creator);
  }
  AddTable(name, "Orders");
  const std::string host = dir.File("program.bin");
  const std::string hostBytes(777, 'h');
  WriteFileBytes(host, hostBytes);
  const std::string target = dir.File("bundle.bin");
  ASSERT_NO_FATAL_FAILURE(LeaveHotJournal(target));

  TDiskDatabaseSession s(name);
  data.EmbedIntoFile(s, host, target);
  const std::string written = ReadFileBytes(target);
  ASSERT_EQ(written, hostBytes + ReadFileBytes(name));
  TDiskDatabaseSession inside(target);
  TZYRDiskDatabaseData embedded(services, target);
  embedded.ConnectSession(inside);
  EXPECT_TRUE(embedded.TableExists("Orders"));
  embedded.DisconnectSession(inside);
  EXPECT_TRUE(ReadFileBytes(target) == written) << "the open changed the embedded database";
}

// Passwords of every shape open an encrypted database only when they are the
// one it was made with; a refused one leaves no file open and no slot taken.
TEST(DiskDatabaseHostileTest, OnlyThePasswordItWasMadeWithOpensIt) {
  const std::string made = "pa\xC3\x9F" "wort";
  const std::string longOne(1 << 20, 'p');
  struct Case {
    std::string Made, Tried;
    bool Opens;
  };
  const Case cases[] = {
      {made, made, true},          {made, "", false},           {made, "pa\xC3\x9Fwor", false},
      {made, made + "x", false},   {made, longOne, false},      {longOne, longOne, true},
      {longOne, longOne + "p", false}, {longOne, longOne.substr(1), false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Made.size()) + " / " + std::to_string(c.Tried.size()));
    ScratchDir dir;
    const std::string name = dir.File("secret.adb");
    testing::TSQLServicesDouble services;
    TZYRDiskDatabaseData data(services, name);
    {
      TDiskDatabaseSession creator(name);
      creator.GetCryptoInfo().CryptoAlgorithm = craRijndael_256;
      creator.GetCryptoInfo().Password = c.Made;
      data.CreateDatabase(creator);
    }
    TDiskDatabaseSession s(name);
    s.GetCryptoInfo().CryptoAlgorithm = craRijndael_256;
    s.GetCryptoInfo().Password = c.Tried;
    EXPECT_EQ(data.IsPasswordValid(s), c.Opens);
    if (c.Opens) {
      data.ConnectSession(s);
      EXPECT_TRUE(data.IsOpen());
      data.DisconnectSession(s);
    } else {
      EXPECT_EQ(testing::NativeErrorOf([&] { data.ConnectSession(s); }), 10712);
      EXPECT_FALSE(data.IsOpen());
    }
    data.CheckClosed();
  }
}

// A storm of table and record locks from every session slot's process, one
// of them killed in the middle: no process crashes or hangs, a fourth
// connection is refused while three hold the slots, and once the storm is
// over the killed process's slot and locks are free for the next comers.
TEST(DiskDatabaseHostileTest, LockStormWithAProcessKilledLeavesNothingBehind) {
  ScratchDir dir;
  const std::string name = dir.File("storm.adb");
  testing::TSQLServicesDouble services;
  TZYRDiskDatabaseData data(services, name);
  {
    TDiskDatabaseSession creator(name);
    data.CreateDatabase(creator);
  }
  AddTable(name, "Orders");
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < 3; ++c) {
    const pid_t child = kv::test::StartChild([&] {
      ::close(ready[0]);
      ::close(go[1]);
      int rc = 1;
      try {
        testing::TSQLServicesDouble childServices;
        TZYRDiskDatabaseData mine(childServices, name);
        TDiskDatabaseSession s(name);
        s.SetLockParams({400, 5});  // patient: the storm contends for every lock byte
        mine.ConnectSession(s);
        (void)!::write(ready[1], "c", 1);
        char start;
        (void)!::read(go[0], &start, 1);  // all connected; the pipe closes to start
        const int32_t id = s.GetSessionID();
        const uint8_t modes[] = {TableLockIS, TableLockS, TableLockIRW, TableLockRW, TableLockX};
        uint32_t state = uint32_t(c + 1) * 2654435761u;
        // The first process storms until it is killed.
        for (int i = 0; c == 0 || i < 150; ++i) {
          state = state * 1103515245u + 12345u;
          if (mine.LockTable("Orders", id, modes[(state >> 16) % 5], nullptr)) {
            const TZYRRecordID record{int32_t(3 + (state >> 8) % 4), uint16_t(state % 3)};
            if (mine.GetTableLocksManager()->LockRecord("Orders", id, record))
              mine.GetTableLocksManager()->UnlockRecord("Orders", id, record);
            mine.ReleaseSessionLocks(id);
          }
        }
        mine.DisconnectSession(s);
        rc = 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child %d: %s\n", c, e.what());
      }
      return rc;
    });
    children.push_back(child);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  {
    TDiskDatabaseSession fourth(name);
    EXPECT_NE(testing::NativeErrorOf([&] { data.ConnectSession(fourth); }), 0);
    EXPECT_FALSE(data.IsOpen());
  }
  ::close(go[1]);
  // The others finish their storm beside the first, which is killed then.
  for (size_t i = 1; i < children.size(); ++i) {
    EXPECT_EQ(kv::test::WaitChild(children[i]), 0) << "child " << i;
  }
  ::kill(children[0], SIGKILL);
  ::waitpid(children[0], nullptr, 0);
  TDiskDatabaseSession a(name), b(name), d(name);
  data.ConnectSession(a);
  data.ConnectSession(b);
  data.ConnectSession(d);
  EXPECT_TRUE(data.LockTable("Orders", a.GetSessionID(), TableLockX, nullptr));
  EXPECT_TRUE(data.GetTableLocksManager()->LockRecord("Orders", a.GetSessionID(), {3, 0}));
  data.ReleaseSessionLocks(a.GetSessionID());
  data.DisconnectSession(a);
  data.DisconnectSession(b);
  data.DisconnectSession(d);
  data.CheckClosed();
}

// A process killed at any write while it opens a database and rolls back a
// journal a dead writer left (and a second one killed during that, too)
// leaves the next open with every page of the interrupted commit old.
TEST(DiskDatabaseHostileTest, KilledWhileRollingBackAJournalAtOpen) {
  ScratchDir dir;
  const std::string name = dir.File("hot.adb");
  ASSERT_NO_FATAL_FAILURE(LeaveHotJournal(name));
  const std::string journal = TZYRRollbackJournal::JournalFileName(name);
  const std::string hotBytes = ReadFileBytes(name), hotJournal = ReadFileBytes(journal);
  auto restore = [&] {
    WriteFileBytes(name, hotBytes);
    WriteFileBytes(journal, hotJournal);
  };
  auto openIn = [&](int killAt) {
    return kv::test::InChild([&] {
      kv::test::ArmCrash(killAt);
      TZYRDiskPageManager store(kDiskDatabaseLocks);
      bool readOnly = false;
      store.OpenFile(name, readOnly, false, false);
      store.CloseFile();
      return 100 + kv::test::DisarmCrash();
    });
  };
  restore();
  const int total = openIn(0) - 100;
  ASSERT_GT(total, 2);
  for (int first = 1; first <= total; ++first) {
    for (int second : {0, 1}) {
      SCOPED_TRACE("killed at " + std::to_string(first) + ", then at " + std::to_string(second));
      restore();
      ASSERT_EQ(openIn(first), kv::test::kCrashedExitCode);
      if (second) openIn(second);
      TZYRDiskPageManager store(kDiskDatabaseLocks);
      bool readOnly = false;
      store.OpenFile(name, readOnly, false, false);
      for (int32_t n = 3; n < 15; ++n) {
        TZYRPage* p = store.GetPage(1, n);
        const uint8_t* d = p->GetData();
        bool old = true;
        for (int i = 0; i < p->GetDataSize(); ++i) old = old && d[i] == 0x11;
        store.ReleasePage(p);
        EXPECT_TRUE(old) << "page " << n;
      }
      store.CloseFile();
      EXPECT_FALSE(JournalHoldsCommit(name));
    }
  }
}

}  // namespace
}  // namespace kv::engine
