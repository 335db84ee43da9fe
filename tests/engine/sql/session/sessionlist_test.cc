// The session list and sessions: the default session, finding sessions by
// name, names and activation, the re-entrant session lock, and databases
// opened for data sets by name.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRComponentOwner.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace {

using kv::test::NativeErrorOf;
using sqltest::ErrorText;

// Whether another thread can take the engine's session lock now.
bool SessionLockFree(TZYREngine& Engine) {
  return std::async(std::launch::async,
                    [&] {
                      if (!Engine.GetSessionLock().TryEnter()) return false;
                      Engine.GetSessionLock().Leave();
                      return true;
                    })
      .get();
}

TEST(SessionList, DefaultSessionAndNames) {
  auto engine = sqltest::MakeEngine();
  TZYRSessionList& list = engine->GetSessionList();
  TZYRSession& byDefault = engine->GetDefaultSession();
  EXPECT_EQ(byDefault.GetSessionName(), "Default");
  EXPECT_TRUE(byDefault.IsDefault());
  EXPECT_FALSE(byDefault.GetActive());
  EXPECT_EQ(&list.GetSession(""), &byDefault);
  EXPECT_EQ(&list.GetSession("default"), &byDefault);

  TZYRSession& work = list.CreateSession("Work");
  EXPECT_FALSE(work.IsDefault());
  EXPECT_EQ(list.FindSession("WORK"), &work);
  EXPECT_EQ(list.FindSession("Play"), nullptr);
  try {
    list.GetSession("Play");
    ADD_FAILURE() << "unknown session found";
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 20002);
    EXPECT_NE(std::string(e.what()).find("Invalid session name 'Play'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ErrorText([&] { list.CreateSession("work"); }), "Duplicate session name 'work'");
  EXPECT_EQ(ErrorText([&] { work.SetSessionName("default"); }), "Duplicate session name 'default'");

  // Activating a session activates the default one first.
  work.SetActive(true);
  EXPECT_TRUE(work.GetActive());
  EXPECT_TRUE(byDefault.GetActive());
  EXPECT_EQ(ErrorText([&] { work.SetSessionName("Other"); }), "Cannot perform this operation on an active session");
  work.SetActive(false);
  work.SetSessionName("Other");
  EXPECT_EQ(list.FindSession("other"), &work);

  // A session without a name cannot be activated; OnStartup runs first.
  TZYRSession& unnamed = list.CreateSession("");
  int startups = 0;
  unnamed.OnStartup = [&](TZYRSession&) { ++startups; };
  EXPECT_EQ(ErrorText([&] { unnamed.SetActive(true); }), "Session name missing");
  EXPECT_EQ(startups, 1);
  EXPECT_FALSE(unnamed.GetActive());

  // The lock is re-entrant and activates; a failed activation gives it back.
  work.Lock();
  EXPECT_TRUE(work.GetActive());
  work.Lock();
  work.Unlock();
  EXPECT_FALSE(SessionLockFree(*engine));
  work.Unlock();
  EXPECT_TRUE(SessionLockFree(*engine));
  EXPECT_THROW(unnamed.Lock(), EDatabaseError);
  EXPECT_TRUE(SessionLockFree(*engine));
  EXPECT_EQ(list.GetCount(), 3);
  list.FreeSession(unnamed);
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(SessionList, DatabasesOpenedForDataSets) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string file = dir.File("notes.adb");
  sqltest::NewDatabaseFile(*engine, file);
  TZYRSession& session = engine->GetSessionList().CreateSession("Work");

  // A name no component has: a temporary component is made and connected.
  session.SetKeepConnections(false);
  TZYRDatabase* temporary = session.OpenDatabase("MEMORY");
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->GetTemporary());
  EXPECT_TRUE(temporary->GetConnected());
  EXPECT_EQ(temporary->GetUseCount(), 1);
  EXPECT_EQ(session.OpenDatabase("memory"), temporary) << "found again, ignoring case";
  EXPECT_EQ(temporary->GetUseCount(), 2);
  session.CloseDatabase(*temporary);
  EXPECT_EQ(session.GetDatabases().size(), 1u);
  session.CloseDatabase(*temporary);  // the last use of a temporary one frees it
  EXPECT_TRUE(session.GetDatabases().empty());

  // A connection that fails leaves no temporary component behind.
  EXPECT_EQ(session.OpenDatabase("NoSuchFile"), nullptr);
  EXPECT_TRUE(session.GetDatabases().empty());
  EXPECT_EQ(session.GetLastOpenErrorCode(), 11351) << session.GetLastOpenError();
  EXPECT_NE(session.GetLastOpenError().find("database file '' does not exists"), std::string::npos)
      << session.GetLastOpenError();

  // A component of the application is found by name and kept connected by
  // KeepConnection; without it the last use disconnects it.
  TZYRDatabase db(*engine, &session);
  sqltest::SetUp(db, file, "Notes");
  EXPECT_EQ(db.GetSessionName(), "Work");
  EXPECT_EQ(session.OpenDatabase("NOTES"), &db);
  session.CloseDatabase(db);
  EXPECT_TRUE(db.GetConnected());
  db.SetKeepConnection(false);
  EXPECT_FALSE(db.GetConnected()) << "no data set uses it";
  EXPECT_EQ(session.OpenDatabase("Notes"), &db);
  session.CloseDatabase(db);
  EXPECT_FALSE(db.GetConnected());

  // Deactivating disconnects the application's components and frees the
  // temporary ones.
  db.SetKeepConnection(true);
  db.Open();
  session.SetKeepConnections(true);
  ASSERT_NE(session.OpenDatabase("TEMP"), nullptr);
  EXPECT_EQ(session.GetDatabases().size(), 2u);
  session.SetActive(false);
  EXPECT_FALSE(db.GetConnected());
  EXPECT_EQ(session.GetDatabases().size(), 1u);

  // A session that goes hands its components to the default session.
  db.Open();
  engine->GetSessionList().FreeSession(session);
  EXPECT_FALSE(db.GetConnected());
  EXPECT_EQ(db.GetSession(), &engine->GetDefaultSession());
  EXPECT_EQ(db.GetSessionName(), "Default");
  db.Open();
  EXPECT_TRUE(db.GetConnected());
}

// A data set that only keeps its names.
class TNamedClient : public TZYRDatabaseClient {
 public:
  void Disconnect() override {}
  const std::string& GetDatabaseName() const override { return FDatabaseName; }
  void SetDatabaseName(const std::string& Name) override { FDatabaseName = Name; }
  const std::string& GetSessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Name) override { FSessionName = Name; }

 private:
  std::string FDatabaseName, FSessionName;
};

TEST(SessionList, AutomaticSessionNames) {
  auto engine = sqltest::MakeEngine();
  TZYRSessionList& list = engine->GetSessionList();
  TZYRComponentOwner form1, form2, form3;
  TNamedClient early;
  form1.InsertDataSet(early);
  TZYRDatabase db(*engine, nullptr, &form1);
  TZYRSession& s1 = list.CreateSession("", &form1, "Session");
  TZYRSession& s2 = list.CreateSession("", &form2, "Session");
  s1.SetAutoSessionName(true);
  s2.SetAutoSessionName(true);
  EXPECT_EQ(s1.GetSessionName(), "Session_1");
  EXPECT_EQ(s2.GetSessionName(), "Session_2");
  // The owner's components follow, also those that join later.
  EXPECT_EQ(early.GetSessionName(), "Session_1");
  EXPECT_EQ(db.GetSessionName(), "Session_1");
  EXPECT_EQ(db.GetSession(), &s1);
  TNamedClient late;
  form1.InsertDataSet(late);
  EXPECT_EQ(late.GetSessionName(), "Session_1");
  TZYRDatabase lateDb(*engine, nullptr, &form1);
  EXPECT_EQ(lateDb.GetSession(), &s1);

  EXPECT_EQ(ErrorText([&] { s1.SetSessionName("Mine"); }),
            "Cannot modify SessionName while AutoSessionName is enabled");
  EXPECT_EQ(ErrorText([&] { list.CreateSession("Second", &form1); }),
            "Cannot add a session to the form or data-module while session 'Session_1' has AutoSessionName enabled");
  // Renaming the component renames the session.
  s2.SetName("Other");
  EXPECT_EQ(s2.GetSessionName(), "Other_2");

  // A freed number is taken again by the next session to enable it.
  s1.SetAutoSessionName(false);
  EXPECT_EQ(s1.GetSessionName(), "Session_1") << "the name stays";
  TZYRSession& s3 = list.CreateSession("", &form3, "Third");
  s3.SetAutoSessionName(true);
  EXPECT_EQ(s3.GetSessionName(), "Third_1");

  // Only an inactive session that is its owner's only one may enable it.
  TZYRSession& extra = list.CreateSession("Extra", &form1);
  EXPECT_EQ(ErrorText([&] { extra.SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  s3.SetAutoSessionName(false);
  s3.SetActive(true);
  EXPECT_EQ(ErrorText([&] { s3.SetAutoSessionName(true); }), "Cannot perform this operation on an active session");
  form1.RemoveDataSet(early);
  form1.RemoveDataSet(late);
}

}  // namespace
}  // namespace kv::engine::sql
