// A child running UPDATE, DELETE and INSERT ... SELECT on a database file is
// killed at every write, size change and sync in turn: the file then opens
// with each statement wholly applied or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;

// One unit of work each.
const char* const kStatements[] = {
    "UPDATE T SET B = B + A WHERE A > 2",  // row by row
    "UPDATE T SET C = 'bulk' WHERE A < 5",  // one engine call
    "DELETE FROM T WHERE A > 6",
    "INSERT INTO T SELECT * FROM S",
};
// The number of begin and end marks a complete run writes.
constexpr int kUnits = int(std::size(kStatements));

// The component "db" on File, connected, with its own engine.
struct TOpened {
  // Declared before Db, which is built on *Engine.
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db = std::make_unique<TZYRDatabase>(*Engine);
  explicit TOpened(const std::string& File) {
    sqltest::SetUp(*Db, File, "db");
    Db->Open();
  }
  // The ordering makes two states comparable entry by entry. The last entry is the row count of S,
  // so a fresh file gives eight rows and then 3.
  std::vector<std::string> State() {
    std::vector<std::string> rows = dmltest::Rows(*Engine, "SELECT A, B, C FROM T ORDER BY A, B");
    rows.push_back(std::to_string(dmltest::Rows(*Engine, "SELECT A FROM S").size()));
    return rows;
  }
  ~TOpened() { Db.reset(); }
};

void Workload(const std::string& File, int Progress) {
  TOpened o(File);
  for (const char* sql : kStatements) {
    // A mark goes out before and after each statement, straight through write with no buffer in
    // the process that a kill could lose. The two counts then tell the parent how far the child
    // came.
    if (::write(Progress, "b", 1) != 1) return;
    Exec(*o.Engine, sql);
    if (::write(Progress, "e", 1) != 1) return;
  }
}

TEST(DMLCrash, KilledAtEveryWriteEachStatementIsWhollyAppliedOrNotAtAll) {
  kv::test::TempDir dir;
  const std::string base = dir.File("base.adb"), name = dir.File("work.adb");
  {
    std::unique_ptr<TZYREngine> engine = sqltest::MakeEngine();
    sqltest::NewDatabaseFile(*engine, base);
  }
  std::vector<std::vector<std::string>> states;  // after 0, 1, ... units
  {
    TOpened o(base);
    std::string script = "CREATE TABLE T (A INTEGER, B INTEGER, C VARCHAR(10), PRIMARY KEY PK (A, B));"
                         "CREATE TABLE S (A INTEGER, B INTEGER, C VARCHAR(10));";
    for (int i = 1; i <= 8; ++i)
      script += "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ", 'r" +
                std::to_string(i) + "');";
    // The keys 101 to 103 do not meet those of T, so the INSERT from S breaks no primary key.
    for (int i = 1; i <= 3; ++i) script += "INSERT INTO S VALUES (" + std::to_string(100 + i) + ", 0, 's');";
    Exec(*o.Engine, script);
  }
  // Copied after the block above has closed the database.
  std::filesystem::copy_file(base, name);
  {
    TOpened o(name);
    states.push_back(o.State());
    for (const char* sql : kStatements) {
      Exec(*o.Engine, sql);
      states.push_back(o.State());
    }
  }
  // Two equal neighbours would make an applied statement look like one that was not.
  for (size_t i = 1; i < states.size(); ++i) ASSERT_NE(states[i], states[i - 1]) << kStatements[i - 1];

  int begun = 0, ended = 0;
  std::filesystem::copy_file(base, name, std::filesystem::copy_options::overwrite_existing);
  // With 0 nothing is killed; the run only counts the events that the loop then goes through one
  // by one.
  const int total = kv::test::RunCrashChild(0, [&](int P) { Workload(name, P); }, &begun, &ended);
  ASSERT_EQ(ended, kUnits);
  ASSERT_GT(total, kUnits);
  ASSERT_LT(total, 250) << "more events than the dry run counts";
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("killed at event " + std::to_string(k) + " of " + std::to_string(total));
    std::filesystem::copy_file(base, name, std::filesystem::copy_options::overwrite_existing);
    // A journal left by the previous kill belongs to the old copy and must not meet the fresh one.
    std::filesystem::remove(TZYRRollbackJournal::JournalFileName(name));
    // The exit code proves that event k was really reached and the child did not finish normally.
    ASSERT_EQ(kv::test::RunCrashChild(k, [&](int P) { Workload(name, P); }, &begun, &ended),
              kv::test::kCrashedExitCode);
    TOpened o(name);
    const std::vector<std::string> found = o.State();
    // With two statements ended and three begun, the file may hold states[2] or states[3]. With
    // both counts at 2, the kill fell outside a statement and only states[2] will do.
    EXPECT_TRUE(found == states[size_t(ended)] || (begun > ended && found == states[size_t(begun)]))
        << "statements ended " << ended << ", begun " << begun;
  }
}

}  // namespace
}  // namespace kv::engine::sql
