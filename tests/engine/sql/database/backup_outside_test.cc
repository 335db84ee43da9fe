// Backups crafted from the byte layout, other spellings of the files, disk
// full, aborts at every progress call and passwords out of the ordinary:
// each refusal keeps the database and the old backup whole, and each success
// restores the database byte for byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashHook.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/PythonLines.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace backup_outside_test {
namespace {

using sqltest::ErrorText;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

constexpr const char* kInvalidBackup = "Error - invalid backup file";
constexpr const char* kInvalidCrypto = "Error - invalid crypto parameters for the backup file";

TBytes ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& Name, const TBytes& Bytes) {
  std::ofstream(Name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

int HiddenFiles(const fs::path& Dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(Dir)) n += e.path().filename().string()[0] == '.';
  return n;
}

// A small database of one table with some rows, and a backup of it.
struct Fixture {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::string File = Dir.File("notes.adb");
  std::string Backup = Dir.File("notes.abk");

  Fixture() {
    sqltest::NewDatabaseFile(*Engine, File);
    TZYRDatabase db(*Engine);
    sqltest::SetUp(db, File);
    db.Open();
    sqltest::CreateRowsTable(db, "Notes");
    sqltest::TRowsTable notes(db, "Notes");
    db.StartTransaction();
    for (int i = 0; i < 20; ++i) notes.Insert("row " + std::to_string(i));
    db.Commit();
  }

  std::unique_ptr<TZYRDatabase> Component(const std::string& Target, uint8_t Algorithm = caZLIB,
                                          const std::string& Password = "", const std::string& Name = "backup") {
    auto db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*db, Target, Name);
    db->GetBackupParams().SetBlockSize(2048);
    db->GetBackupParams().SetCompressionAlgorithm(TCompressionAlgorithm(Algorithm));
    db->GetBackupParams().SetCompressionMode(Algorithm == caZLIB ? 6 : Algorithm == caNone ? 0 : Algorithm == caBZIP ? 1 : 2);
    db->GetBackupParams().SetDescription("desc");
    db->GetBackupParams().GetCryptoParams().SetCryptoAlgorithm(Password.empty() ? craNone : craRijndael_128);
    db->GetBackupParams().GetCryptoParams().SetPassword(Password);
    return db;
  }

  // The rows of the database in Target, read through a component.
  size_t Rows(const std::string& Target) {
    TZYRDatabase db(*Engine);
    sqltest::SetUp(db, Target, "reader");
    db.Open();
    sqltest::TRowsTable notes(db, "Notes");
    return notes.Rows().size();
  }
};

// Every header field patched to the extremes, name blocks that claim more
// than they hold, and frame headers and bodies damaged: never a crash or a
// large allocation, and the database restored over either stays as it was
// or (for a patch the reader cannot tell) gets the backed-up bytes.
TEST(BackupOutside, CraftedBackupsNeverHarmTheDatabase) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  for (bool cipher : {false, true}) {
    SCOPED_TRACE(cipher ? "enciphered" : "plain");
    auto db = f.Component(f.File, caZLIB, cipher ? "pw" : "");
    ASSERT_TRUE(db->BackupDatabase(f.Backup));
    const TBytes good = ReadFile(f.Backup);
    const size_t body = 306 + 4 + 4 + 5;  // "desc" and one table name
    std::vector<std::pair<std::string, TBytes>> cases;
    for (size_t at : {4u, 294u, 298u, 302u})
      for (uint32_t v : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 13u, 14u}) {
        TBytes b = good;
        StoreLE32(&b[at], v);
        cases.emplace_back("field " + std::to_string(at) + " = " + std::to_string(v), b);
      }
    for (uint64_t v : {uint64_t(0), ~uint64_t(0), uint64_t(INT64_MAX), uint64_t(original.size() * 2)}) {
      TBytes b = good;
      StoreLE64(&b[286], v);
      cases.emplace_back("database size " + std::to_string(v), b);
    }
    for (int i = 10; i < 278; i += 7) {
      TBytes b = good;
      b[size_t(i)] ^= 0x01;
      cases.emplace_back("key-check byte " + std::to_string(i), b);
    }
    for (uint8_t a : {0, 1, 7, 0xFF}) {
      TBytes b = good;
      b[270] = a;
      cases.emplace_back("cipher byte " + std::to_string(a), b);
    }
    // Frame headers: the first chunk's sizes at the extremes.
    for (size_t at : {body, body + 4})
      for (uint32_t v : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 2048u + 256u + 1024u, 2049u, 1u}) {
        TBytes b = good;
        StoreLE32(&b[at], v);
        cases.emplace_back("frame " + std::to_string(at - body) + " = " + std::to_string(v), b);
      }
    // Cut at every chunk boundary, and in each chunk's header and data.
    std::vector<size_t> frames;
    for (size_t p = body; p + 8 <= good.size(); p += 8 + LoadLE32(&good[p])) frames.push_back(p);
    ASSERT_GE(frames.size(), 3u);
    for (size_t p : frames)
      for (size_t cut : {p, p + 3, p + 8, p + 9}) cases.emplace_back("cut at " + std::to_string(cut), TBytes(good.begin(), good.begin() + long(cut)));
    // A chunk duplicated, the last one dropped.
    {
      TBytes b(good.begin(), good.begin() + long(frames[1]));
      b.insert(b.end(), good.begin() + long(frames[0]), good.begin() + long(frames[1]));
      b.insert(b.end(), good.begin() + long(frames[1]), good.end());
      cases.emplace_back("first chunk twice", b);
      TBytes c(good.begin(), good.begin() + long(frames.back()));
      c.insert(c.end(), good.begin() + long(frames[0]), good.begin() + long(frames[1]));
      cases.emplace_back("first chunk in place of the last", c);
    }
    const std::string crafted = f.Dir.File("crafted.abk");
    auto restore = f.Component(f.File, caZLIB, cipher ? "pw" : "", "restore");
    for (const auto& [name, bytes] : cases) {
      SCOPED_TRACE(name);
      WriteFile(crafted, bytes);
      const std::string error = ErrorText([&] { restore->RestoreDatabase(crafted); });
      EXPECT_EQ(ReadFile(f.File), original);
      EXPECT_EQ(HiddenFiles(f.Dir.Path()), 0);
    }
  }
}

// Passwords long, non-ASCII and nearly right: only the right one restores.
TEST(BackupOutside, PasswordsOutOfTheOrdinary) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  const std::string longPassword(100000, 'p');
  const std::string passwords[] = {longPassword, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", std::string("a\0b", 3)};
  for (const std::string& pw : passwords)
    for (uint8_t alg : {caNone, caZLIB}) {
      SCOPED_TRACE(std::to_string(pw.size()) + " bytes, algorithm " + std::to_string(alg));
      auto db = f.Component(f.File, alg, pw);
      ASSERT_TRUE(db->BackupDatabase(f.Backup));
      const std::string target = f.Dir.File("restored.adb");
      fs::remove(target);
      std::string wrong = pw;
      wrong.back() ^= 1;
      for (const std::string& other : {wrong, pw.substr(0, pw.size() - 1), pw + "x"}) {
        auto r = f.Component(target, alg, other, "wrong");
        EXPECT_EQ(ErrorText([&] { r->RestoreDatabase(f.Backup); }), kInvalidCrypto);
        EXPECT_FALSE(fs::exists(target));
      }
      auto r = f.Component(target, alg, pw, "right");
      ASSERT_TRUE(r->RestoreDatabase(f.Backup));
      EXPECT_EQ(ReadFile(target), original);
    }
}

// Abort at every progress call of a backup and of a restore, for each way of
// writing the body: a false answer leaves the old file of that name, a true
// one the whole new file.
TEST(BackupOutside, AbortAtEveryProgressCall) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  const TBytes oldBytes{'o', 'l', 'd'};
  for (uint8_t alg : {caNone, caZLIB})
    for (bool cipher : {false, true}) {
      SCOPED_TRACE(std::to_string(alg) + (cipher ? " cipher" : ""));
      auto good = f.Component(f.File, alg, cipher ? "pw" : "");
      const std::string reference = f.Dir.File("reference.abk");
      ASSERT_TRUE(good->BackupDatabase(reference));
      for (bool restore : {false, true}) {
        const std::string target = restore ? f.Dir.File("restored.adb") : f.Backup;
        auto db = f.Component(restore ? target : f.File, alg, cipher ? "pw" : "", restore ? "r" : "b");
        int calls = 0, abortAt = 0;
        db->OnProgress = [&](TZYRDatabase&, double, TZYRDatabaseOperation, bool& Abort) { Abort = ++calls == abortAt; };
        do {
          ++abortAt;
          calls = 0;
          WriteFile(target, oldBytes);
          const bool done = restore ? db->RestoreDatabase(reference) : db->BackupDatabase(target);
          SCOPED_TRACE("abort at " + std::to_string(abortAt) + (restore ? " restore" : " backup"));
          if (!done) {
            EXPECT_EQ(ReadFile(target), oldBytes);
          } else if (restore) {
            EXPECT_EQ(ReadFile(target), original);
          } else {
            auto check = f.Component(f.Dir.File("check.adb"), alg, cipher ? "pw" : "", "check");
            ASSERT_TRUE(check->RestoreDatabase(target));
            EXPECT_EQ(ReadFile(f.Dir.File("check.adb")), original);
          }
          EXPECT_EQ(HiddenFiles(f.Dir.Path()), 0);
        } while (abortAt <= calls);
      }
    }
}

// Other spellings of the database and of the backup: links, relative paths.
TEST(BackupOutside, LinksAndOtherSpellings) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  auto db = f.Component(f.File);
  // The database itself, spelt otherwise, is never the backup's target.
  const std::string hard = f.Dir.File("hard.adb"), soft = f.Dir.File("soft.adb");
  fs::create_hard_link(f.File, hard);
  fs::create_symlink(f.File, soft);
  const fs::path cwd = fs::current_path();
  fs::current_path(f.Dir.Path());
  for (const std::string& name : {hard, soft, std::string("./notes.adb"), std::string("notes.adb")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ErrorText([&] { db->BackupDatabase(name); }).empty());
    EXPECT_EQ(ReadFile(f.File), original);
  }
  fs::current_path(cwd);
  fs::remove(hard);
  fs::remove(soft);

  // A backup written through a link to an older backup lands in the file
  // the link names, and the link stays.
  const std::string real = f.Dir.File("real.abk"), link = f.Dir.File("link.abk");
  WriteFile(real, {'o', 'l', 'd'});
  fs::create_symlink(real, link);
  ASSERT_TRUE(db->BackupDatabase(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(db->IsBackupFile(real));

  // A database reached through a link is restored into the file the link
  // names, and keeps that file's permissions.
  const std::string dbReal = f.Dir.File("real.adb"), dbLink = f.Dir.File("link.adb");
  WriteFile(dbReal, {'o', 'l', 'd'});
  fs::permissions(dbReal, fs::perms(0640));
  fs::create_symlink(dbReal, dbLink);
  auto r = f.Component(dbLink, caZLIB, "", "restore");
  ASSERT_TRUE(r->RestoreDatabase(real));
  EXPECT_TRUE(fs::is_symlink(dbLink));
  EXPECT_EQ(ReadFile(dbReal), original);
  EXPECT_EQ(fs::status(dbReal).permissions(), fs::perms(0640));
  EXPECT_EQ(f.Rows(dbLink), 20u);

  // A database file of its own keeps its permissions through a restore.
  fs::permissions(f.File, fs::perms(0664));
  ASSERT_TRUE(db->RestoreDatabase(real));
  EXPECT_EQ(fs::status(f.File).permissions(), fs::perms(0664));

  // A missing database in a missing folder: a clear error, nothing made.
  auto missing = f.Component(f.Dir.File("gone/notes.adb"), caZLIB, "", "missing");
  EXPECT_FALSE(ErrorText([&] { missing->RestoreDatabase(real); }).empty());
  EXPECT_FALSE(fs::exists(f.Dir.File("gone")));
  // A missing database in a folder that exists is made.
  auto fresh = f.Component(f.Dir.File("fresh.adb"), caZLIB, "", "fresh");
  ASSERT_TRUE(fresh->RestoreDatabase(real));
  EXPECT_EQ(f.Rows(f.Dir.File("fresh.adb")), 20u);
}

// The disk fills during a backup and during a restore (a file size limit in
// a child): the child reports an error, the old files are whole, and no
// pending file is left.
TEST(BackupOutside, DiskFullKeepsTheOldFiles) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  const std::string target = f.Dir.File("restored.adb");
  for (uint8_t alg : {caNone, caZLIB})
    for (const std::string password : {"", "pw"}) {
      auto db = f.Component(f.File, alg, password);
      ASSERT_TRUE(db->BackupDatabase(f.Backup));
      const TBytes oldBackup = ReadFile(f.Backup);
      WriteFile(target, {'o', 'l', 'd'});
      // Limits inside and at the end of the header (written alike whatever
      // the compression: once per cipher), then inside and at the end of
      // the data.
      std::vector<rlim_t> limits{rlim_t(oldBackup.size() / 2), rlim_t(std::min(original.size(), oldBackup.size()) - 1)};
      if (alg == caZLIB) limits.insert(limits.end(), {rlim_t(0), rlim_t(100), rlim_t(306)});
      for (bool restore : {false, true})
        for (rlim_t limit : limits) {
          SCOPED_TRACE(std::string(restore ? "restore" : "backup") + " algorithm " + std::to_string(alg) + " '" +
                       password + "' limit " + std::to_string(limit));
          const int rc = kv::test::InChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit l{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &l);
            auto engine = sqltest::MakeEngine();
            TZYRDatabase child(*engine);
            sqltest::SetUp(child, restore ? target : f.File, "child");
            // The parent's parameters, so the new backup is as large as the old one.
            child.GetBackupParams().SetBlockSize(2048);
            child.GetBackupParams().SetDescription("desc");
            child.GetBackupParams().SetCompressionAlgorithm(TCompressionAlgorithm(alg));
            child.GetBackupParams().SetCompressionMode(alg == caZLIB ? 6 : 0);
            child.GetBackupParams().GetCryptoParams().SetCryptoAlgorithm(password.empty() ? craNone : craRijndael_128);
            child.GetBackupParams().GetCryptoParams().SetPassword(password);
            try {
              if (restore)
                child.RestoreDatabase(f.Backup);
              else
                child.BackupDatabase(f.Backup);
            } catch (const std::exception&) {
              return 1;
            }
            return 0;
          });
          EXPECT_EQ(rc, 1);
          EXPECT_EQ(ReadFile(f.File), original);
          EXPECT_EQ(ReadFile(f.Backup), oldBackup);
          EXPECT_EQ(ReadFile(target), (TBytes{'o', 'l', 'd'}));
          EXPECT_EQ(HiddenFiles(f.Dir.Path()), 0);
        }
    }
}

}  // namespace
}  // namespace backup_outside_test
}  // namespace kv::engine::sql

namespace kv::engine::sql {
namespace backup_outside_test {
namespace {

// The database open in this process through a component of another engine:
// neither a backup nor a restore goes ahead, and the open database and its
// rows are untouched.
TEST(BackupOutside, OpenThroughAnotherEngineOfThisProcess) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  auto db = f.Component(f.File);
  ASSERT_TRUE(db->BackupDatabase(f.Backup));
  auto engine = sqltest::MakeEngine();
  TZYRDatabase other(*engine);
  sqltest::SetUp(other, f.File, "other");
  other.Open();
  const std::string second = f.Dir.File("second.abk");
  EXPECT_FALSE(ErrorText([&] { db->RestoreDatabase(f.Backup); }).empty());
  EXPECT_FALSE(ErrorText([&] { db->BackupDatabase(second); }).empty());
  EXPECT_FALSE(fs::exists(second));
  {
    sqltest::TRowsTable notes(other, "Notes");
    notes.Insert("while open");
    EXPECT_EQ(notes.Rows().size(), 21u);
  }
  other.Close();
  EXPECT_EQ(f.Rows(f.File), 21u);
}

// Another process commits over and over while backups are taken: each
// backup that is taken restores to a database that opens with a whole
// number of commits in it.
TEST(BackupOutside, BackupRacingCommitsOfAnotherProcess) {
  Fixture f;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = kv::test::StartChild([&] {
    ::close(fds[0]);
    auto engine = sqltest::MakeEngine();
    for (int i = 0; i < 30; ++i) {
      try {
        TZYRDatabase writer(*engine);
        sqltest::SetUp(writer, f.File, "writer");
        writer.Open();
        sqltest::TRowsTable notes(writer, "Notes");
        writer.StartTransaction();
        notes.Insert("a " + std::to_string(i));
        notes.Insert("b " + std::to_string(i));
        writer.Commit();
      } catch (...) {
      }
      if (i == 0) (void)!::write(fds[1], "s", 1);
    }
    return 0;
  });
  ::close(fds[1]);
  char ch;
  ASSERT_EQ(::read(fds[0], &ch, 1), 1);
  ::close(fds[0]);
  auto db = f.Component(f.File);
  int taken = 0, status = 0;
  bool writing = true;
  for (int i = 0; writing; ++i) {
    writing = ::waitpid(pid, &status, WNOHANG) == 0;
    const std::string backup = f.Dir.File("race.abk");
    try {
      if (!db->BackupDatabase(backup)) continue;
    } catch (const std::exception& e) {
      if (!writing) ADD_FAILURE() << e.what();
      continue;  // the writer held it
    }
    ++taken;
    const std::string check = f.Dir.File("check.adb");
    auto r = f.Component(check, caZLIB, "", "check");
    ASSERT_TRUE(r->RestoreDatabase(backup));
    const size_t rows = f.Rows(check);
    EXPECT_EQ(rows % 2, 0u) << "half a commit in backup " << i;
  }
  EXPECT_GT(taken, 0);
}

}  // namespace
}  // namespace backup_outside_test
}  // namespace kv::engine::sql

namespace kv::engine::sql {
namespace backup_outside_test {
namespace {

// A writer killed at every write of its commit leaves the database with or
// without its journal: a backup taken then holds the database as the next
// open finds it (the commit whole or not at all), never the torn pages.
TEST(BackupOutside, BackupAfterAWriterKilledAtEveryWrite) {
  Fixture f;
  const TBytes before = ReadFile(f.File);
  auto insert = [&](int) {
    auto engine = sqltest::MakeEngine();
    TZYRDatabase writer(*engine);
    sqltest::SetUp(writer, f.File, "writer");
    writer.Open();
    sqltest::TRowsTable notes(writer, "Notes");
    writer.StartTransaction();
    notes.Insert("killed a");
    notes.Insert("killed b");
    writer.Commit();
  };
  // What a kill at each event leaves, from one run.
  WriteFile(f.File, before);
  for (const auto& e : fs::directory_iterator(f.Dir.Path()))
    if (e.path().string() != f.File && e.path().string() != f.Backup) fs::remove_all(e.path());
  kv::test::TempDir states;
  int events = 0;
  const std::vector<kv::test::TCrashState> kills =
      kv::test::RecordCrashStates(f.Dir.Path(), states.Path(), insert, &events);
  ASSERT_GT(events, 2);
  ASSERT_EQ(int(kills.size()), events);
  auto db = f.Component(f.File, caBZIP);
  const std::string check = f.Dir.File("check.adb");
  auto r = f.Component(check, caBZIP, "", "check");
  int hot = 0;
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE(kill.Event);
    kv::test::RestoreCrashState(kill, f.Dir.Path());
    hot += fs::exists(TZYRRollbackJournal::JournalFileName(f.File));
    ASSERT_TRUE(db->BackupDatabase(f.Backup));
    ASSERT_TRUE(r->RestoreDatabase(f.Backup));
    const size_t rows = f.Rows(check);
    EXPECT_TRUE(rows == 20 || rows == 22) << rows;
    EXPECT_EQ(f.Rows(f.File), rows) << "the backup holds what the database holds";
  }
  EXPECT_GT(hot, 0) << "some kill left a journal";
}

// The folder of the backup vanishes while it is written: an error, and the
// database is whole.
TEST(BackupOutside, BackupFolderVanishes) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  const std::string folder = f.Dir.File("out");
  for (int at : {1, 2, 3}) {
    fs::create_directory(folder);
    auto db = f.Component(f.File, caZLIB);
    int calls = 0;
    db->OnProgress = [&](TZYRDatabase&, double, TZYRDatabaseOperation, bool&) {
      if (++calls == at) fs::remove_all(folder);
    };
    EXPECT_FALSE(ErrorText([&] { db->BackupDatabase(folder + "/b.abk"); }).empty()) << at;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(ReadFile(f.File), original);
  }
}

}  // namespace
}  // namespace backup_outside_test
}  // namespace kv::engine::sql

namespace kv::engine::sql {
namespace backup_outside_test {
namespace {

// The independent reader takes a description and table names as the bytes
// they are, UTF-8 or not.
TEST(BackupOutside, ReaderTakesNamesAsBytes) {
  Fixture f;
  auto db = f.Component(f.File, caZLIB);
  db->GetBackupParams().SetDescription("caf\xe9 \xff");
  ASSERT_TRUE(db->BackupDatabase(f.Backup));
  const std::string out = f.Dir.File("python.adb");
  const auto lines = kv::test::RunPythonLines("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                                              "/tools')\nimport backup_file_reader\n"
                                              "sys.argv = ['', '" +
                                              f.Backup + "', '" + out +
                                              "']\n"
                                              "try:\n    backup_file_reader.main()\n    sys.stdout.flush()\n    print('read')\n"
                                              "except SystemExit as e:\n    print(e)\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "caf\xe9 \xff");
  EXPECT_EQ(lines[1], "Notes");
  EXPECT_EQ(lines[2], "read");
  EXPECT_EQ(ReadFile(out), ReadFile(f.File));
}

}  // namespace
}  // namespace backup_outside_test
}  // namespace kv::engine::sql

namespace kv::engine::sql {
namespace backup_outside_test {
namespace {

// As an ordinary user: a write-protected backup, a write-protected database
// and a folder nobody may write in are refused, and each file stays whole.
TEST(BackupOutside, WriteProtectedFilesAndFolders) {
  Fixture f;
  auto db = f.Component(f.File);
  ASSERT_TRUE(db->BackupDatabase(f.Backup));
  const TBytes database = ReadFile(f.File), backup = ReadFile(f.Backup);
  const std::string folder = f.Dir.Path().string();
  struct TCase {
    const char* Name;
    mode_t FileMode, FolderMode;
    bool Restore;
  };
  const TCase cases[] = {
      {"backup over a read-only backup", 0444, 0755, false},
      {"backup into a read-only folder", 0644, 0555, false},
      {"restore over a read-only database", 0444, 0755, true},
      {"restore in a read-only folder", 0644, 0555, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(f.File, database);
    WriteFile(f.Backup, backup);
    for (const std::string& name : {f.File, f.Backup}) {
      ASSERT_EQ(::chown(name.c_str(), 65534, 65534) == 0 || ::geteuid() != 0, true);
      ::chmod(name.c_str(), 0644);
    }
    ::chmod((c.Restore ? f.File : f.Backup).c_str(), c.FileMode);
    const int rc = kv::test::AsOrdinaryUser(folder, [&] {
      ::chmod(folder.c_str(), c.FolderMode);
      auto engine = sqltest::MakeEngine();
      TZYRDatabase child(*engine);
      sqltest::SetUp(child, f.File, "child");
      child.GetBackupParams().SetCompressionAlgorithm(caZLIB);
      child.GetBackupParams().SetCompressionMode(6);
      bool done = false;
      try {
        done = c.Restore ? child.RestoreDatabase(f.Backup) : child.BackupDatabase(f.Backup);
      } catch (const std::exception&) {
        return 1;
      }
      return done ? 0 : 2;
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(rc, 1) << "refused with an error";
    EXPECT_EQ(ReadFile(f.File), database);
    EXPECT_EQ(ReadFile(f.Backup), backup);
    EXPECT_EQ(HiddenFiles(f.Dir.Path()), 0);
  }
}

}  // namespace
}  // namespace backup_outside_test
}  // namespace kv::engine::sql
