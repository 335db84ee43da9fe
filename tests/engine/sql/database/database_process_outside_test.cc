// Another process holds the database: creating, deleting or renaming the
// file here must not pull it from under that process, and a process killed
// inside a transaction leaves a file the next opener reads whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace database_process_outside_test {
namespace {

using kv::test::ChildServer;
namespace fs = std::filesystem;

// Checks what this process may do to a database file that another process holds, and what remains
// when that process is killed. Fixture makes a file whose table Notes has one row, and
// TOtherProcess runs an engine and a component behind a ChildServer that answers one command at a
// time. A test steers the other side with Ask, acts on the same file through its own component,
// and then compares row counts from both. cmdOpen has to come first, since it also sets up the
// table that cmdInsert and cmdCount use.
enum TCommand : int32_t { cmdOpen, cmdInsert, cmdStart, cmdCount };

// The other process: a component of its own on File.
struct TOtherProcess {
  ChildServer Server;
  explicit TOtherProcess(const std::string& File)
      : Server(1, [File]() -> ChildServer::Handler {
          // Engine, component and table are built by this function, which the server is given to
          // run, and not by the test's own engine. The returned handler holds them through shared
          // pointers, so they live as long as it does.
          auto engine = std::shared_ptr<TZYREngine>(sqltest::MakeEngine());
          auto db = std::make_shared<TZYRDatabase>(*engine);
          sqltest::SetUp(*db, File, "other");
          // The table can be made only once the database is open, so an empty holder is set up
          // first. The shared pointer around it keeps the handler copyable, which a captured
          // unique_ptr would prevent.
          auto table = std::make_shared<std::unique_ptr<sqltest::TRowsTable>>();
          int inserted = 0;
          // Mutable because the row counter lives in the handler and grows between commands,
          // giving "other 1", "other 2" and so on.
          return [engine, db, table, inserted](const int32_t* c) mutable -> int32_t {
            try {
              switch (c[0]) {
                case cmdOpen:
                  db->Open();
                  *table = std::make_unique<sqltest::TRowsTable>(*db, "Notes");
                  return 0;
                case cmdStart:
                  db->StartTransaction();
                  return 0;
                case cmdInsert:
                  (*table)->Insert("other " + std::to_string(++inserted));
                  return 0;
                case cmdCount:
                  // This command answers a number of rows; the others answer 0 when they succeed.
                  return int32_t((*table)->Rows().size());
              }
            } catch (const EZYRException& e) {
              // An exception cannot cross to the other process, so its native code travels back as
              // the answer, and the test sees a nonzero value.
              return e.NativeError();
            }
            // Reached only by a command that the switch does not know.
            return -1;
          };
        }) {}
  int32_t Ask(TCommand C) { return Server.Ask({C}); }
};

// The order of the members matters: File is built from Dir, and as members are destroyed in
// reverse order, the engine goes before the folder that holds its file.
struct Fixture {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::string File = Dir.File("shared.adb");
  Fixture() {
    sqltest::NewDatabaseFile(*Engine, File);
    TZYRDatabase db(*Engine);
    sqltest::SetUp(db, File);
    db.Open();
    sqltest::CreateRowsTable(db, "Notes");
    sqltest::TRowsTable t(db, "Notes");
    t.Insert("first");
  }
  // Each call counts through a new component, so the result is what a newly connecting reader
  // finds in the file.
  size_t Rows() {
    TZYRDatabase db(*Engine);
    sqltest::SetUp(db, File, "reader");
    db.Open();
    return sqltest::TRowsTable(db, "Notes").Rows().size();
  }
};

TEST(DatabaseProcessesOutside, FileOperationsLeaveAnotherProcesssFileAlone) {
  Fixture f;
  TOtherProcess other(f.File);
  ASSERT_EQ(other.Ask(cmdOpen), 0);
  ASSERT_EQ(other.Ask(cmdInsert), 0);
  TZYRDatabase db(*f.Engine);
  sqltest::SetUp(db, f.File);
  // The three operations that would replace, move or remove the file are tried in turn while the
  // other process has it open; each must report an error.
  EXPECT_NE(kv::test::NativeErrorOf([&] { db.CreateDatabase(); }), 0) << "created over an open file";
  EXPECT_NE(sqltest::ErrorText([&] { db.RenameDatabase(f.Dir.File("moved.adb")); }), "") << "renamed an open file";
  EXPECT_NE(sqltest::ErrorText([&] { db.DeleteDatabase(); }), "") << "deleted an open file";
  EXPECT_TRUE(fs::exists(f.File));
  // The other process must be able to go on working after the refused operations. Its count is
  // then 3: "first" from the fixture and its own two rows, and a new reader here finds the same
  // three.
  EXPECT_EQ(other.Ask(cmdInsert), 0);
  EXPECT_EQ(other.Ask(cmdCount), 3);
  EXPECT_EQ(f.Rows(), 3u);
}

TEST(DatabaseProcessesOutside, KilledInsideATransactionLeavesTheFileWhole) {
  Fixture f;
  {
    TOtherProcess other(f.File);
    ASSERT_EQ(other.Ask(cmdOpen), 0);
    ASSERT_EQ(other.Ask(cmdStart), 0);
    ASSERT_EQ(other.Ask(cmdInsert), 0);
    ASSERT_EQ(other.Ask(cmdInsert), 0);
    // The process ends with its transaction open and two rows inserted but not committed.
    other.Server.Kill();
  }
  // Only "first" from the fixture may remain: neither uncommitted row counts, whether or not it
  // had reached the file.
  EXPECT_EQ(f.Rows(), 1u);
  TZYRDatabase db(*f.Engine);
  sqltest::SetUp(db, f.File);
  // An exclusive connection does not tolerate other processes on the file, so this open also
  // checks that the killed one no longer stands in the way.
  db.SetExclusive(true);
  db.Open();
  EXPECT_TRUE(db.TableExists("Notes"));
}

}  // namespace
}  // namespace database_process_outside_test
}  // namespace kv::engine::sql
