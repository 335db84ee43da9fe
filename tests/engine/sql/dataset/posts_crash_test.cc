// A child process posting through a data set, killed at every write, size
// change and sync in turn (the files as each left them, from one run): the
// database then opens with exactly the rows of the last commit that
// finished (or of the one under way, when only its acknowledgement was lost).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/sql/dataset/DataSetTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine::sql::datasettest {
namespace {

constexpr int kUnits = 4;  // commits: odd ones a lone post, even ones a transaction of two

// The names posted by the first N units, in key order.
std::vector<std::string> NamesAfter(int N) {
  std::vector<std::string> names;
  int next = 0;
  for (int unit = 1; unit <= N; ++unit)
    for (int i = 0; i < (unit % 2 ? 1 : 2); ++i) names.push_back("N" + std::to_string(++next));
  return names;
}

// A data set on PEOPLE of the database file, with its own engine.
struct TOpened {
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TTableDataSet> Set;
  explicit TOpened(const std::string& File) {
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, File, "db");
    Db->Open();
    Set = std::make_unique<TTableDataSet>(*Engine, "PEOPLE");
    Set->SetDatabaseName("db");
    Set->Open();
  }
  ~TOpened() {
    Set.reset();
    Db.reset();
  }
};

void Workload(const std::string& File, int Progress) {
  TOpened o(File);
  int next = 0;
  for (int unit = 1; unit <= kUnits; ++unit) {
    if (::write(Progress, "b", 1) != 1) return;
    const bool transaction = unit % 2 == 0;
    if (transaction) o.Db->StartTransaction();
    for (int i = 0; i < (transaction ? 2 : 1); ++i) {
      o.Set->Append();
      o.Set->GetField(kName).SetAsString("N" + std::to_string(++next));
      o.Set->GetField(kAge).SetAsInteger(next);
      o.Set->Post();
    }
    if (transaction) o.Db->Commit();
    if (::write(Progress, "e", 1) != 1) return;
  }
}

std::vector<std::string> ReadBack(const std::string& File) {
  TOpened o(File);
  std::vector<std::string> names;
  for (o.Set->First(); !o.Set->GetEof(); o.Set->Next()) names.push_back(o.Set->GetField(kName).GetAsString());
  return names;
}

TEST(DataSetPostsCrash, KilledAtEveryWriteOpensWithTheLastFinishedCommit) {
  kv::test::TempDir dir, states;
  const std::string name = dir.File("work.adb");
  {
    TFixture f;
    f.Set.reset();
    f.Db.reset();
    std::filesystem::copy_file(f.Dir.File("people.adb"), name);
  }
  // What a kill at each event leaves, from one run.
  int total = 0;
  const std::vector<kv::test::TCrashState> kills =
      kv::test::RecordCrashStates(dir.Path(), states.Path(), [&](int P) { Workload(name, P); }, &total);
  ASSERT_GT(total, kUnits);
  ASSERT_EQ(int(kills.size()), total);
  ASSERT_EQ(ReadBack(name), NamesAfter(kUnits));
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE("killed at event " + std::to_string(kill.Event) + " of " + std::to_string(total));
    kv::test::RestoreCrashState(kill, dir.Path());
    const std::vector<std::string> found = ReadBack(name);
    EXPECT_TRUE(found == NamesAfter(kill.Ended) || (kill.Begun > kill.Ended && found == NamesAfter(kill.Begun)))
        << "commits ended " << kill.Ended << ", begun " << kill.Begun << ", rows " << found.size();
  }
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
