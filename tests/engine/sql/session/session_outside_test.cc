// Sessions and local sessions attacked from outside: spellings of one file
// the authors did not try, connect and disconnect orders, and threads
// activating one session at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace {

using kv::test::NativeErrorOf;
namespace fs = std::filesystem;

std::unique_ptr<TZYRLocalSession> Session(TZYREngine& Engine, const std::string& FileName) {
  auto s = std::make_unique<TZYRLocalSession>(Engine);
  s->SetDatabaseName("db");
  s->SetDatabaseFileName(FileName);
  s->SetLockParams({3, 5});
  return s;
}

TEST(SessionOutside, ProcFdPathsAndReplacedFilesFindTheRightObject) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string file = dir.File("notes.adb");
  sqltest::NewDatabaseFile(*engine, file);
  auto first = Session(*engine, file);
  first->SetConnected(true);

  // The file through a descriptor's /proc path is the same file.
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto byFd = Session(*engine, "/proc/self/fd/" + std::to_string(fd));
  byFd->SetConnected(true);
  EXPECT_EQ(byFd->GetDatabaseData(), first->GetDatabaseData());
  byFd->SetConnected(false);
  ::close(fd);

  // A new file put under the name while the old one is open is another
  // database: it gets its own object and the old one stays with its session.
  const std::string other = dir.File("other.adb");
  sqltest::NewDatabaseFile(*engine, other);
  fs::rename(other, file);
  auto second = Session(*engine, file);
  second->SetConnected(true);
  EXPECT_NE(second->GetDatabaseData(), first->GetDatabaseData());
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 2);
  EXPECT_EQ(NativeErrorOf([&] { Session(*engine, file)->CreateDatabase(); }), 20092);
  second->SetConnected(false);
  first->SetConnected(false);
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 0);
}

TEST(SessionOutside, DisconnectOrders) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string file = dir.File("notes.adb");
  sqltest::NewDatabaseFile(*engine, file);
  auto a = Session(*engine, file), b = Session(*engine, file);
  a->SetConnected(true);
  b->SetConnected(true);
  a->StartTransaction();
  a->SetConnected(false);
  a->SetConnected(false);  // twice: nothing, and b keeps its slot
  EXPECT_FALSE(a->InTransaction());
  EXPECT_EQ(a->GetSessionID(), -1);
  ASSERT_TRUE(b->GetConnected());
  EXPECT_EQ(b->GetDatabaseData()->GetSessionCount(), 1);
  // A new session takes a's slot, not b's.
  auto c = Session(*engine, file);
  c->SetConnected(true);
  EXPECT_NE(c->GetSessionID(), b->GetSessionID());
  // The file goes while connected: the open object still answers.
  fs::remove(file);
  EXPECT_FALSE(b->IsPasswordProtected());
  EXPECT_GT(b->GetTotalPageCount(), 0);
  b->StartTransaction();
  b->Commit(true);
  c.reset();
  b.reset();
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 0);
}

TEST(SessionOutside, ThreadsActivatingOneSessionStartItOnce) {
  auto engine = sqltest::MakeEngine();
  constexpr int kThreads = 6, kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    TZYRSession& session = engine->GetSessionList().CreateSession("Round" + std::to_string(round));
    std::atomic<int> startups = 0, ready = 0;
    session.OnStartup = [&](TZYRSession&) {
      ++startups;
      // A start-up that takes a while, as a real one does.
      for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        session.SetActive(true);
      });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(session.GetActive());
    EXPECT_EQ(startups, 1) << "round " << round;
    engine->GetSessionList().FreeSession(session);
  }
}

}  // namespace
}  // namespace kv::engine::sql
