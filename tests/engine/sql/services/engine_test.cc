// The engine object: what exists from its start, the settings it hands its
// components, and an end that frees sessions and databases still in use.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/temporary/ZYRTemporaryDatabaseData.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace {

TEST(Engine, StartsWithDefaultSessionMemoryAndTemp) {
  auto engine = sqltest::MakeEngine();
  EXPECT_EQ(engine->GetSessionList().GetCount(), 1);
  EXPECT_EQ(engine->GetDefaultSession().GetSessionName(), "Default");
  EXPECT_EQ(engine->GetRegistry().Count(), 2);
  EXPECT_EQ(engine->FindDatabaseData("MEMORY", "ignored"),
            static_cast<TZYRDatabaseData*>(&engine->GetMemoryDatabase()));
  EXPECT_EQ(engine->FindDatabaseData("TEMP", ""), static_cast<TZYRDatabaseData*>(&engine->GetTemporaryDatabase()));
  EXPECT_EQ(engine->FindDatabaseData("Temp", ""), nullptr) << "another case names a file";

  // Two engines share nothing.
  auto second = sqltest::MakeEngine();
  EXPECT_NE(&second->GetMemoryDatabase(), &engine->GetMemoryDatabase());

  // New components take the program's default pass phrase.
  engine->SetDefaultCryptoPassword("from the settings");
  TZYRDatabase db(*engine);
  EXPECT_EQ(db.GetCryptoParams().GetPassword(), "from the settings");
  EXPECT_EQ(db.GetBackupParams().GetCryptoParams().GetPassword(), "from the settings");
}

TEST(Engine, EndsWithConnectionsStillOpen) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string file = dir.File("open.adb");
  sqltest::NewDatabaseFile(*engine, file);
  TZYRSession& work = engine->GetSessionList().CreateSession("Work");
  TZYRDatabase* temporary = work.OpenDatabase("MEMORY");
  ASSERT_NE(temporary, nullptr);
  auto owned = std::make_unique<TZYRDatabase>(*engine, &work);
  sqltest::SetUp(*owned, file);
  owned->Open();
  owned->StartTransaction();
  TZYRDatabase* plain = owned.get();
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 1);
  // The session goes first: its own component is freed, the application's
  // moves to the default session disconnected.
  engine->GetSessionList().FreeSession(work);
  EXPECT_FALSE(plain->GetConnected());
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 0);
  plain->Open();
  owned.reset();
  // The engine's end disconnects whatever is left connected, also a
  // component of another session the application has not freed yet.
  TZYRDatabase* left = engine->GetDefaultSession().OpenDatabase("MEMORY");
  ASSERT_NE(left, nullptr);
  TZYRSession& late = engine->GetSessionList().CreateSession("Late");
  TZYRDatabase survivor(*engine, &late);
  sqltest::SetUp(survivor, file, "survivor");
  survivor.Open();
  engine.reset();
  EXPECT_FALSE(survivor.GetConnected());
  EXPECT_EQ(survivor.GetSession(), nullptr);
}

}  // namespace
}  // namespace kv::engine::sql
