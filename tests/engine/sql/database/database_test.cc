// The database component in one process: names, connecting and what it
// reads back, probes, creation, statistics, shared engine sessions, data
// sets, transactions, and deleting and renaming files with their journals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace {

using kv::test::NativeErrorOf;
using sqltest::ErrorText;
using sqltest::kOpenDatabase;
namespace fs = std::filesystem;

// Covers the component's ordinary behaviour within one process: names, connecting, password
// probes, creation, shared handles and file operations. The fixture supplies an engine and two
// closed database files, one plain and one protected with the password "right". Tests set up
// components on these files, change a property or make a call, and compare the error text or
// native code with the expected one. Many of them end by checking that the component is
// disconnected and that the engine has no disk database left. TClient stands in for a data set and
// writes its name to a log when it is disconnected, which makes the order visible.
struct Fixture {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::string File = Dir.File("notes.adb");
  std::string Locked = Dir.File("locked.adb");

  Fixture() {
    sqltest::NewDatabaseFile(*Engine, File);
    sqltest::NewDatabaseFile(*Engine, Locked, "right");
  }
};

// A data set that records when it was disconnected.
class TClient : public TZYRDatabaseClient {
 public:
  // Keeps a reference to the log, so the log has to outlive the client; the tests declare it
  // first.
  TClient(std::vector<std::string>& Log, std::string Name) : FLog(Log), FName(std::move(Name)) {}
  // Only records the call; it does not take the client off the list of the database.
  void Disconnect() override { FLog.push_back(FName); }
  const std::string& GetDatabaseName() const override { return DatabaseName; }
  const std::string& GetSessionName() const override { return SessionName; }
  void SetSessionName(const std::string& Name) override { SessionName = Name; }
  std::string SessionName;
  void SetDatabaseName(const std::string& Name) override { DatabaseName = Name; }
  // Public, so that a test can set the name directly and later see whether the engine changed it.
  std::string DatabaseName;

 private:
  std::vector<std::string>& FLog;
  std::string FName;
};

TEST(Database, NamesAndDisconnectedState) {
  Fixture f;
  TZYRDatabase a(*f.Engine), b(*f.Engine);
  // Without a given name, a component gets a generated one with a number, so two new components do
  // not clash in the default session.
  const std::regex pattern("OstravineDB_[0-9]+");
  EXPECT_TRUE(std::regex_match(a.GetDatabaseName(), pattern)) << a.GetDatabaseName();
  EXPECT_NE(a.GetDatabaseName(), b.GetDatabaseName());
  EXPECT_EQ(a.GetSessionName(), "Default");
  EXPECT_DOUBLE_EQ(a.GetFormatVersion(), 4.06);
  EXPECT_EQ(a.GetTotalPageCount(), 0);
  EXPECT_EQ(a.GetUsedPageCount(), 0);
  // With no pages, used divided by total would be 0/0, which is NaN; the disconnected state has to
  // answer a plain 0.
  EXPECT_EQ(a.GetUsedPercent(), 0.0);
  EXPECT_EQ(ErrorText([&] { a.StartTransaction(); }), "Database is not opened");
  EXPECT_EQ(ErrorText([&] { a.InTransaction(); }), "Database is not opened");
  // A null list is refused with its own code, before anything could be written through it.
  EXPECT_EQ(NativeErrorOf([&] { a.GetTableNames(nullptr); }), 10877);

  a.SetDatabaseName("");
  // The file is set and exists, so the missing name alone is the reason for the refusals that
  // follow.
  a.SetDatabaseFileName(f.File);
  EXPECT_EQ(ErrorText([&] { a.Open(); }), "Database name missing");
  EXPECT_EQ(ErrorText([&] { a.CreateDatabase(); }), "Database name missing");
  EXPECT_FALSE(a.GetConnected());

  // One name per session: a second component may not take it.
  sqltest::SetUp(a, f.File, "Notes");
  // Within a session "NOTES" and "Notes" count as the same name, so the comparison ignores case.
  EXPECT_EQ(ErrorText([&] { b.SetDatabaseName("NOTES"); }), kOpenDatabase);
  a.SetLocalDatabase(false);
  EXPECT_EQ(ErrorText([&] { a.Open(); }), "Database open error");
  EXPECT_FALSE(a.GetConnected());

  // Data sets of the old name follow a rename of the component.
  std::vector<std::string> log;
  TClient mine(log, "mine"), other(log, "other");
  mine.DatabaseName = "Notes";
  other.DatabaseName = "notes";  // case counts here
  f.Engine->AddDataSet(mine);
  f.Engine->AddDataSet(other);
  // Registered data sets that carry the old name are given the new one, but only on an exact
  // match: "Notes" follows, while "notes" stays as it is.
  a.SetDatabaseName("Journal");
  EXPECT_EQ(mine.DatabaseName, "Journal");
  EXPECT_EQ(other.DatabaseName, "notes");
  // The clients are locals that the engine knows by reference, so they are taken off its list
  // before they go out of scope.
  f.Engine->RemoveDataSet(mine);
  f.Engine->RemoveDataSet(other);
}

TEST(Database, ConnectReadsTheFileBackAndDisconnectClosesDataSets) {
  Fixture f;
  TZYRDatabase db(*f.Engine);
  sqltest::SetUp(db, f.File);
  db.GetOptions().SetPageSize(8192);  // the file's own size wins
  db.GetOptions().SetMaxSessionCount(5);
  int before = 0, after = 0;
  db.BeforeConnect = [&](TZYRDatabase&) { ++before; };
  // The check inside the handler shows that the connection is already complete when AfterConnect
  // runs, so a handler may use the database at once.
  db.AfterConnect = [&](TZYRDatabase& d) {
    ++after;
    EXPECT_TRUE(d.GetConnected());
  };
  db.Open();
  db.Open();  // nothing when connected
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // The 8192 and 5 set before connecting are replaced by the values stored in the file, so the
  // options describe the real file after an open.
  EXPECT_EQ(db.GetOptions().GetPageSize(), 1024);
  EXPECT_EQ(db.GetOptions().GetMaxSessionCount(), 367);
  EXPECT_GT(db.GetFormatVersion(), 0.0);
  const int32_t total = db.GetTotalPageCount();
  EXPECT_GT(total, 0);
  EXPECT_EQ(db.GetUsedPageCount(), total - db.GetFreePageCount());
  // The percentage is used pages over total pages times 100. With 8 pages of which 2 are free, 6
  // are used and the result is 75.
  EXPECT_DOUBLE_EQ(db.GetUsedPercent(), double(db.GetUsedPageCount()) / total * 100.0);
  // While connected, neither the database name nor the session name may change.
  EXPECT_EQ(ErrorText([&] { db.SetDatabaseName("Other"); }), kOpenDatabase);
  EXPECT_EQ(ErrorText([&] { db.SetSessionName("Other"); }), kOpenDatabase);

  std::vector<std::string> log;
  TClient first(log, "first"), second(log, "second"), third(log, "third");
  db.RegisterDataSet(first);
  db.RegisterDataSet(second);
  db.RegisterDataSet(third);
  EXPECT_EQ(db.GetDataSetCount(), 3);
  db.Close();
  // Data sets are disconnected in the reverse of the order in which they registered.
  EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_FALSE(db.GetConnected());
  db.Close();  // nothing when disconnected
  EXPECT_EQ(log.size(), 3u);

  // Table names and existence connect for the call only.
  sqltest::CreateRowsTable((db.Open(), db), "Notes");
  db.Close();
  std::vector<std::string> names;
  db.GetTableNames(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"Notes"}));
  // Table names are found regardless of case: the table was created as "Notes".
  EXPECT_TRUE(db.TableExists("notes"));
  EXPECT_FALSE(db.TableExists("Other"));
  EXPECT_FALSE(db.GetConnected());
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0);

  // Changing the file disconnects.
  db.Open();
  // Unlike the database name, which is refused while connected, a new file name is accepted and
  // closes the connection.
  db.SetDatabaseFileName(f.Locked);
  EXPECT_FALSE(db.GetConnected());
}

TEST(Database, PasswordProbes) {
  Fixture f;
  const std::string unreadable = f.Dir.File("unreadable.adb");
  // Two obstacles at once: the content is no database, and the mode set next takes away read
  // permission. A user such as root can read the file despite its mode, and then the content still
  // gives the expected answer.
  std::ofstream(unreadable) << std::string(100, 'x');
  ::chmod(unreadable.c_str(), 0);
  struct Case {
    const char* What;
    std::string File;
    std::string Password;
    // Protected and Valid are separate answers. A plain file is unprotected and accepts whatever
    // password is given, while an unreadable one is neither protected nor valid.
    bool Protected;
    bool Valid;
  };
  const std::vector<Case> cases = {
      {"right password", f.Locked, "right", true, true},
      {"wrong password", f.Locked, "wrong", true, false},
      {"no password given", f.Locked, "", true, false},
      {"file without password", f.File, "anything", false, true},
      // What cannot be read as a database proves no password (and is not
      // taken as protected).
      {"unreadable file", unreadable, "right", false, false},
  };
  for (const Case& c : cases) {
    TZYRDatabase db(*f.Engine);
    sqltest::SetUp(db, c.File);
    db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
    db.GetCryptoParams().SetPassword(c.Password);
    EXPECT_EQ(db.IsPasswordProtected(), c.Protected) << c.What;
    EXPECT_EQ(db.IsPasswordValid(), c.Valid) << c.What;
    // The probes look into the file but must not leave the component connected, whatever the
    // answer was.
    EXPECT_FALSE(db.GetConnected()) << c.What;
    EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0) << c.What;
  }

  TZYRDatabase db(*f.Engine);
  // A missing file raises instead of answering false, unlike an unreadable one, and each of the
  // two probes has its own code, 10736 and 10737.
  sqltest::SetUp(db, f.Dir.File("missing.adb"));
  try {
    db.IsPasswordProtected();
    ADD_FAILURE() << "a missing file probed";
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 10736);
    EXPECT_NE(std::string(e.what()).find("Database file '" + f.Dir.File("missing.adb") + "' does not exists"),
              std::string::npos);
  }
  EXPECT_EQ(NativeErrorOf([&] { db.IsPasswordValid(); }), 10737);

  // Connected: the probe checks the parameters without touching the
  // engine session's key.
  sqltest::SetUp(db, f.Locked);
  // Only the password is set here. The algorithm comes from the file on opening, as the check
  // below shows.
  db.GetCryptoParams().SetPassword("right");
  db.Open();
  EXPECT_TRUE(db.GetCryptoParams().GetCryptoAlgorithm() != craNone) << "read back from the file";
  db.GetCryptoParams().SetPassword("wrong");
  // The component now holds "wrong" while the open session still works with "right". The probe
  // judges the component's parameters, so it says no, and the session keeps both its key and its
  // connection.
  EXPECT_FALSE(db.IsPasswordValid());
  EXPECT_TRUE(db.IsPasswordProtected());
  EXPECT_EQ(db.GetHandle()->GetCryptoInfo().Password.View(), "right");
  EXPECT_TRUE(db.GetConnected());
}

TEST(Database, CreateDatabase) {
  Fixture f;
  TZYRDatabase open(*f.Engine), other(*f.Engine);
  sqltest::SetUp(open, f.File, "open");
  open.Open();
  // The same goal is refused in two ways: a component that is itself connected gets the
  // open-database error, and one that finds the file held by another component gets code 20092.
  EXPECT_EQ(ErrorText([&] { open.CreateDatabase(); }), kOpenDatabase);
  sqltest::SetUp(other, f.File, "other");
  EXPECT_EQ(NativeErrorOf([&] { other.CreateDatabase(); }), 20092);
  EXPECT_FALSE(other.GetConnected());

  // No database is enciphered without a password.
  TZYRDatabase made(*f.Engine);
  sqltest::SetUp(made, f.Dir.File("new.adb"), "made");
  made.GetCryptoParams().SetCryptoAlgorithm(craRijndael_256);
  made.GetCryptoParams().SetPassword("");
  EXPECT_NE(ErrorText([&] { made.CreateDatabase(); }).find("needs a password"), std::string::npos);
  // The missing password is noticed before a file is made, so the same name can be used for the
  // successful creation below.
  EXPECT_FALSE(fs::exists(f.Dir.File("new.adb")));
  made.GetCryptoParams().SetPassword("pass");
  made.GetOptions().SetPageSize(2048);
  made.CreateDatabase();
  // Creating does not connect; the component has to be opened separately.
  EXPECT_FALSE(made.GetConnected());
  EXPECT_TRUE(made.IsPasswordProtected());
  EXPECT_TRUE(made.IsPasswordValid());
  made.Open();
  // Shows that the page size chosen before creation went into the file.
  EXPECT_EQ(made.GetOptions().GetPageSize(), 2048);
  made.SetLocalDatabase(false);
  made.Close();
  // With the local setting off, creation and the password probe are refused with the same text,
  // although the file exists and the password is right.
  EXPECT_EQ(ErrorText([&] { made.CreateDatabase(); }), "Cannot create database");
  EXPECT_EQ(ErrorText([&] { made.IsPasswordValid(); }), "Cannot create database");
}

TEST(Database, SharedHandlesStayWithTheirLastUser) {
  Fixture f;
  TZYRSession& session = f.Engine->GetSessionList().CreateSession("Work");
  TZYRDatabase first(*f.Engine, &session), second(*f.Engine, &session);
  sqltest::SetUp(first, f.File, "Notes");
  // Both components have sharing switched on before they connect under the same name in one
  // session.
  first.SetHandleShared(true);
  first.Open();
  // The same name within one session (named elsewhere, then moved there):
  // the second component borrows.
  second.SetSessionName("");
  sqltest::SetUp(second, f.File, "NOTES");
  second.SetHandleShared(true);
  second.SetSessionName("Work");
  EXPECT_EQ(second.GetSession(), &session);
  second.Open();
  // Borrowing means using the very same engine session: both handles are equal, and the file
  // counts one session, not two.
  EXPECT_TRUE(second.GetHandleBorrowed());
  EXPECT_EQ(second.GetHandle(), first.GetHandle());
  EXPECT_EQ(f.Engine->FindDatabaseData("Notes", f.File)->GetSessionCount(), 1);
  // A borrower that closes only gives up its use; the session stays open for its owner.
  second.Close();
  EXPECT_TRUE(first.GetConnected());
  EXPECT_TRUE(first.GetHandle()->GetConnected());

  // The owner goes first: the borrower keeps a working engine session.
  second.Open();
  sqltest::CreateRowsTable(first, "Notes");
  // The session must not end with the component that opened it. The second one still uses it and
  // finds the table that the first one made.
  first.Close();
  ASSERT_TRUE(second.GetConnected());
  EXPECT_TRUE(second.GetHandle()->GetConnected());
  EXPECT_TRUE(second.TableExists("Notes"));
  // Left open on purpose, so the last close has a transaction to end before the database can go
  // away.
  second.StartTransaction();
  second.Close();  // the last user disconnects, rolling back
  EXPECT_EQ(f.Engine->GetDiskDatabaseCount(), 0);
}

TEST(Database, DeleteAndRenameKeepTheJournalWithTheFile) {
  Fixture f;
  TZYRDatabase db(*f.Engine);
  sqltest::SetUp(db, f.File);
  const std::string journal = TZYRRollbackJournal::JournalFileName(f.File);
  const std::string renamed = f.Dir.File("renamed.adb");
  db.Open();
  EXPECT_EQ(ErrorText([&] { db.RenameDatabase(renamed); }), kOpenDatabase);
  EXPECT_EQ(ErrorText([&] { db.DeleteDatabase(); }), kOpenDatabase);
  db.Close();
  // Written after the close, so this text takes the place of a real journal and can be recognised
  // again after the rename.
  std::ofstream(journal) << "journal of notes";

  // An existing name is never replaced, nor is a journal already there.
  EXPECT_NE(ErrorText([&] { db.RenameDatabase(f.Locked); }).find("File exists"), std::string::npos);
  // Now the target name itself is free, but a journal already lies beside it. Moving there would
  // either overwrite that journal or pair the database with the wrong one.
  std::ofstream(TZYRRollbackJournal::JournalFileName(renamed)) << "stray";
  EXPECT_NE(ErrorText([&] { db.RenameDatabase(renamed); }).find("File exists"), std::string::npos);
  fs::remove(TZYRRollbackJournal::JournalFileName(renamed));
  // db still names the old file here. The probe raises on a missing file and answers true for one
  // without a password, so this also shows that the refused renames left the file in place.
  EXPECT_TRUE(db.IsPasswordValid()) << "the locked file is untouched";

  db.RenameDatabase(renamed);
  EXPECT_EQ(db.GetDatabaseFileName(), renamed);
  EXPECT_FALSE(fs::exists(f.File));
  EXPECT_FALSE(fs::exists(journal));
  // Reading the text back shows that the journal itself was moved, and not just an empty file made
  // under its new name.
  std::ifstream moved(TZYRRollbackJournal::JournalFileName(renamed));
  std::string text;
  std::getline(moved, text);
  EXPECT_EQ(text, "journal of notes");
  // The text is no real journal, so it is removed before the open below has to deal with it.
  fs::remove(TZYRRollbackJournal::JournalFileName(renamed));
  db.Open();  // the renamed file is the database
  db.Close();

  // Another component of this process holds the file: no delete.
  TZYRDatabase holder(*f.Engine);
  sqltest::SetUp(holder, renamed, "holder");
  holder.Open();
  EXPECT_EQ(ErrorText([&] { db.DeleteDatabase(); }), kOpenDatabase);
  holder.Close();
  // Deleting has to take the journal along; left behind, it would lie beside the next database
  // created under this name.
  std::ofstream(TZYRRollbackJournal::JournalFileName(renamed)) << "journal";
  db.DeleteDatabase();
  EXPECT_FALSE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(TZYRRollbackJournal::JournalFileName(renamed)));
  // Deleting or renaming a file that is already gone must raise with the system's reason, not pass
  // as done.
  EXPECT_NE(ErrorText([&] { db.DeleteDatabase(); }).find("No such file"), std::string::npos) << "failure is reported";
  EXPECT_NE(ErrorText([&] { db.RenameDatabase(f.File); }).find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace kv::engine::sql
