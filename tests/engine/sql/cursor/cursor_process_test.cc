// Two processes on one database through local cursors: a table opened
// exclusively refuses the other's cursor, a table lock refuses the modes it
// excludes (with the cursor's own error), and a record being edited refuses
// the other's edit until it is given back.
#include <gtest/gtest.h>

#include "tests/engine/sql/cursor/CursorTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::cursortest {
namespace {

using kv::test::ChildServer;
using kv::test::NativeErrorOf;

enum TCommand : int32_t { cmdOpenExclusive, cmdClose, cmdLockRW, cmdUnlockRW, cmdEditFirst, cmdCancel };

// The other process: an engine, a session and one cursor of its own on File.
struct TOther {
  ChildServer Server;
  explicit TOther(const std::string& File)
      : Server(1, [File]() -> ChildServer::Handler {
          // Connected at the first command: the file is made after the fork.
          auto engine = std::shared_ptr<TZYREngine>(sqltest::MakeEngine());
          auto session = std::make_shared<TZYRLocalSession>(*engine);
          session->SetDatabaseName("other");
          session->SetDatabaseFileName(File);
          session->SetLockParams({3, 5});
          session->GetDatabaseOptions() = {367, 1024, 8, 10};
          auto cursor = std::make_shared<std::unique_ptr<TZYRLocalCursor>>();
          auto open = [session, cursor](bool Exclusive) {
            if (!session->GetConnected()) session->SetConnected(true);
            *cursor = std::make_unique<TZYRLocalCursor>();
            (*cursor)->SetSession(session.get());
            (*cursor)->SetTableName("PEOPLE");
            (*cursor)->SetExclusive(Exclusive);
            (*cursor)->Open();
            (*cursor)->InitFieldDefs();
          };
          return [engine, session, cursor, open](const int32_t* c) -> int32_t {
            switch (c[0]) {
              case cmdOpenExclusive: open(true); return 0;
              case cmdClose: cursor->reset(); return 0;
              case cmdLockRW: open(false); return (*cursor)->TryLockTableRW() ? 1 : 0;
              case cmdUnlockRW: (*cursor)->UnlockTableRW(1); cursor->reset(); return 0;
              case cmdEditFirst:
                open(false);
                (*cursor)->SetToBegin();
                if ((*cursor)->GetNextRecord(TZYRCursor::gmNext) != TZYRCursor::grOK) return -2;
                (*cursor)->Edit();
                return (*cursor)->GetStatus();
              case cmdCancel: (*cursor)->Cancel(false); cursor->reset(); return 0;
            }
            return -1;
          };
        }) {}
  int32_t Ask(TCommand C) { return Server.Ask({C}); }
};

TEST(CursorProcesses, TableAndRecordLocksBetweenProcesses) {
  kv::test::TempDir dir;
  const std::string file = dir.File("shared.adb");
  TOther other(file);  // forked before this process opens the file
  TDb db(wDisk, file);
  db.Create(TPeople());
  {
    auto c = db.Open();
    Insert(*c, 1, "a", 1);
    Insert(*c, 2, "b", 2);
  }

  ASSERT_EQ(other.Ask(cmdOpenExclusive), 0);
  EXPECT_NE(NativeErrorOf([&] { db.Open(); }), 0) << "the other process holds the table exclusively";
  ASSERT_EQ(other.Ask(cmdClose), 0);
  auto mine = db.Open();

  ASSERT_EQ(other.Ask(cmdLockRW), 1);
  EXPECT_FALSE(mine->TryLockTableS());
  try {
    mine->LockTableS(12345);
    ADD_FAILURE() << "S granted beside another process's RW";
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 12345);
    EXPECT_NE(std::string(e.what()).find("Error - cannot lock table in 'S' mode, table name = 'PEOPLE'"),
              std::string::npos)
        << e.what();
  }
  ASSERT_EQ(other.Ask(cmdUnlockRW), 0);
  EXPECT_TRUE(mine->TryLockTableS());
  EXPECT_TRUE(mine->TryUnlockTableS());

  ASSERT_EQ(other.Ask(cmdEditFirst), 0);
  mine->SetToBegin();
  ASSERT_EQ(mine->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  EXPECT_NE(NativeErrorOf([&] { mine->Edit(); }), 0) << "the other process edits that record";
  ASSERT_EQ(mine->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  EXPECT_EQ(NativeErrorOf([&] { mine->Edit(); }), 0) << "another record is free";
  mine->Cancel(false);
  ASSERT_EQ(other.Ask(cmdCancel), 0);
  mine->SetToBegin();
  ASSERT_EQ(mine->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  mine->Edit();
  SetText(*mine, 1, "mine");
  mine->Post(false);
  EXPECT_EQ(mine->GetStatus(), 0) << mine->GetStatusMessage();
  EXPECT_EQ(Rows(*mine).front(), "1|mine|1");
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
