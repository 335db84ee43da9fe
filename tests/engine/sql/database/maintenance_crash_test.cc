// Maintenance runs killed part-way, in a child process.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/engine/sql/database/MaintenanceTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine::sql::tabletest {
namespace {

// A compaction, a repair and a settings change killed at every write (the
// files as each write left them, from one run of each): the database opens
// and holds its tables, under the old settings or the new; the next run
// removes what the killed one left.
TEST(Maintenance, AKillAtAnyWriteLeavesTheOldOrTheNewDatabase) {
  TFixture f;
  MakeSchema(f, 12);
  const auto before = Contents(f);
  f.Db.reset();
  const std::string file = f.File;
  kv::test::TempDir pristine;
  for (const auto& e : fs::directory_iterator(f.Dir.Path())) fs::copy_file(e.path(), pristine.Path() / e.path().filename());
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
    // The run's end (event 0), then what a kill at each of its events leaves.
    for (const auto& e : fs::directory_iterator(pristine.Path()))
      fs::copy_file(e.path(), f.Dir.Path() / e.path().filename(), fs::copy_options::overwrite_existing);
    kv::test::TempDir states;
    int total = 0;
    std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(f.Dir.Path(), states.Path(), work, &total);
    ASSERT_GT(total, 0);
    ASSERT_EQ(int(kills.size()), total);
    kills.insert(kills.begin(), {0, 1, 1, ""});
    int changed = 0;
    size_t mostFiles = 0;  // the kill that left most files beside the database
    const kv::test::TCrashState* strays = nullptr;
    for (const kv::test::TCrashState& kill : kills) {
      const int at = kill.Event;
      if (at > 0) {
        kv::test::RestoreCrashState(kill, f.Dir.Path());
        const size_t files = size_t(std::distance(fs::directory_iterator(kill.Files), fs::directory_iterator()));
        if (files > mostFiles) {
          mostFiles = files;
          strays = &kill;
        }
      }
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
      if (at == 0) {
        EXPECT_TRUE(what != kSettings || asNew);
      } else {
        EXPECT_EQ(kill.Ended, 0);
      }
    }
    if (what == kSettings) {
      EXPECT_GT(changed, 0) << "some kill came after the rename";
    }
    // Whatever a killed run left beside the database goes with the next run.
    ASSERT_NE(strays, nullptr);
    kv::test::RestoreCrashState(*strays, f.Dir.Path());
    try {
      (void)Contents(f);
    } catch (const std::exception&) {
      (void)Contents(f, "new");
    }
    int begun = 0, ended = 0;
    EXPECT_GT(kv::test::RunCrashChild(0, work, &begun, &ended), 0);
    EXPECT_EQ(ended, 1);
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
