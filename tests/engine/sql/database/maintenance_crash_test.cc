// Maintenance runs killed part-way, in a child process.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/engine/sql/database/MaintenanceTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine::sql::tabletest {
namespace {

// A child killed at the writes of a compaction, a repair and a settings
// change: the database opens and holds its tables, under the old settings
// or the new; the next run removes what the killed one left. Compaction and
// settings change are killed at every write; the repair, whose copy is the
// compaction's own routine, at every fourth so the run stays short.
TEST(Maintenance, AKillAtAnyWriteLeavesTheOldOrTheNewDatabase) {
  TFixture f;
  MakeSchema(f, 12);
  const auto before = Contents(f);
  f.Db.reset();
  const std::string file = f.File;
  enum { kCompact, kRepair, kSettings };
  for (int what : {kCompact, kRepair, kSettings}) {
    SCOPED_TRACE(what);
    auto work = [&](int Progress) {
      auto engine = sqltest::MakeEngine();
      TZYRDatabase db(*engine);
      sqltest::SetUp(db, file, "db");
      db.SetExclusive(true);
      std::string log;
      TZYRCryptoParamsEditor crypto("");
      crypto.SetCryptoAlgorithm(craRijndael_128);
      crypto.SetPassword("new");
      (void)::write(Progress, "b", 1);
      if (what == kCompact) db.CompactDatabase();
      if (what == kRepair && !db.RepairDatabase(log, false)) throw std::runtime_error(log);
      if (what == kSettings && !db.ChangeDatabaseSettings(db.GetOptions(), crypto)) throw std::runtime_error("settings");
      (void)::write(Progress, "e", 1);
    };
    int begun = 0, ended = 0;
    int changed = 0;
    const int stride = what == kRepair ? 4 : 1;
    for (int at = 1;; at += stride) {
      const int rc = kv::test::RunCrashChild(at, work, &begun, &ended);
      ASSERT_TRUE(rc == kv::test::kCrashedExitCode || rc == 0) << at << " " << rc;
      const bool done = rc == 0;
      // Under the new password once the new file took the old one's place.
      std::map<std::string, std::vector<std::string>> now;
      bool asNew = false;
      try {
        now = Contents(f);
      } catch (const std::exception&) {
        ASSERT_EQ(what, kSettings) << at;
        now = Contents(f, "new");
        asNew = true;
      }
      EXPECT_EQ(now, before) << "event " << at;
      changed += asNew;
      if (done) {
        EXPECT_TRUE(what != kSettings || asNew);
        break;
      }
      EXPECT_EQ(ended, 0);
      if (asNew) {
        // Back to the old settings for the next kill.
        auto engine = sqltest::MakeEngine();
        TZYRDatabase db(*engine);
        sqltest::SetUp(db, file, "db");
        db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
        db.GetCryptoParams().SetPassword("new");
        db.SetExclusive(true);
        ASSERT_TRUE(db.ChangeDatabaseSettings(db.GetOptions(), TZYRCryptoParamsEditor("")));
      }
    }
    if (what == kSettings) EXPECT_GT(changed, 0) << "some kill came after the rename";
    // Whatever a killed run left beside the database went with the last run.
    for (const auto& e : fs::directory_iterator(f.Dir.Path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "tables.adb" || name == "tables.adb-journal" || name.find(".damaged") != std::string::npos)
          << name;
      if (name.find(".damaged") != std::string::npos) fs::remove(e.path());
    }
  }
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
