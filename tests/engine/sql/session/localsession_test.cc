// The local session: one database object per file whatever the spelling,
// "MEMORY" and "TEMP" by their exact names, probes that leave nothing behind,
// creation over an open file, failed connects, and transactions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace {

using kv::test::NativeErrorOf;
using kv::test::TempDir;

// File is built from Dir, so Dir must stay declared first. Members end in reverse order, so the
// engine ends before the directory object does. Sessions made by a test are declared after the
// fixture and go before the engine they were built on.
struct Fixture {
  TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::string File = Dir.File("notes.adb");

  Fixture() { sqltest::NewDatabaseFile(*Engine, File); }

  // The session is set up but not connected. Name picks MEMORY or TEMP; for other names FileName
  // decides which database is meant.
  std::unique_ptr<TZYRLocalSession> Session(const std::string& FileName, const std::string& Name = "db") {
    auto s = std::make_unique<TZYRLocalSession>(*Engine);
    s->SetDatabaseName(Name);
    s->SetDatabaseFileName(FileName);
    s->SetLockParams({3, 5});
    s->GetDatabaseOptions() = {367, 1024, 8, 10};
    return s;
  }
};

TEST(LocalSession, EverySpellingOfOneFileSharesOneObject) {
  Fixture f;
  std::filesystem::create_directory(f.Dir.File("sub"));
  std::filesystem::create_symlink(f.File, f.Dir.File("symbolic.adb"));
  // A hard link is a second, equal name of the same file, so tidying or resolving the path cannot
  // show the match; only the identity of the file can.
  std::filesystem::create_hard_link(f.File, f.Dir.File("hard.adb"));
  const std::string relative = std::filesystem::relative(f.File).string();
  const std::vector<std::string> spellings = {
      f.File,   f.Dir.File("sub/../notes.adb"), f.Dir.File("./sub/../notes.adb"),
      relative, f.Dir.File("symbolic.adb"),     f.Dir.File("hard.adb")};
  std::vector<std::unique_ptr<TZYRLocalSession>> sessions;
  for (const std::string& name : spellings) {
    sessions.push_back(f.Session(name));
    sessions.back()->SetConnected(true);
    EXPECT_EQ(sessions.back()->GetDatabaseData(), sessions.front()->GetDatabaseData()) << name;
  }
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
  // Six spellings, six sessions, one shared object.
  EXPECT_EQ(sessions.front()->GetDatabaseData()->GetSessionCount(), int32_t(spellings.size()));
  // Another file is another object.
  sqltest::NewDatabaseFile(*f.Engine, f.Dir.File("other.adb"));
  auto other = f.Session(f.Dir.File("other.adb"));
  other->SetConnected(true);
  EXPECT_NE(other->GetDatabaseData(), sessions.front()->GetDatabaseData());
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 2);
  // Ending other takes the count from 2 to 1, the value the loop below expects on entry.
  other.reset();
  // The object goes with its last session.
  while (!sessions.empty()) {
    // Checked before each disconnect: the object must last through all six passes, and only the
    // sixth disconnect brings the count to 0.
    EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
    sessions.back()->SetConnected(false);
    EXPECT_FALSE(sessions.back()->GetConnected());
    EXPECT_EQ(sessions.back()->GetSessionID(), -1);
    sessions.pop_back();
  }
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0);
}

TEST(LocalSession, MemoryAndTempGoByTheirExactNames) {
  Fixture f;
  auto memory = f.Session("", "MEMORY");
  memory->SetConnected(true);
  EXPECT_EQ(memory->GetDatabaseData(), static_cast<TZYRDatabaseData*>(&f.Engine->GetMemoryDatabase()));
  auto temp = f.Session("", "TEMP");
  temp->SetConnected(true);
  // No file name was given; the object reports TEMP in its place.
  EXPECT_EQ(temp->GetDatabaseData()->GetDatabaseFileName(), "TEMP");
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0);

  // "memory" in another case is a disk database named by its file.
  const std::string disk = f.Dir.File("memory");
  sqltest::NewDatabaseFile(*f.Engine, disk);
  auto lower = f.Session(disk, "memory");
  lower->SetConnected(true);
  EXPECT_NE(lower->GetDatabaseData(), memory->GetDatabaseData());
  EXPECT_EQ(lower->GetDatabaseData()->GetDatabaseFileName(), disk);
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
  lower.reset();  // the destructor disconnects
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0);

  // Both are connected, so 10831 refuses the transaction for the kind of database; an unconnected
  // session gives 10813.
  EXPECT_EQ(NativeErrorOf([&] { memory->StartTransaction(); }), 10831);
  EXPECT_EQ(NativeErrorOf([&] { temp->StartTransaction(); }), 10831);
  memory->SetConnected(false);
  EXPECT_EQ(f.Engine->FindDatabaseData("MEMORY", ""), static_cast<TZYRDatabaseData*>(&f.Engine->GetMemoryDatabase()))
      << "MEMORY stays for the engine's life";
}

TEST(LocalSession, ProbesNeverConnectAndLeaveNothing) {
  Fixture f;
  const std::string locked = f.Dir.File("locked.adb");
  // The last argument is the password the file is made with.
  sqltest::NewDatabaseFile(*f.Engine, locked, "right");
  auto s = f.Session(locked);
  EXPECT_TRUE(s->DatabaseFileExists());
  EXPECT_TRUE(s->IsDatabaseFile());
  EXPECT_TRUE(s->IsEncrypted());
  EXPECT_TRUE(s->IsPasswordProtected());
  EXPECT_FALSE(s->IsPasswordValid()) << "no password given";
  // The password is read when the probe is made, so setting it on the same session turns the
  // answer from false to true.
  s->GetCryptoInfo().Password = "right";
  EXPECT_TRUE(s->IsPasswordValid());
  std::vector<std::string> names;
  s->GetTableNames(names);
  EXPECT_FALSE(s->TableExists("Nothing"));
  EXPECT_FALSE(s->GetConnected());
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0);
  EXPECT_EQ(f.Engine->GetRegistry().Count(), 2) << "only MEMORY and TEMP";

  // A probe of an open file asks the open object and leaves it open.
  auto open = f.Session(f.File);
  open->SetConnected(true);
  auto probe = f.Session(f.File);
  EXPECT_FALSE(probe->IsPasswordProtected());
  EXPECT_TRUE(probe->IsPasswordValid());
  EXPECT_FALSE(probe->GetConnected());
  // Only open itself is counted: the probe used the object without joining it.
  EXPECT_EQ(open->GetDatabaseData()->GetSessionCount(), 1);

  // A missing file and a file that is no database: answers, no object.
  auto missing = f.Session(f.Dir.File("missing.adb"));
  EXPECT_FALSE(missing->DatabaseFileExists());
  EXPECT_FALSE(missing->IsDatabaseFile());
  EXPECT_FALSE(missing->IsPasswordProtected());
  std::ofstream(f.Dir.File("text.adb")) << "not a database";
  EXPECT_FALSE(f.Session(f.Dir.File("text.adb"))->IsDatabaseFile());
  // The one object is still that of the open session; the missing file and the text file added
  // none.
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
}

TEST(LocalSession, CreateAndFailedConnectLeaveTheRegistryAsItWas) {
  Fixture f;
  auto open = f.Session(f.File);
  open->SetConnected(true);
  // The session names the open file by another spelling, so the refusal shows that the check goes
  // by file and not by path text.
  auto creator = f.Session(f.Dir.File("./notes.adb"));
  EXPECT_EQ(NativeErrorOf([&] { creator->CreateDatabase(); }), 20092);
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
  EXPECT_FALSE(creator->GetConnected());

  // A new file: made, then the object goes and the session stays unattached.
  auto fresh = f.Session(f.Dir.File("fresh.adb"));
  fresh->CreateDatabase();
  EXPECT_FALSE(fresh->GetConnected());
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
  fresh->SetConnected(true);
  // The open file and the fresh one make 2; disconnecting returns to 1, the base for the checks
  // below.
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 2);
  fresh->SetConnected(false);

  // A failed connect keeps the engine's code and frees what it made.
  auto missing = f.Session(f.Dir.File("missing.adb"));
  EXPECT_EQ(NativeErrorOf([&] { missing->SetConnected(true); }), 11351);
  EXPECT_FALSE(missing->GetConnected());
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
  // Setting up a session does not need the file, so this one can be made before locked.adb exists.
  auto wrong = f.Session(f.Dir.File("locked.adb"));
  sqltest::NewDatabaseFile(*f.Engine, f.Dir.File("locked.adb"), "right");
  wrong->GetCryptoInfo().Password = "wrong";
  EXPECT_NE(NativeErrorOf([&] { wrong->SetConnected(true); }), 0);
  EXPECT_FALSE(wrong->GetConnected());
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 1);
}

TEST(LocalSession, TransactionsAndDisconnectRollBack) {
  Fixture f;
  auto s = f.Session(f.File);
  // Without a connection each call has its own code. Once connected but outside a transaction,
  // Commit and Rollback give 10816 and 10818 instead of 10815 and 10817.
  EXPECT_EQ(NativeErrorOf([&] { s->StartTransaction(); }), 10813);
  EXPECT_EQ(NativeErrorOf([&] { s->Commit(true); }), 10815);
  EXPECT_EQ(NativeErrorOf([&] { s->Rollback(); }), 10817);
  EXPECT_EQ(NativeErrorOf([&] { s->Flush(); }), 11235);
  TZYRDatabase db(*f.Engine);
  sqltest::SetUp(db, f.File);
  db.Open();
  sqltest::CreateRowsTable(db, "Notes");
  // Taken after Open and not used past db.Close; the later checks ask db instead.
  TZYRLocalSession& session = *db.GetHandle();
  EXPECT_EQ(NativeErrorOf([&] { session.Commit(true); }), 10816);
  EXPECT_EQ(NativeErrorOf([&] { session.Rollback(); }), 10818);
  {
    sqltest::TRowsTable t(db, "Notes");
    t.Insert("kept");
    session.StartTransaction();
    EXPECT_TRUE(session.InTransaction());
    // A second start is refused without ending the first, so the insert and commit that follow
    // still belong to it.
    EXPECT_EQ(NativeErrorOf([&] { session.StartTransaction(); }), 10814);
    t.Insert("committed");
    session.Commit(false);
    EXPECT_FALSE(session.InTransaction());
    session.StartTransaction();
    t.Insert("rolled back");
    session.Rollback();
    // These are kept and committed; the third row went with the rollback.
    EXPECT_EQ(t.Rows().size(), 2u);
    // This transaction is left open, so that Close has one to undo. The table t ends with the
    // block, before the database closes.
    session.StartTransaction();
    t.Insert("lost with the connection");
  }
  db.Close();  // the open transaction goes back
  db.Open();
  {
    sqltest::TRowsTable t(db, "Notes");
    auto rows = t.Rows();
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.count("kept") && rows.count("committed"));
  }
  // The new connection starts without the transaction the old one had.
  EXPECT_FALSE(db.InTransaction());
}

}  // namespace
}  // namespace kv::engine::sql
