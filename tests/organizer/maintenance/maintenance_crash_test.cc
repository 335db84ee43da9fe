// Processes killed at every write of a restore and of a compaction: once the
// interrupted restore is finished or undone (as the program does before it
// opens a collection), database and archive are both the old ones or both the
// restored ones, and a compacted database opens with every row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "organizer/maintenance/RestoreTransaction.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"
#include "tests/support/CrashHook.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

namespace fs = std::filesystem;
using engine::sql::TZYRDatabase;
namespace sqltest = engine::sql::sqltest;
namespace dmltest = engine::sql::dmltest;

// Reads the raw bytes, so two images compare exactly. A file that can't be opened gives an empty
// string, not an error.
std::string Slurp(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Truncation matters when a short image replaces a longer file: no old tail stays behind. The
// temporary stream closes at the end of the statement, so the bytes are written before a child
// process starts.
void Spill(const std::string& File, const std::string& Bytes) {
  std::ofstream(File, std::ios::binary | std::ios::trunc) << Bytes;
}

// A small collection together with its backup pair. Dir has to stay the first member, because the
// paths after it are initialised from it.
struct TCollectionFiles {
  kv::test::TempDir Dir;
  std::string Database = Dir.File("notes.adb"), Archive = Dir.File("notes.kbx");
  std::string Backup = Dir.File("notes_02.abk"), Sfx = Dir.File("notes_02.exe");

  TCollectionFiles() {
    auto engine = sqltest::MakeEngine();
    sqltest::NewDatabaseFile(*engine, Database);
    {
      TZYRDatabase db(*engine);
      sqltest::SetUp(db, Database);
      dmltest::Exec(*engine, "CREATE TABLE Notes (Id INTEGER, Title VARCHAR(60))");
      // Ids run from 0 to 29. The longest title takes 12 + 2 + 1 + 40 = 55 characters, within the
      // VARCHAR(60).
      for (int i = 0; i < 30; ++i)
        dmltest::Exec(*engine, "INSERT INTO Notes VALUES (" + std::to_string(i) + ", 'note number " +
                                   std::to_string(i) + " " + std::string(40, 'x') + "')");
    }
    {
      // The archive object lives in its own block, so it is destroyed before MakeSFX reads the
      // file.
      archive::TParcelon a(Archive, archive::TParcelon::kModeCreate, "", "", "", 0);
      Store(a, "\\1\\first.txt", std::string(20000, 'f'));
    }
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, Database);
    db.GetBackupParams().SetCompressionAlgorithm(engine::caBZIP);
    db.GetBackupParams().SetCompressionMode(1);
    db.GetBackupParams().SetBlockSize(16384);  // a few chunks, so a few kill points
    EXPECT_TRUE(db.BackupDatabase(Backup));
    archive::MakeSFX(Archive, KV_VARNOTH, Sfx);
  }
  static void Store(archive::TParcelon& A, const std::string& Name, const std::string& Content) {
    // The folder has to exist before the stream creates the file: "\1\first.txt" is cut at its
    // last backslash, giving "\1".
    A.ForceDirectories(Name.substr(0, Name.rfind('\\')));
    archive::TKBXFileStream s(&A, Name, archive::TParcelon::kModeCreate);
    s.Write(Content.data(), int32_t(Content.size()));
  }
};

TEST(MaintenanceCrash, RestoreKilledAtEveryWriteLeavesBothOldOrBothNew) {
  TCollectionFiles f;
  const std::string backedUp = Slurp(f.Database);
  const std::string restoredArchive = f.Dir.File("expected.kbx");
  // The expected archive comes out of the self-extracting file by the restore's own extraction, so
  // the later comparison can be byte for byte.
  TRestoreTransaction::ExtractArchive(f.Sfx, restoredArchive);
  const std::string newArchive = Slurp(restoredArchive);
  fs::remove(restoredArchive);
  // The collection changes after its backup.
  {
    auto engine = sqltest::MakeEngine();
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, f.Database);
    dmltest::Exec(*engine, "DELETE FROM Notes WHERE Id < 10");
    archive::TParcelon a(f.Archive, archive::TParcelon::kModeReadWrite, "", "", "", 0);
    TCollectionFiles::Store(a, "\\2\\later.txt", "added after the backup");
  }
  const std::string oldDatabase = Slurp(f.Database), oldArchive = Slurp(f.Archive);
  // If the old and restored images were equal, the loop below could not tell which side a kill
  // ended on.
  ASSERT_NE(oldDatabase, backedUp);
  ASSERT_NE(oldArchive, newArchive);

  // Opens its own engine inside the child, so the parent holds neither file open when the kill
  // comes.
  auto work = [&](int) {
    auto engine = sqltest::MakeEngine();
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, f.Database, "child");
    db.SetExclusive(true);
    TRestoreTransaction(f.Database, f.Archive).Run(db, f.Backup, f.Sfx);
  };
  int begun = 0, ended = 0;
  // Kill point 0 lets the work run and returns the number of events, which sets the range of the
  // loop.
  const int events = kv::test::RunCrashChild(0, work, &begun, &ended);
  ASSERT_GT(events, 3);
  ASSERT_LT(events, 250);
  int sawOld = 0, sawNew = 0;
  for (int at = 1; at <= events; ++at) {
    // Earlier runs have changed both files, so each kill point starts again from the same old
    // pair.
    Spill(f.Database, oldDatabase);
    Spill(f.Archive, oldArchive);
    ASSERT_EQ(kv::test::RunCrashChild(at, work, &begun, &ended), kv::test::kCrashedExitCode) << at;
    TRestoreTransaction::Recover(f.Database, f.Archive);
    // Exact matches only: a half-written file is neither new nor old and fails one of the next two
    // checks, while a new database beside an old archive fails the third.
    const bool dbNew = Slurp(f.Database) == backedUp, archiveNew = Slurp(f.Archive) == newArchive;
    EXPECT_TRUE(dbNew || Slurp(f.Database) == oldDatabase) << "event " << at;
    EXPECT_TRUE(archiveNew || Slurp(f.Archive) == oldArchive) << "event " << at;
    EXPECT_EQ(dbNew, archiveNew) << "event " << at;
    (dbNew ? sawNew : sawOld)++;
    for (const auto& e : fs::directory_iterator(f.Dir.Path()))
      EXPECT_EQ(e.path().filename().string().find(".restore"), std::string::npos) << "event " << at;
  }
  EXPECT_GT(sawOld, 0);
  // A whole run restores both; the database opens with the rows of the backup.
  Spill(f.Database, oldDatabase);
  Spill(f.Archive, oldArchive);
  // Kill point -1 runs to the end and returns the exit code, not an event count.
  ASSERT_EQ(kv::test::RunCrashChild(-1, work, &begun, &ended), 0);
  EXPECT_EQ(Slurp(f.Database), backedUp);
  EXPECT_EQ(Slurp(f.Archive), newArchive);
  auto engine = sqltest::MakeEngine();
  TZYRDatabase db(*engine);
  sqltest::SetUp(db, f.Database);
  // The old database held 20 rows after the delete, so 30 can only come from the backup.
  EXPECT_EQ(dmltest::Rows(*engine, "SELECT Id FROM Notes").size(), 30u);
  archive::TParcelon a(f.Archive, archive::TParcelon::kModeReadOnly, "", "", "", 0);
  // "\2" was added after the backup; its absence shows that the archive was replaced, not merged.
  EXPECT_FALSE(a.DirectoryExists("\\2"));
}

TEST(MaintenanceCrash, CompactionKilledAtEveryWriteKeepsEveryRow) {
  TCollectionFiles f;
  {
    auto engine = sqltest::MakeEngine();
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, f.Database);
    // Leaves ids 0 to 19.
    dmltest::Exec(*engine, "DELETE FROM Notes WHERE Id >= 20");
  }
  const std::string before = Slurp(f.Database);
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(std::to_string(i));
  auto work = [&](int) {
    auto engine = sqltest::MakeEngine();
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, f.Database, "child");
    db.SetExclusive(true);
    db.CompactDatabase();
  };
  int begun = 0, ended = 0;
  const int events = kv::test::RunCrashChild(0, work, &begun, &ended);
  // With no events the loop would check nothing and still pass.
  ASSERT_GT(events, 2);
  ASSERT_LT(events, 250);
  for (int at = 1; at <= events; ++at) {
    Spill(f.Database, before);
    ASSERT_EQ(kv::test::RunCrashChild(at, work, &begun, &ended), kv::test::kCrashedExitCode) << at;
    auto engine = sqltest::MakeEngine();
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, f.Database);
    // Compares rows, not bytes, since a kill may leave either the old or the compacted layout. No
    // recovery call comes first: opening the file has to be enough.
    EXPECT_EQ(dmltest::Rows(*engine, "SELECT Id FROM Notes ORDER BY Id"), ids) << "event " << at;
  }
}

}  // namespace
}  // namespace kv::organizer
