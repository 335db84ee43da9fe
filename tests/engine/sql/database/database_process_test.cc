// Database components of two real processes on one file: shared connections
// see each other's commits (and nothing of an open transaction), an
// exclusive connection refuses every other opener, and a killed process
// gives its session slot back.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace {

using kv::test::ChildServer;

enum TCommand : int32_t { cmdOpen, cmdClose, cmdInsert, cmdCount, cmdTableExists };

// The other process: an engine and a component of its own on File, driven
// by commands; Exclusive opens it exclusively. cmdOpen answers the native
// code of a refused connection (0 when connected), negated when the message
// does not carry the system's reason.
struct TOtherProcess {
  ChildServer Server;
  TOtherProcess(const std::string& File, bool Exclusive)
      : Server(1, [File, Exclusive]() -> ChildServer::Handler {
          auto engine = std::shared_ptr<TZYREngine>(sqltest::MakeEngine());
          auto db = std::make_shared<TZYRDatabase>(*engine);
          sqltest::SetUp(*db, File, "other");
          db->SetExclusive(Exclusive);
          int inserted = 0;
          return [engine, db, inserted](const int32_t* c) mutable -> int32_t {
            switch (c[0]) {
              case cmdOpen:
                try {
                  db->Open();
                  return 0;
                } catch (const EZYRException& e) {
                  const bool reason = std::string(e.what()).find("Cannot open file:'") != std::string::npos ||
                                      std::string(e.what()).find("maximum number of connections") != std::string::npos;
                  return reason ? e.NativeError() : -e.NativeError();
                }
              case cmdClose:
                db->Close();
                return 0;
              case cmdInsert: {
                sqltest::TRowsTable t(*db, "Notes");
                t.Insert("other " + std::to_string(++inserted));
                return 1;
              }
              case cmdCount: {
                sqltest::TRowsTable t(*db, "Notes");
                return int32_t(t.Rows().size());
              }
              case cmdTableExists:
                return db->TableExists("Parent") ? 1 : 0;
            }
            return -1;
          };
        }) {}
  int32_t Ask(TCommand C) { return Server.Ask({C}); }
};

// A database file with a table Notes, shared with other processes.
struct SharedFileFixture {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::string File = Dir.File("shared.adb");

  explicit SharedFileFixture(int32_t MaxSessions = 367) {
    sqltest::NewDatabaseFile(*Engine, File, "", MaxSessions);
    TZYRDatabase db(*Engine);
    sqltest::SetUp(db, File);
    db.Open();
    sqltest::CreateRowsTable(db, "Notes");
  }
};

TEST(DatabaseProcesses, SharedConnectionsSeeEachOthersCommits) {
  SharedFileFixture f;
  TOtherProcess other(f.File, false);  // forked before this process opens the file
  TZYRDatabase db(*f.Engine);
  sqltest::SetUp(db, f.File);
  db.Open();
  ASSERT_EQ(other.Ask(cmdOpen), 0);
  {
    sqltest::TRowsTable t(db, "Notes");
    t.Insert("mine 1");
    EXPECT_EQ(other.Ask(cmdCount), 1);
    ASSERT_EQ(other.Ask(cmdInsert), 1);
    EXPECT_EQ(t.Rows().size(), 2u);

    // An open transaction shows nothing until its commit.
    db.StartTransaction();
    t.Insert("mine 2");
    EXPECT_EQ(other.Ask(cmdCount), 2);
    db.Commit(true);
    EXPECT_EQ(other.Ask(cmdCount), 3);
  }
  EXPECT_EQ(other.Ask(cmdTableExists), 0);
  sqltest::CreateRowsTable(db, "Parent");
  EXPECT_EQ(other.Ask(cmdTableExists), 1);
}

TEST(DatabaseProcesses, ExclusiveConnectionRefusesOtherOpeners) {
  SharedFileFixture f;
  TOtherProcess shared(f.File, false), exclusive(f.File, true);
  TZYRDatabase db(*f.Engine);
  sqltest::SetUp(db, f.File);
  db.SetExclusive(true);
  db.Open();
  EXPECT_EQ(shared.Ask(cmdOpen), 30364) << "refused, with the system's reason";
  EXPECT_EQ(exclusive.Ask(cmdOpen), 30364);
  // A second component of this process shares the open file.
  TZYRDatabase second(*f.Engine);
  sqltest::SetUp(second, f.File, "second");
  second.Open();
  EXPECT_EQ(second.GetHandle()->GetDatabaseData(), db.GetHandle()->GetDatabaseData());
  second.Close();
  db.Close();

  ASSERT_EQ(exclusive.Ask(cmdOpen), 0);
  EXPECT_EQ(shared.Ask(cmdOpen), 30364);
  try {
    db.SetExclusive(false);
    db.Open();
    ADD_FAILURE() << "opened beside an exclusive connection";
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 30364);
    EXPECT_NE(std::string(e.what()).find("Cannot open file:'" + f.File + "' Error code: "), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(db.GetConnected());
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0);
  ASSERT_EQ(exclusive.Ask(cmdClose), 0);
  db.Open();
  EXPECT_EQ(shared.Ask(cmdOpen), 0);
}

TEST(DatabaseProcesses, KilledProcessGivesItsSessionSlotBack) {
  SharedFileFixture f(2);
  TOtherProcess other(f.File, false);
  ASSERT_EQ(other.Ask(cmdOpen), 0);
  TZYRDatabase a(*f.Engine), b(*f.Engine);
  sqltest::SetUp(a, f.File, "a");
  sqltest::SetUp(b, f.File, "b");
  a.Open();
  EXPECT_NE(sqltest::ErrorText([&] { b.Open(); }).find("maximum number of connections exceeded. MaxSessionCount = 2"),
            std::string::npos);
  EXPECT_FALSE(b.GetConnected());
  other.Server.Kill();
  b.Open();
  EXPECT_TRUE(b.GetConnected());
  EXPECT_NE(a.GetHandle()->GetSessionID(), b.GetHandle()->GetSessionID());
}

}  // namespace
}  // namespace kv::engine::sql
