// Backup and restore through the database component: every compression and
// cipher choice restored byte for byte (and read by an independent Python
// reader), the header and name block as laid out, damaged backups refused
// with the old database kept, refusals while the database is open here or in
// another process, aborts, and processes killed at every write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/streams/ZYRFileStream.h"
#include "engine/sql/database/ZYRBackupFormat.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashHook.h"
#include "tests/support/PythonLines.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace backup_test {
namespace {

using sqltest::ErrorText;
namespace fs = std::filesystem;

// The refusals compare these texts in full. The damage table below compares only the start of the
// message, so there the same constants serve as prefixes.
constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";
constexpr const char* kInvalidBackup = "Error - invalid backup file";
constexpr const char* kInvalidCrypto = "Error - invalid crypto parameters for the backup file";

using TBytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty instead of failing, so a vanished file shows up only
// as a mismatch against the non-empty contents it is compared with.
TBytes ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary: it is closed, and its bytes written out, when the statement ends, so
// the caller can read the file or restore from it right away.
void WriteFile(const std::string& Name, const TBytes& Bytes) {
  std::ofstream(Name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// Files in Dir whose names start with "." (a pending file left behind).
int HiddenFiles(const kv::test::TempDir& Dir) {
  int n = 0;
  // The directory iterator skips the entries "." and "..", so a directory with nothing pending
  // counts 0.
  for (const auto& e : fs::directory_iterator(Dir.Path())) n += e.path().filename().string()[0] == '.';
  return n;
}

// A database of two tables, some kilobytes of rows in one of them.
struct Fixture {
  // Must come before File and Backup, whose initialisers build their paths from it. As members are
  // destroyed in reverse order, the directory also outlives the engine.
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::string File = Dir.File("notes.adb");
  std::string Backup = Dir.File("notes.abk");

  // The component used to fill the file is local, so it is gone when the constructor returns.
  // Backup and restore refuse an open database, and the tests rely on finding this one closed.
  Fixture() {
    sqltest::NewDatabaseFile(*Engine, File);
    TZYRDatabase db(*Engine);
    sqltest::SetUp(db, File);
    db.Open();
    sqltest::CreateRowsTable(db, "Notes");
    sqltest::CreateRowsTable(db, "Parent");
    sqltest::TRowsTable notes(db, "Notes");
    // One transaction covers the forty inserts. Later tests recognise this state by its count of
    // 40 rows.
    db.StartTransaction();
    for (int i = 0; i < 40; ++i)
      disktest::Insert(*notes.Table, *notes.Cursor, disktest::Title(i), disktest::Body(i, 0));
    db.Commit();
  }

  // A component on File, named Name, with the backup settings given.
  std::unique_ptr<TZYRDatabase> Component(const std::string& Target, const std::string& Name = "backup") {
    // The component is handed back closed, as backup and restore need it. Target need not exist
    // yet when it is only restored into. A test that keeps two components alive at once gives them
    // different names.
    auto db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*db, Target, Name);
    db->GetBackupParams().SetBlockSize(4096);  // several chunks
    return db;
  }
};

// An empty password also turns the cipher off, so restoring with "" means restoring with no cipher
// set. The state "cipher chosen, password empty" cannot be made here; the refusal test sets the
// algorithm by hand for it.
void SetCipher(TZYRDatabase& Db, const std::string& Password) {
  Db.GetBackupParams().GetCryptoParams().SetCryptoAlgorithm(Password.empty() ? craNone : craRijndael_128);
  Db.GetBackupParams().GetCryptoParams().SetPassword(Password);
}

// The header and name block of a backup, read with Db's backup cipher.
TZYRBackupNames ReadHeaderAndNames(TZYRDatabase& Db, const std::string& Backup, TZYRBackupHeader& Header) {
  // Db must still carry the password the backup was written with. The header is read first because
  // the name block is read from where the header ends and needs the sizes in it.
  TZYRCryptoInfo crypto;
  Db.GetBackupParams().GetCryptoParams().ToCryptoInfo(crypto);
  TZYRFileStream stream(Backup, fmOpenRead | fmShareDenyNone);
  Header = ReadBackupHeader(stream, crypto);
  return ReadBackupNameBlock(stream, Header, crypto);
}

TEST(Backup, EveryCompressionAndCipherRestoresTheFileByteForByte) {
  Fixture f;
  const TBytes original = ReadFile(f.File);
  // Indexed by the algorithm's own value below, so the entries must stay in the order of the
  // constants caNone, caZLIB, caBZIP and caPPM.
  const uint8_t modes[] = {0, 6, 1, 2};  // none, zlib level 6, bzip2 100k, PPM mode 2
  for (uint8_t alg : {caNone, caZLIB, caBZIP, caPPM})
    for (bool cipher : {false, true})
      for (const std::string restorePassword : {"right", "wrong", ""}) {
        SCOPED_TRACE(std::string(CompressionAlgorithmToName(alg)) + (cipher ? " cipher" : "") + ", restored with '" +
                     restorePassword + "'");
        std::vector<double> progress;
        // One backup per choice, restored three ways.
        if (restorePassword == "right") {
          auto db = f.Component(f.File);
          db->GetBackupParams().SetCompressionAlgorithm(TCompressionAlgorithm(alg));
          db->GetBackupParams().SetCompressionMode(modes[alg]);
          // The accented letters take two bytes each in UTF-8, so this description is 18
          // characters but 20 bytes, and a length counted in characters would cut it short. The
          // zlib backups cover the empty description.
          db->GetBackupParams().SetDescription(alg == caZLIB ? "" : "Monthly backup \xc3\xa9t\xc3\xa9");
          SetCipher(*db, cipher ? "right" : "");
          // The abort flag is left alone here, so the run goes on to its end. The vector is
          // captured by reference and is declared before the component, so it outlives the
          // handler.
          db->OnProgress = [&](TZYRDatabase&, double P, TZYRDatabaseOperation Op, bool&) {
            EXPECT_EQ(Op, dboBackup);
            progress.push_back(P);
          };
          ASSERT_TRUE(db->BackupDatabase(f.Backup));
          // Three calls mean at least one between the first and the last. Being an ASSERT, it also
          // keeps front() and back() off an empty vector.
          ASSERT_GE(progress.size(), 3u);
          EXPECT_EQ(progress.front(), 0);
          EXPECT_EQ(progress.back(), 100);
          EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
          EXPECT_TRUE(db->IsBackupFile(f.Backup));

          // Header and name block as laid out.
          TZYRBackupHeader h;
          const TZYRBackupNames names = ReadHeaderAndNames(*db, f.Backup, h);
          EXPECT_EQ(h.BlockSize, 4096);
          EXPECT_EQ(h.CompressionAlgorithm, alg);
          EXPECT_EQ(h.CryptoAlgorithm(), cipher ? craRijndael_128 : craNone);
          EXPECT_EQ(h.DatabaseSize, int64_t(original.size()));
          EXPECT_EQ(names.Description, db->GetBackupParams().GetDescription());
          EXPECT_EQ(names.TableNames, (std::vector<std::string>{"Notes", "Parent"}));
          EXPECT_LT(std::abs(h.BackupTime - std::floor(h.BackupTime)), 1.0);
          EXPECT_GT(h.BackupTime, 46000) << "a date after 2025";
          const TBytes backup = ReadFile(f.Backup);
          if (!cipher) {
            // The size is read straight from its place in the file as well as through the format's
            // own reader, so a mistake shared by the writer and that reader would still show. The
            // same goes for the bytes checked next.
            EXPECT_EQ(LoadLE32(&backup[302]), uint32_t(h.NameBlockSize)) << "in the clear";
            // Bytes 10 to 277, 268 in all, stay zero when no cipher is chosen. ASSERT stops at the
            // first wrong one instead of reporting each.
            for (int i = 10; i < 278; ++i) ASSERT_EQ(backup[i], 0) << "key-check byte " << i;
          }
          if (alg == caNone && !cipher) {
            // Without compression or cipher the body is the database file itself, with no chunk
            // frames. With the 20-byte description the name block is 20 + (4 + 5) + (4 + 6) = 39
            // bytes, so the database begins at 306 + 39 = 345.
            ASSERT_EQ(backup.size(), 306 + size_t(h.NameBlockSize) + original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end(), backup.end() - long(original.size())));
          }
          // The Python reader gets no password, and PPM has no decoder in Python's standard
          // library, so these choices are covered only by the restore below.
          if (!cipher && alg != caPPM) {
            // Python's zlib and bz2 decode the chunks of a reader written from
            // the layout.
            const std::string out = f.Dir.File("python.adb");
            const auto lines = kv::test::RunPythonLines("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                                                        "/tools')\nimport backup_file_reader\n"
                                                        "sys.argv = ['', '" +
                                                        f.Backup + "', '" + out +
                                                        "']\n"
                                                        "try:\n    backup_file_reader.main()\n    print('read')\n"
                                                        "except SystemExit as e:\n    print(e)\n");
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[3], "read");
            EXPECT_EQ(ReadFile(out), original);
            EXPECT_EQ(lines[0], names.Description);
            EXPECT_EQ(lines[2], "Parent");
          }
        }
        // Restored over an older file of that name.
        const std::string target = f.Dir.File("restored.adb");
        WriteFile(target, TBytes{'o', 'l', 'd'});
        auto restore = f.Component(target, "restore");
        SetCipher(*restore, restorePassword);
        // The password matters only for an enciphered backup. A plain one restores even when the
        // component has a cipher and the password "wrong" set, so 8 of the 24 restores are
        // refused, two for each algorithm.
        const bool refused = cipher && restorePassword != "right";
        if (refused) {
          EXPECT_EQ(ErrorText([&] { restore->RestoreDatabase(f.Backup); }), kInvalidCrypto);
          EXPECT_EQ(ReadFile(target), (TBytes{'o', 'l', 'd'})) << "untouched";
        } else {
          // In the "right" pass the vector still holds the values of the backup, whose closing 100
          // would satisfy the check below by itself.
          progress.clear();
          restore->OnProgress = [&](TZYRDatabase&, double P, TZYRDatabaseOperation Op, bool&) {
            EXPECT_EQ(Op, dboRestore);
            progress.push_back(P);
          };
          ASSERT_TRUE(restore->RestoreDatabase(f.Backup));
          EXPECT_EQ(ReadFile(target), original);
          ASSERT_FALSE(progress.empty());
          EXPECT_EQ(progress.back(), 100);
        }
        // Holds after refused restores as well as completed ones: neither may leave its pending
        // file beside the target.
        EXPECT_EQ(HiddenFiles(f.Dir), 0);
      }
  // The restored file is a database again.
  auto restored = f.Component(f.Dir.File("restored.adb"), "check");
  // The last pass of the loop was a refused one, so restored.adb holds "old" again. It is restored
  // once more, from the last backup written, the enciphered PPM one, which needs the password
  // "right".
  SetCipher(*restored, "right");
  ASSERT_TRUE(restored->RestoreDatabase(f.Backup));
  restored->Open();
  sqltest::TRowsTable notes(*restored, "Notes");
  EXPECT_EQ(notes.Rows().size(), 40u);
}

TEST(Backup, NameBlockHoldsOnlyWhatThereIs) {
  Fixture f;
  const std::string empty = f.Dir.File("empty.adb");
  sqltest::NewDatabaseFile(*f.Engine, empty);
  for (bool cipher : {false, true}) {
    // No tables: only the description; no description: only the tables.
    for (const auto& [file, description] :
         {std::pair{empty, std::string("only text")}, std::pair{f.File, std::string()}}) {
      auto db = f.Component(file);
      db->GetBackupParams().SetDescription(description);
      SetCipher(*db, cipher ? "pw" : "");
      ASSERT_TRUE(db->BackupDatabase(f.Backup));
      TZYRBackupHeader h;
      const TZYRBackupNames names = ReadHeaderAndNames(*db, f.Backup, h);
      EXPECT_EQ(names.Description, description);
      EXPECT_EQ(h.DescriptionLength, int32_t(description.size()));
      EXPECT_EQ(h.TableCount, file == empty ? 0 : 2);
      // "only text" is 9 bytes and stands without a length of its own, since the header holds it.
      // A table name has a 4-byte length before it: 4 + 5 for "Notes" and 4 + 6 for "Parent" give
      // 19.
      EXPECT_EQ(h.NameBlockSize, file == empty ? 9 : 2 * 4 + 5 + 6);
    }
  }
}

// Patches of a good unenciphered backup (zlib, 4 KiB blocks) and the error
// each gives; the database restored over stays as it was.
TEST(Backup, DamagedBackupsAreRefusedAndTheDatabaseKept) {
  Fixture f;
  auto db = f.Component(f.File);
  db->GetBackupParams().SetCompressionAlgorithm(caZLIB);
  db->GetBackupParams().SetCompressionMode(6);
  ASSERT_TRUE(db->BackupDatabase(f.Backup));
  const TBytes good = ReadFile(f.Backup);
  const int32_t names = int32_t(LoadLE32(&good[302]));
  // The body follows the 306-byte header and the name block. Here it is a row of chunks, each an
  // 8-byte frame, whose first four bytes give the stored size, and then the stored bytes.
  const size_t body = 306 + size_t(names);

  auto put32 = [](TBytes& b, size_t at, uint32_t v) { StoreLE32(&b[at], v); };
  struct TCase {
    const char* Name;
    std::function<void(TBytes&)> Damage;
    const char* Error;  // the message begins so
  };
  // Offsets patched: magic 0, block size 4, algorithm 8, database size 286 to 293, table count
  // 294, description length 298, name block size 302, first name length 306. Setting 0x80 in byte
  // 293 turns the size's sign bit on; flipping bit 0 of byte 290 adds or removes 4 GiB. Cutting at
  // body + 8 + stored size leaves exactly one whole chunk, so the frames are sound and only the
  // total is short.
  const TCase cases[] = {
      {"305 bytes", [](TBytes& b) { b.resize(305); }, kInvalidBackup},
      {"magic", [](TBytes& b) { b[3] = 'C'; }, kInvalidBackup},
      {"block size 0", [&](TBytes& b) { put32(b, 4, 0); }, kInvalidBackup},
      {"block size 2 GiB", [&](TBytes& b) { put32(b, 4, 0x7FFFFFFF); }, kInvalidBackup},
      {"algorithm 4", [](TBytes& b) { b[8] = 4; }, kInvalidBackup},
      {"negative database size", [](TBytes& b) { b[293] = 0x80; }, kInvalidBackup},
      {"table count past the block", [&](TBytes& b) { put32(b, 294, 1000); }, kInvalidBackup},
      {"negative table count", [&](TBytes& b) { put32(b, 294, 0xFFFFFFFF); }, kInvalidBackup},
      {"description past the block", [&](TBytes& b) { put32(b, 298, uint32_t(names + 1)); }, kInvalidBackup},
      {"name block past the file", [&](TBytes& b) { put32(b, 302, 0x7FFFFFF0); }, kInvalidBackup},
      {"name length past the block", [&](TBytes& b) { put32(b, 306, 1000); }, kInvalidBackup},
      {"name block longer than its names", [&](TBytes& b) { put32(b, 302, uint32_t(names + 1)); }, kInvalidBackup},
      {"database size too large", [&](TBytes& b) { b[290] ^= 1; }, "Invalid backup body size"},
      {"body cut", [&](TBytes& b) { b.resize(b.size() - 10); }, "Cannot read from stream"},
      {"body cut at a chunk", [&](TBytes& b) { b.resize(body + 8 + LoadLE32(&b[body])); }, "Invalid backup body size"},
      {"stored bytes flipped", [&](TBytes& b) { b[body + 20] ^= 0x55; }, ""},
      {"frame size out of range", [&](TBytes& b) { put32(b, body, 0x7FFFFFFF); }, "Invalid backup chunk"},
  };
  // The damaged files are restored over the real database, not a scratch target, so these bytes
  // show whether a refusal came before the file was replaced.
  const TBytes before = ReadFile(f.File);
  const std::string damaged = f.Dir.File("damaged.abk");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting from a fresh copy keeps one damage to a case; otherwise an earlier patch could be
    // what gets refused.
    TBytes bytes = good;
    c.Damage(bytes);
    WriteFile(damaged, bytes);
    const std::string error = ErrorText([&] { db->RestoreDatabase(damaged); });
    // Needed beside the prefix check: the flipped-bytes case expects "", which every message
    // begins with, so this line is what demands an error there.
    EXPECT_FALSE(error.empty());
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
    EXPECT_EQ(ReadFile(f.File), before);
    EXPECT_EQ(HiddenFiles(f.Dir), 0);
  }
  // An unframed body must hold the database's size exactly.
  db->GetBackupParams().SetCompressionAlgorithm(caNone);
  ASSERT_TRUE(db->BackupDatabase(f.Backup));
  TBytes plain = ReadFile(f.Backup);
  // With no frames to add up, the size is judged from the file alone, and a single byte too many
  // is refused with the general message rather than the body size one.
  plain.push_back(0);
  WriteFile(damaged, plain);
  EXPECT_EQ(ErrorText([&] { db->RestoreDatabase(damaged); }), kInvalidBackup);
  EXPECT_EQ(ReadFile(f.File), before);
}

TEST(Backup, RefusalsAndProbes) {
  Fixture f;
  auto db = f.Component(f.File);
  // A good backup has to exist first, so that the refusals below come from the state of the
  // database and not from a missing file.
  ASSERT_TRUE(db->BackupDatabase(f.Backup));

  EXPECT_EQ(ErrorText([&] { db->RestoreDatabase(f.Dir.File("missing.abk")); }), "Error - backup file does not exists");
  EXPECT_EQ(ErrorText([&] { db->BackupDatabase(f.File); }), "Cannot back up database '" + f.File + "' into itself");
  SetCipher(*db, "");
  // Set after SetCipher cleared the password, which gives a cipher without one. The next SetCipher
  // call puts the component back to no cipher for the rest of the test.
  db->GetBackupParams().GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
  EXPECT_EQ(ErrorText([&] { db->BackupDatabase(f.Backup); }),
            "Cannot back up database: an encrypted backup needs a password");
  SetCipher(*db, "");

  // Open through this component, another one of this process, or another
  // process.
  db->Open();
  EXPECT_EQ(ErrorText([&] { db->BackupDatabase(f.Backup); }), kOpenDatabase);
  EXPECT_EQ(ErrorText([&] { db->RestoreDatabase(f.Backup); }), kOpenDatabase);
  auto other = f.Component(f.File, "other");
  EXPECT_EQ(ErrorText([&] { other->RestoreDatabase(f.Backup); }), kOpenDatabase);
  // Closed before the child starts, so that the child is the only holder when the next refusals
  // are checked.
  db->Close();
  {
    // The handler captures the engine and the open component, so the child holds the database open
    // for as long as the handler lives.
    kv::test::ChildServer child(1, [&]() -> kv::test::ChildServer::Handler {
      auto engine = std::shared_ptr<TZYREngine>(sqltest::MakeEngine());
      auto held = std::make_shared<TZYRDatabase>(*engine);
      sqltest::SetUp(*held, f.File, "child");
      held->Open();
      return [engine, held](const int32_t*) { return 1; };
    });
    // An answer can come only from a handler that has been built, and it is built after Open().
    // Once 1 comes back the child has the database open, and the refusals below do not race with
    // it.
    ASSERT_EQ(child.Ask({0}), 1);
    EXPECT_EQ(ErrorText([&] { db->RestoreDatabase(f.Backup); }), kOpenDatabase);
    EXPECT_EQ(ErrorText([&] { db->BackupDatabase(f.Dir.File("second.abk")); }), kOpenDatabase);
    // The refusal comes before the target is created; no empty backup is left behind.
    EXPECT_FALSE(fs::exists(f.Dir.File("second.abk")));
  }
  // With the child gone the same call succeeds, so it was the other process that blocked it.
  EXPECT_TRUE(db->RestoreDatabase(f.Backup));

  // With the flag off the probe raises the same error as the other two, instead of answering
  // false.
  db->SetLocalDatabase(false);
  for (auto op : {std::function<void()>([&] { db->BackupDatabase(f.Backup); }),
                  std::function<void()>([&] { db->RestoreDatabase(f.Backup); }),
                  std::function<void()>([&] { db->IsBackupFile(f.Backup); })})
    EXPECT_EQ(ErrorText(op), "Error - operation is not supported");
  db->SetLocalDatabase(true);

  const std::string probe = f.Dir.File("probe");
  EXPECT_FALSE(db->IsBackupFile(probe));
  // The probe wants at least 306 bytes beginning with the magic and looks no further: 305 bytes
  // fail, 306 pass, although a restore would refuse the block size of 0 in them. True therefore
  // does not promise that a restore will work.
  TBytes bytes(305, 0);
  std::copy_n("ZYRB", 4, bytes.begin());
  WriteFile(probe, bytes);
  EXPECT_FALSE(db->IsBackupFile(probe));
  bytes.push_back(0);
  WriteFile(probe, bytes);
  EXPECT_TRUE(db->IsBackupFile(probe));
  bytes[0] = 'z';
  WriteFile(probe, bytes);
  EXPECT_FALSE(db->IsBackupFile(probe));
  // A directory answers false like a missing file does, without an error.
  EXPECT_FALSE(db->IsBackupFile(f.Dir.Path().string()));
}

TEST(Backup, AbortLeavesTheOldFiles) {
  Fixture f;
  auto db = f.Component(f.File);
  // Smaller chunks give more progress calls, so the third one comes well before the end of the
  // work.
  db->GetBackupParams().SetBlockSize(1024);
  WriteFile(f.Backup, TBytes{'o', 'l', 'd'});
  int calls = 0;
  // The flag is written on every call and is true on the third alone. A call after that would
  // raise the count, so finding 3 afterwards proves the work stopped there.
  db->OnProgress = [&](TZYRDatabase&, double, TZYRDatabaseOperation, bool& Abort) { Abort = ++calls == 3; };
  // An abort is reported by returning false, not by an exception.
  EXPECT_FALSE(db->BackupDatabase(f.Backup));
  EXPECT_EQ(calls, 3) << "stopped after the chunk";
  EXPECT_EQ(ReadFile(f.Backup), (TBytes{'o', 'l', 'd'}));

  db->OnProgress = nullptr;
  ASSERT_TRUE(db->BackupDatabase(f.Backup));
  const TBytes before = ReadFile(f.File);
  // Without the reset the count would go on from 3 to 4 and the restore would never be aborted.
  calls = 0;
  db->OnProgress = [&](TZYRDatabase&, double, TZYRDatabaseOperation, bool& Abort) { Abort = ++calls == 3; };
  // Three bytes that are no database stand in for the target, which shows too that a restore does
  // not need a valid database to replace.
  WriteFile(f.File, TBytes{'o', 'l', 'd'});
  EXPECT_FALSE(db->RestoreDatabase(f.Backup));
  EXPECT_EQ(ReadFile(f.File), (TBytes{'o', 'l', 'd'}));
  EXPECT_EQ(HiddenFiles(f.Dir), 0);
  db->OnProgress = nullptr;
  ASSERT_TRUE(db->RestoreDatabase(f.Backup));
  EXPECT_EQ(ReadFile(f.File), before);
}

// A child killed at every write, size change and sync of a backup and of a
// restore (the files as each left them, from one run): the name holds the old file or the complete new one, never a
// part, and the database still opens.
TEST(Backup, KilledProcessLeavesTheOldFileOrTheNewOne) {
  Fixture f;
  {
    auto db = f.Component(f.File);
    db->GetBackupParams().SetCompressionAlgorithm(caBZIP);
    db->GetBackupParams().SetCompressionMode(1);
    ASSERT_TRUE(db->BackupDatabase(f.Backup));
  }
  // backedUp is the state with 40 rows that the old backup holds. The insert below takes the file
  // on to current, with 41, so the old and the new contents can be told apart in both directions.
  const TBytes backedUp = ReadFile(f.File);
  const TBytes oldBackup = ReadFile(f.Backup);
  {
    TZYRDatabase db(*f.Engine);
    sqltest::SetUp(db, f.File);
    db.Open();
    sqltest::TRowsTable notes(db, "Notes");
    notes.Insert("after the backup");
  }
  const TBytes current = ReadFile(f.File);
  ASSERT_NE(current, backedUp);
  const std::string scratch = f.Dir.File("scratch.abk");
  // The restore pass reads this copy, because the backup pass writes over f.Backup.
  fs::copy_file(f.Backup, scratch);

  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "backup");
    // Backs the database up over the old backup, or restores the old backup
    // over it.
    auto work = [&](int) {
      // The work opens everything itself, engine included, since it stands for a separate process
      // and must share no open file or lock with the fixture.
      auto engine = sqltest::MakeEngine();
      TZYRDatabase db(*engine);
      sqltest::SetUp(db, f.File, "child");
      db.GetBackupParams().SetBlockSize(32768);  // a few chunks, so a few kill points
      if (restore)
        db.RestoreDatabase(scratch);
      else
        db.BackupDatabase(f.Backup);
    };
    // The one file that the operation replaces, and below it what that file held before.
    const std::string& name = restore ? f.File : f.Backup;
    const TBytes& old = restore ? current : oldBackup;
    // What a kill at each event leaves, from one run.
    WriteFile(name, old);
    // The recorded states go into a directory of their own, so that they do not become part of the
    // directory being recorded.
    kv::test::TempDir states;
    int events = 0;
    const std::vector<kv::test::TCrashState> kills =
        kv::test::RecordCrashStates(f.Dir.Path(), states.Path(), work, &events);
    // Guards the loop below: with hardly any events recorded it would pass without having checked
    // anything.
    ASSERT_GT(events, 2);
    ASSERT_EQ(int(kills.size()), events);
    for (const kv::test::TCrashState& kill : kills) {
      const int at = kill.Event;
      // Puts the directory back as the kill at this event left it. A pending file may remain after
      // a kill, so hidden files are removed next and only the file under the real name is judged.
      kv::test::RestoreCrashState(kill, f.Dir.Path());
      for (const auto& e : fs::directory_iterator(f.Dir.Path()))
        if (e.path().filename().string()[0] == '.') fs::remove(e.path());
      const TBytes now = ReadFile(name);
      if (now == old) continue;
      if (restore) {
        EXPECT_EQ(now, backedUp) << "event " << at;
      } else {
        // A new backup under the name is a whole one: it restores the database.
        const std::string check = f.Dir.File("check.adb");
        // There is no reference copy for a new backup, whose header carries the time it was made,
        // so it is judged by what it restores to: the 41-row file.
        auto db = f.Component(check, "check");
        ASSERT_TRUE(db->RestoreDatabase(f.Backup)) << "event " << at;
        EXPECT_EQ(ReadFile(check), current) << "event " << at;
      }
    }
    // Puts the replaced file back, so the restore pass and the final check start from known
    // contents and not from the last recorded state.
    WriteFile(name, old);
  }
  // The database restored by a whole run opens and holds its rows.
  auto db = f.Component(f.File);
  ASSERT_TRUE(db->RestoreDatabase(scratch));
  db->Open();
  sqltest::TRowsTable notes(*db, "Notes");
  // 40 and not 41: the row inserted after the backup is gone, as the scratch copy was made from
  // the older backup.
  EXPECT_EQ(notes.Rows().size(), 40u);
}

// A database left with a dead writer's journal, at every write of its
// commit: the restored file opens as backed up, the old journal gone with it.
TEST(Backup, RestoreDropsTheReplacedDatabasesJournal) {
  Fixture f;
  auto db = f.Component(f.File);
  ASSERT_TRUE(db->BackupDatabase(f.Backup));
  const TBytes backedUp = ReadFile(f.File);
  const std::string journal = TZYRRollbackJournal::JournalFileName(f.File);
  // A single insert with its own commit, run as the process that dies. Its writes touch both the
  // database and the journal, and f.Backup is not among them.
  auto insert = [&](int) {
    auto engine = sqltest::MakeEngine();
    TZYRDatabase writer(*engine);
    sqltest::SetUp(writer, f.File, "writer");
    writer.Open();
    sqltest::TRowsTable notes(writer, "Notes");
    notes.Insert("killed");
  };
  // What a kill at each event leaves, from one run.
  kv::test::TempDir states;
  int events = 0;
  const std::vector<kv::test::TCrashState> kills =
      kv::test::RecordCrashStates(f.Dir.Path(), states.Path(), insert, &events);
  ASSERT_GT(events, 2);
  ASSERT_EQ(int(kills.size()), events);
  int hot = 0;
  for (const kv::test::TCrashState& kill : kills) {
    const int at = kill.Event;
    kv::test::RestoreCrashState(kill, f.Dir.Path());
    // Counts the states whose journal is longer than 32 bytes. The existence check comes first
    // because file_size throws for a missing file.
    hot += fs::exists(journal) && fs::file_size(journal) > 32;
    ASSERT_TRUE(db->RestoreDatabase(f.Backup)) << at;
    // Checked before the database is opened, since opening could deal with a leftover journal
    // itself and hide that the restore had not removed it.
    EXPECT_FALSE(fs::exists(journal)) << at;
    EXPECT_EQ(ReadFile(f.File), backedUp) << at;
    db->Open();
    {
      sqltest::TRowsTable notes(*db, "Notes");
      // The row "killed" never appears, not even for the late events at which its commit was
      // already complete.
      EXPECT_EQ(notes.Rows().size(), 40u) << at;
    }
    db->Close();
    // Read again after Open and Close: a journal applied at opening would have put pages of the
    // replaced database into the restored one, which the comparison before opening could not show.
    EXPECT_EQ(ReadFile(f.File), backedUp) << "nothing rolled back into it at " << at;
  }
  // Without such a state the loop would prove nothing about journals, as there would have been
  // none worth dropping.
  EXPECT_GT(hot, 0) << "some kill left a journal holding a commit";
}

}  // namespace
}  // namespace backup_test
}  // namespace kv::engine::sql
