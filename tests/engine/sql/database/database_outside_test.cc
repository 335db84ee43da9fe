// The database component attacked from outside: damaged and odd files under
// every entry point, settings at their limits, unusual pass phrases, file
// operations on open, linked and cross-device files, session limits, and
// threads connecting at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql {
namespace {

using sqltest::ErrorText;
using sqltest::kOpenDatabase;
namespace fs = std::filesystem;

// Drives the database component through damaged files, odd file kinds, extreme settings, unusual
// pass phrases, file operations, session limits and threads. The tests work in a temporary folder
// with an engine of their own and set components up through sqltest::SetUp before using them. The
// first two feed their files to EveryEntryPoint, which runs the same calls on one component and
// looks for leftovers after each call. Most later checks ask the same question in another way:
// after a refusal or a close, is the component disconnected, is the engine's disk database count
// back at 0, and can the component be used again?
std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are on file before the caller opens it. Truncation matters because the damaged images reuse one
// file name: a short image must not keep the tail of a longer one.
void WriteAll(const std::string& File, const std::string& Bytes) {
  std::ofstream(File, std::ios::binary | std::ios::trunc) << Bytes;
}

// Every entry point of a component on a file: each must answer or raise a
// clear error, leave the component disconnected and keep no object.
void EveryEntryPoint(TZYREngine& Engine, const std::string& File, const std::string& What) {
  // One component serves the whole list, so state left behind by a failed call would show up in
  // the next one.
  TZYRDatabase db(Engine);
  sqltest::SetUp(db, File);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Open", [&] { db.Open(); }},
      {"IsPasswordProtected", [&] { db.IsPasswordProtected(); }},
      {"IsPasswordValid", [&] { db.IsPasswordValid(); }},
      {"TableExists", [&] { db.TableExists("Notes"); }},
      {"GetTableNames",
       [&] {
         std::vector<std::string> names;
         db.GetTableNames(&names);
       }},
  };
  // Only EZYRException and EDatabaseError count as a clear refusal. Another exception type leaves
  // this function and fails the test, while a call that simply returns is accepted as well, since
  // some damage does not stop a file from being read.
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(What + ": " + name);
    try {
      call();
    } catch (const EZYRException&) {
    } catch (const EDatabaseError&) {
    }
    // Open is the call that stays connected when it succeeds; the probes connect for their own
    // duration only. The close below is therefore needed before the counts are checked and the
    // next call runs.
    if (db.GetConnected()) {
      // A file that opens must answer its statistics, or raise.
      try {
        // Free pages may equal the total but not exceed it, or the used count, which is total
        // minus free, would turn negative.
        EXPECT_GE(db.GetTotalPageCount(), db.GetFreePageCount());
        // The small negative bound tolerates rounding around 0. A NaN fails here too, because
        // every ordered comparison with NaN is false.
        EXPECT_GT(db.GetUsedPercent(), -0.0001);
        db.GetFormatVersion();
      } catch (const EZYRException&) {
      }
      try {
        // Closing is outside the tolerated failures: a file may be refused on opening, but once it
        // is open it must also close without raising.
        db.Close();
      } catch (const EZYRException& e) {
        ADD_FAILURE() << "closing raised " << e.what();
      }
    }
    // Checked after each call, not once at the end, so a leaked object is reported under the name
    // of the call that left it.
    EXPECT_EQ(Engine.GetDiskDatabaseCount(), 0) << What << ": " << name;
    // The expected 2 is what the registry holds when no database is open; a higher count means
    // that the call left an object behind.
    EXPECT_EQ(Engine.GetRegistry().Count(), 2) << What << ": " << name;
  }
}

TEST(DatabaseOutside, DamagedFilesFailCleanlyEverywhere) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string good = dir.File("good.adb");
  sqltest::NewDatabaseFile(*engine, good);
  // The intact image is read once, and each damaged case is made from this copy in memory, so the
  // damage of one case does not add to that of another.
  const std::string bytes = ReadAll(good);
  using namespace dbformat;
  // Overwrites as many bytes as Patch holds, starting at Offset, in a fresh copy. The image keeps
  // its length as long as the patch ends inside it; an Offset past the end would make replace
  // throw std::out_of_range.
  auto patched = [&](int Offset, std::string Patch) {
    std::string b = bytes;
    b.replace(size_t(Offset), Patch.size(), Patch);
    return b;
  };
  // Low byte first, as a two-byte field: 1 becomes 01 00 and 65535 becomes FF FF.
  auto u16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  struct Case {
    const char* What;
    std::string Bytes;
  };
  // Patches with zero bytes or binary values carry an explicit length, because a plain literal
  // would end at its first NUL and the NaN patch would be empty. The values are low byte first: FF
  // FF FF 8F is 0x8FFFFFFF, negative as a signed 32-bit number, and FF FF FF 7F is 2147483647, the
  // largest one. The version bytes end in F8 7F, which makes the double a quiet NaN. The cuts
  // shorten the image, while the patches keep its length, so both missing and false content are
  // covered.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"signature only", bytes.substr(0, 4)},
      {"half a header", bytes.substr(0, kHeaderSize / 2)},
      {"header without pages", bytes.substr(0, kHeaderSize + 2)},
      {"cut in the first page", bytes.substr(0, kHeaderSize + 2 + 2 + 100)},
      {"cut in the middle", bytes.substr(0, bytes.size() / 2)},
      {"wrong signature", patched(kOffSignature, "ABCD")},
      {"page size 0", patched(kOffPageSize, u16(0))},
      {"page size 1", patched(kOffPageSize, u16(1))},
      {"page size 65535", patched(kOffPageSize, u16(65535))},
      {"extent pages 0", patched(kOffExtentPages, u16(0))},
      {"extent pages 65535", patched(kOffExtentPages, u16(65535))},
      {"header size 0", patched(kOffHeaderSize, u16(0))},
      {"header size 65535", patched(kOffHeaderSize, u16(65535))},
      {"page count negative", patched(kOffPageCount, std::string("\xff\xff\xff\x8f", 4))},
      {"page count huge", patched(kOffPageCount, std::string("\xff\xff\xff\x7f", 4))},
      {"version NaN", patched(kOffVersion, std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8))},
      {"cipher 200", patched(kOffCryptoAlgorithm, std::string("\xc8", 1))},
      {"cipher 1 without key check", patched(kOffCryptoAlgorithm, std::string("\x01", 1))},
      {"mode 9", patched(kOffCryptoMode, std::string("\x09", 1))},
      {"reserved length huge", patched(kHeaderSize, u16(65535))},
      {"first page zeroed", patched(kHeaderSize + 4, std::string(1024, '\0'))},
      {"pages flipped", patched(kHeaderSize + 4, std::string(bytes.size() - kHeaderSize - 4, '\xA5'))},
  };
  for (const Case& c : cases) {
    const std::string file = dir.File("bad.adb");
    WriteAll(file, c.Bytes);
    EveryEntryPoint(*engine, file, c.What);
    // The next case uses the same file name, so a journal left by this one would be taken as
    // belonging to it. fs::remove only returns false when there is no such file.
    fs::remove(TZYRRollbackJournal::JournalFileName(file));
  }
}

// These names exist in the folder but do not lead to a regular file. Besides the checks in
// EveryEntryPoint, the test must also come to an end: opening a fifo can wait for a peer, and
// reading /dev/zero never reaches an end of file.
TEST(DatabaseOutside, OddThingsNamedAsTheFile) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  fs::create_directory(dir.File("folder.adb"));
  EveryEntryPoint(*engine, dir.File("folder.adb"), "a directory");
  // A symbolic link may be made without its target, so the name is present in the folder while
  // following it finds nothing.
  fs::create_symlink(dir.File("nowhere.adb"), dir.File("dangling.adb"));
  EveryEntryPoint(*engine, dir.File("dangling.adb"), "a dangling link");
  const std::string fifo = dir.File("fifo.adb");
  // An assertion that ends the test, since without the fifo the next call would only probe a
  // missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EveryEntryPoint(*engine, fifo, "a fifo");
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    // The link takes its name from the device, so /dev/null is reached through null.adb. Reading
    // it gives an empty file, whereas /dev/zero gives zero bytes without end.
    fs::create_symlink(device, dir.File(fs::path(device).filename().string() + ".adb"));
    EveryEntryPoint(*engine, dir.File(fs::path(device).filename().string() + ".adb"), device);
  }
}

TEST(DatabaseOutside, SettingsAtTheirLimitsMakeWorkingFiles) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  // Refused: a geometry the free-space maps cannot hold is refused before
  // any file is made (50037); a page too small for the table's index key
  // refuses the table (20042).
  struct Case {
    // An error of 0 means that the step must succeed. TableError is looked at only when
    // CreateError is 0, because a refused creation leaves no file to put a table in.
    int32_t PageSize, ExtentPageCount, MaxSessionCount, Retries, CreateError, TableError;
  };
  // Neighbouring cases sit on both sides of a limit. With page size 129 an extent of 8 pages is
  // accepted and one of 5 is refused; with 100 pages per extent, a page size of 65515 is accepted
  // and 65535 is refused, though 65535 works with an extent of 4.
  const std::vector<Case> cases = {
      {128, 4, 1, 1, 0, 20042},     {129, 8, 2, 100, 0, 20042},     {129, 5, 2, 100, 50037, 0},
      {65535, 4, 3, 1, 0, 0},       {65535, 100, 1000000, 100, 50037, 0},
      {65515, 100, 1000000, 100, 0, 0}, {4096, 100, 367, 10, 50037, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string what = "page " + std::to_string(c.PageSize) + " extent " + std::to_string(c.ExtentPageCount) +
                             " sessions " + std::to_string(c.MaxSessionCount);
    // The running number gives each case a file of its own, so the check that a refused creation
    // made no file cannot be misled by an earlier case.
    const std::string file = dir.File("limits" + std::to_string(n++) + ".adb");
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, file);
    db.GetOptions().SetPageSize(c.PageSize);
    db.GetOptions().SetExtentPageCount(c.ExtentPageCount);
    db.GetOptions().SetMaxSessionCount(c.MaxSessionCount);
    db.GetOptions().SetRandomSearchRetryCount(c.Retries);
    EXPECT_EQ(kv::test::NativeErrorOf([&] { db.CreateDatabase(); }), c.CreateError) << what;
    // Holds after success as well as after refusal: creating a database does not leave it open.
    EXPECT_EQ(engine->GetDiskDatabaseCount(), 0) << what;
    if (c.CreateError != 0) {
      EXPECT_FALSE(fs::exists(file)) << what;
      continue;
    }
    // A deliberately different value, which none of the accepted cases uses. The checks after Open
    // can then pass only if the page size was read back from the file and not kept from the
    // settings used for creation.
    db.GetOptions().SetPageSize(4096);
    db.Open();
    EXPECT_EQ(db.GetOptions().GetPageSize(), c.PageSize) << what;
    EXPECT_EQ(db.GetOptions().GetExtentPageCount(), c.ExtentPageCount) << what;
    EXPECT_EQ(db.GetOptions().GetMaxSessionCount(), c.MaxSessionCount) << what;
    EXPECT_EQ(kv::test::NativeErrorOf([&] {
                // When the table is refused, the exception leaves the lambda here and the inserts
                // are skipped; NativeErrorOf then yields its code, 20042 for the two smallest
                // pages. Otherwise 20 rows go in and are read back.
                sqltest::CreateRowsTable(db, "Notes");
                sqltest::TRowsTable t(db, "Notes");
                for (int i = 0; i < 20; ++i) t.Insert("row " + std::to_string(i));
                EXPECT_EQ(t.Rows().size(), 20u) << what;
              }),
              c.TableError)
        << what;
    db.Close();
    // Asked after the close, so the answer comes from a new connection. A refused table must not
    // have left its name in the file.
    EXPECT_EQ(db.TableExists("Notes"), c.TableError == 0) << what;
  }
}

TEST(DatabaseOutside, UnusualPassPhrases) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  struct Case {
    const char* What;
    // Both phrases are std::string, so their length travels with them and a NUL byte can be part
    // of the phrase.
    std::string Password;
    std::string Wrong;
  };
  // Each wrong phrase is close to the right one, chosen to expose a particular shortcut. Stopping
  // at the first NUL would make "ab\0cd" equal to "ab", and would turn both phrases of the next
  // case into empty ones. Dropping a trailing NUL would confuse "key\0" with "key". The long pairs
  // catch a length limit: 100000 against 99999 equal bytes, and two phrases of 5001 bytes that
  // differ only in the last.
  const std::vector<Case> cases = {
      {"one byte", "x", "y"},
      {"non-ASCII", "p\xC3\xA4ss\xE2\x82\xAC\xF0\x9F\x94\x91", "p\xC3\xA4ss\xE2\x82\xAC"},
      {"NUL inside", std::string("ab\0cd", 5), "ab"},
      {"NUL first", std::string("\0secret", 7), std::string("\0other", 6)},
      {"trailing NUL", std::string("key\0", 4), "key"},
      {"long", std::string(100000, 'k'), std::string(99999, 'k')},
      {"long, last byte differs", std::string(5000, 'k') + "a", std::string(5000, 'k') + "b"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = dir.File("secret" + std::to_string(n++) + ".adb");
    {
      // The maker lives in its own block, so the component tested below has no part in the
      // creation and must get everything from the file and its own parameters.
      TZYRDatabase maker(*engine);
      sqltest::SetUp(maker, file, "maker");
      maker.GetCryptoParams().SetCryptoAlgorithm(craRijndael_256);
      maker.GetCryptoParams().SetPassword(c.Password);
      maker.CreateDatabase();
    }
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, file);
    db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_256);
    db.GetCryptoParams().SetPassword(c.Wrong);
    // Protection is a property of the file, so the answer is true even while the wrong phrase is
    // set.
    EXPECT_TRUE(db.IsPasswordProtected()) << c.What;
    EXPECT_FALSE(db.IsPasswordValid()) << c.What;
    // The failed open and the successful one below use the same component: a refusal must not
    // leave anything that spoils the retry with the right phrase.
    EXPECT_NE(kv::test::NativeErrorOf([&] { db.Open(); }), 0) << c.What;
    EXPECT_FALSE(db.GetConnected()) << c.What;
    db.GetCryptoParams().SetPassword(c.Password);
    EXPECT_TRUE(db.IsPasswordValid()) << c.What;
    db.Open();
    sqltest::CreateRowsTable(db, "Notes");
    // Closing and opening again makes the table come back from the enciphered file and not from
    // pages still held by the first connection.
    db.Close();
    db.Open();
    EXPECT_TRUE(db.TableExists("Notes")) << c.What;
    db.Close();
    EXPECT_EQ(engine->GetDiskDatabaseCount(), 0) << c.What;
  }
}

TEST(DatabaseOutside, FileOperationsOnOpenLinkedAndForeignFiles) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string file = dir.File("notes.adb");
  sqltest::NewDatabaseFile(*engine, file);
  // The two components need different database names, because a name may be taken once per
  // session; SetUp gives them as "holder" and "mover".
  TZYRDatabase holder(*engine), mover(*engine);
  sqltest::SetUp(holder, file, "holder");
  sqltest::SetUp(mover, file, "mover");

  // A file another component of this process has open is neither renamed
  // nor deleted, under any spelling.
  fs::create_hard_link(file, dir.File("hard.adb"));
  holder.Open();
  // The hard link is a second directory entry for the same file, so comparing path text would not
  // find it open. The third spelling adds "./" to the path of that link.
  for (const std::string& name : {file, dir.File("hard.adb"), dir.File("./hard.adb")}) {
    mover.SetDatabaseFileName(name);
    EXPECT_EQ(ErrorText([&] { mover.RenameDatabase(dir.File("moved.adb")); }), kOpenDatabase) << name;
    EXPECT_EQ(ErrorText([&] { mover.DeleteDatabase(); }), kOpenDatabase) << name;
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir.File("moved.adb")));
  // From here on nobody has the file open, so the refusals that follow come from the target and
  // not from the open-file rule.
  holder.Close();

  // Into a folder that does not exist, or onto a folder: refused, nothing
  // moves.
  mover.SetDatabaseFileName(file);
  EXPECT_NE(ErrorText([&] { mover.RenameDatabase(dir.File("no/such/folder.adb")); }), "");
  fs::create_directory(dir.File("folder.adb"));
  EXPECT_NE(ErrorText([&] { mover.RenameDatabase(dir.File("folder.adb")); }), "");
  // The component takes over the new name only when the rename succeeds; after a refusal it must
  // still point at the file that exists.
  EXPECT_EQ(mover.GetDatabaseFileName(), file);
  EXPECT_TRUE(fs::is_regular_file(file));

  // Across file systems: refused or moved whole, never lost.
  if (fs::is_directory("/dev/shm")) {
    kv::test::TempDir shm;  // in /tmp; the target goes to /dev/shm
    // The folder is shared by the whole machine, so the process id keeps test runs going on at the
    // same time from meeting on one target.
    const std::string target = "/dev/shm/kv_outside_" + std::to_string(::getpid()) + ".adb";
    // A journal beside the file makes the rename a two-file operation, so a half-done move would
    // show as a pair split over two folders.
    std::ofstream(TZYRRollbackJournal::JournalFileName(file)) << "journal";
    // Both outcomes are allowed, depending on the system, so the error text selects the set of
    // checks. Each branch looks at all four names: the file and its journal, at the old and at the
    // new place.
    const std::string error = ErrorText([&] { mover.RenameDatabase(target); });
    if (error.empty()) {
      EXPECT_TRUE(fs::exists(target));
      EXPECT_TRUE(fs::exists(TZYRRollbackJournal::JournalFileName(target)));
      EXPECT_FALSE(fs::exists(file));
      // The target lies outside the temporary folder, so the test has to remove it and its journal
      // itself.
      fs::remove(target);
      fs::remove(TZYRRollbackJournal::JournalFileName(target));
    } else {
      EXPECT_TRUE(fs::exists(file)) << error;
      EXPECT_TRUE(fs::exists(TZYRRollbackJournal::JournalFileName(file))) << error;
      EXPECT_FALSE(fs::exists(target)) << error;
      EXPECT_FALSE(fs::exists(TZYRRollbackJournal::JournalFileName(target))) << error;
      EXPECT_EQ(mover.GetDatabaseFileName(), file);
    }
  }
}

TEST(DatabaseOutside, SessionsUpToTheLimitAndOneMore) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string file = dir.File("limited.adb");
  constexpr int kLimit = 5;
  sqltest::NewDatabaseFile(*engine, file, "", kLimit);
  std::vector<std::unique_ptr<TZYRDatabase>> dbs;
  // The bound is inclusive: with a limit of 5 this makes six components, db0 to db5, and the last
  // one is held back as the one too many.
  for (int i = 0; i <= kLimit; ++i) {
    dbs.push_back(std::make_unique<TZYRDatabase>(*engine));
    sqltest::SetUp(*dbs.back(), file, "db" + std::to_string(i));
  }
  for (int i = 0; i < kLimit; ++i) dbs[size_t(i)]->Open();
  EXPECT_NE(ErrorText([&] { dbs.back()->Open(); }).find("MaxSessionCount = 5"), std::string::npos);
  EXPECT_FALSE(dbs.back()->GetConnected());
  // Sessions on the same file share one disk database, so five connections still count as one, and
  // the refused sixth adds none.
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 1);
  EXPECT_EQ(dbs.front()->GetHandle()->GetDatabaseData()->GetSessionCount(), kLimit);
  // The id has to be read while the component is connected. Slot 2 is in the middle, so the check
  // below tells reuse of a freed slot from simply taking the next number at the end.
  const int32_t freed = dbs[2]->GetHandle()->GetSessionID();
  dbs[2]->Close();
  // The component that was refused before is used again, which also shows that the refusal left it
  // fit to connect.
  dbs.back()->Open();
  EXPECT_EQ(dbs.back()->GetHandle()->GetSessionID(), freed) << "the freed slot";
  // The loop includes dbs[2], already closed above; closing a disconnected component does nothing.
  for (auto& d : dbs) d->Close();
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 0);
}

TEST(DatabaseOutside, ThreadsConnectAndDisconnectAtOnce) {
  kv::test::TempDir dir;
  auto engine = sqltest::MakeEngine();
  const std::string file = dir.File("busy.adb");
  sqltest::NewDatabaseFile(*engine, file);
  {
    // The table is made in a block of its own before the threads start, so they meet a finished
    // file.
    TZYRDatabase db(*engine);
    sqltest::SetUp(db, file);
    db.Open();
    sqltest::CreateRowsTable(db, "Notes");
  }
  constexpr int kThreads = 6, kRounds = 30;
  std::vector<std::unique_ptr<TZYRDatabase>> dbs;
  std::vector<TZYRSession*> sessions;
  // Odd numbers get sessions S1, S3 and S5; even ones pass a null session and meet in the default
  // one. The database names differ because components in one session cannot share a name.
  for (int i = 0; i < kThreads; ++i) {
    // Half share the default session, half have their own.
    TZYRSession* s = i % 2 ? &engine->GetSessionList().CreateSession("S" + std::to_string(i)) : nullptr;
    dbs.push_back(std::make_unique<TZYRDatabase>(*engine, s));
    sqltest::SetUp(*dbs.back(), file, "db" + std::to_string(i));
  }
  // Atomic because the threads count into it at the same time.
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread keeps to its own component. What they share is the engine, its lists, the file
      // and, for half of them, the session.
      TZYRDatabase& db = *dbs[size_t(i)];
      for (int r = 0; r < kRounds; ++r) {
        try {
          db.Open();
          // Rounds 0, 3, 6 and so on up to 27, ten of 30, close with a transaction still open, so
          // closing also has to end it while other threads are connecting.
          if (r % 3 == 0) db.StartTransaction();
          db.GetTotalPageCount();
          db.IsPasswordValid();
          db.Close();
        } catch (const std::exception& e) {
          ++failures;
          ADD_FAILURE() << e.what();
          // Disconnects before the next round: opening a connected component does nothing, so the
          // rounds after a failure would otherwise test no new connection.
          db.Close();
        }
      }
    });
  // The threads refer to locals of this test, and the final counts mean something only after the
  // last thread has closed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(engine->GetDiskDatabaseCount(), 0);
}

}  // namespace
}  // namespace kv::engine::sql
