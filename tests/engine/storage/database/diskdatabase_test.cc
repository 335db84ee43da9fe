// The disk database data: a file opened by the first session of a process
// and closed by its last, session numbering in shared and exclusive files,
// creation, questions about closed files, embedding, and the table locks
// reached through it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "tests/engine/storage/database/DiskDatabaseTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine {
namespace {

using kv::test::ReadFileBytes;
using kv::test::WriteFileBytes;
using testing::InChild;
using testing::kDiskDatabaseLocks;
using testing::NativeErrorOf;
using testing::ScratchDir;
using testing::TDiskDatabaseSession;

// Works on the file directly, not through a database data object; the tests call it before they
// connect any session.
void AddTables(const std::string& Name, const std::vector<std::string>& Tables) {
  testing::AddTablesToFile(Name, kDiskDatabaseLocks, Tables);
}

// The member order matters: Name is built from Dir, and Data from Services and Name. Destruction
// runs backwards, so Data is gone before the directory it works in.
struct Fixture {
  ScratchDir Dir;
  std::string Name = Dir.File("organizer.adb");
  testing::TSQLServicesDouble Services;
  TZYRDiskDatabaseData Data{Services, Name};

  Fixture() {
    // The creator's options go into the new file, which is why later sessions read back 3, 512 and
    // 8. CreateDatabase leaves the file closed, so each test starts without a session.
    TDiskDatabaseSession creator(Name);
    Data.CreateDatabase(creator);
  }
};

TEST(DiskDatabaseData, SharedSessionsAreNumberedByTheSessionsFile) {
  Fixture f;
  EXPECT_FALSE(f.Data.IsOpen());
  TDiskDatabaseSession a(f.Name), b(f.Name), c(f.Name), d(f.Name);
  a.GetDatabaseOptions() = {9, 4096, 16, 11};  // the file's options win, but for the search retries
  f.Data.ConnectSession(a);
  EXPECT_TRUE(f.Data.IsOpen());
  EXPECT_EQ(a.GetSessionID(), 0);
  // Connecting overwrites the session's 9, 4096 and 16 with the file's values. The fourth option
  // goes the other way: the session's 11 is used although the file was made with 7.
  EXPECT_EQ(a.GetDatabaseOptions()[0], 3);
  EXPECT_EQ(a.GetDatabaseOptions()[1], 512);
  EXPECT_EQ(a.GetDatabaseOptions()[2], 8);
  EXPECT_EQ(f.Data.GetRandomSearchRetryCount(), 11);
  // Another process's session takes a slot too.
  EXPECT_EQ(InChild([&] {
              // The child builds its own database data instead of using the inherited f.Data, so
              // its slot can only come from the file. Slot 0 belongs to a, hence 1, and the id
              // travels back as the child's result.
              testing::TSQLServicesDouble services;
              TZYRDiskDatabaseData other(services, f.Name);
              TDiskDatabaseSession s(f.Name);
              other.ConnectSession(s);
              const int id = s.GetSessionID();
              other.DisconnectSession(s);
              return id;
            }),
            1);
  // The child gave slot 1 back before it ended, so b receives 1 and not 2. With c the three slots
  // are full.
  f.Data.ConnectSession(b);
  f.Data.ConnectSession(c);
  EXPECT_EQ(b.GetSessionID(), 1);
  EXPECT_EQ(c.GetSessionID(), 2);
  // Caught by hand because the message is checked as well as the failure: it has to name the limit
  // that was reached.
  try {
    f.Data.ConnectSession(d);
    ADD_FAILURE() << "a fourth session was connected";
  } catch (const EZYRException& e) {
    EXPECT_NE(std::string(e.what()).find("MaxSessionCount = 3"), std::string::npos) << e.what();
  }
  EXPECT_EQ(f.Data.GetSessionCount(), 3);
  // Slot 1 is the only free one now, so d must take it over.
  f.Data.DisconnectSession(b);
  f.Data.ConnectSession(d);
  EXPECT_EQ(d.GetSessionID(), 1);
  f.Data.DisconnectSession(b);  // again: d's slot stays taken
  // Slots 0, 1 and 2 are held by a, d and c. Had the repeated disconnect of b released slot 1,
  // this connection would succeed.
  EXPECT_EQ(NativeErrorOf([&] { f.Data.ConnectSession(b); }), 10842);
  // b is left out since it was refused; the last of these three disconnects closes the file.
  for (TDiskDatabaseSession* s : {&a, &c, &d}) f.Data.DisconnectSession(*s);
  EXPECT_FALSE(f.Data.IsOpen());
  EXPECT_NO_THROW(f.Data.CheckClosed());
}

TEST(DiskDatabaseData, ExclusiveSessionsAreNumberedInTheProcess) {
  Fixture f;
  TDiskDatabaseSession a(f.Name, true), b(f.Name, true), c(f.Name, true), d(f.Name, true);
  // Exclusive numbering starts at 1, whereas shared sessions start at 0.
  for (TDiskDatabaseSession* s : {&a, &b, &c}) f.Data.ConnectSession(*s);
  EXPECT_EQ(a.GetSessionID(), 1);
  EXPECT_EQ(b.GetSessionID(), 2);
  EXPECT_EQ(c.GetSessionID(), 3);
  f.Data.DisconnectSession(b);
  f.Data.ConnectSession(d);
  // The lowest freed number is used again: d becomes 2, not 4.
  EXPECT_EQ(d.GetSessionID(), 2);
  // Nobody else can open the file meanwhile.
  EXPECT_EQ(InChild([&] {
              testing::TSQLServicesDouble services;
              TZYRDiskDatabaseData other(services, f.Name);
              TDiskDatabaseSession s(f.Name);
              // The child answers 0 only if the connection failed and the failure also left its
              // database data closed.
              return NativeErrorOf([&] { other.ConnectSession(s); }) != 0 && !other.IsOpen() ? 0 : 1;
            }),
            0);
  for (TDiskDatabaseSession* s : {&a, &c, &d}) f.Data.DisconnectSession(*s);
  EXPECT_FALSE(f.Data.IsOpen());
}

TEST(DiskDatabaseData, QuestionsAboutAFileThatIsNotOpen) {
  Fixture f;
  // While the file is closed, the questions are answered from the file named by the session, not
  // from the name given to Data. This lets one object be asked about several files.
  TDiskDatabaseSession missing(f.Dir.File("missing.adb"));
  EXPECT_FALSE(f.Data.IsEncrypted(missing));
  EXPECT_FALSE(f.Data.IsPasswordProtected(missing));
  EXPECT_FALSE(f.Data.IsPasswordValid(missing));  // nothing proves the password
  EXPECT_FALSE(f.Data.IsDatabaseFile(missing));
  // The yes-or-no questions answer false for a missing file, but a version has no such answer and
  // raises an error.
  EXPECT_NE(NativeErrorOf([&] { f.Data.GetFormatVersion(missing); }), 0);
  TDiskDatabaseSession s(f.Name);
  // Asked twice in a row, so that a first question which left something behind would show in the
  // second.
  EXPECT_DOUBLE_EQ(f.Data.GetFormatVersion(s), f.Data.GetFormatVersion(s));
  EXPECT_GT(f.Data.GetFormatVersion(s), 0.0);
  EXPECT_FALSE(f.Data.IsEncrypted(s));
  EXPECT_TRUE(f.Data.IsPasswordValid(s));
  EXPECT_TRUE(f.Data.IsDatabaseFile(s));
  EXPECT_EQ(f.Data.GetFreePageCount(s), 0);
  // Counted on the closed file and kept, to be compared with the count given once a session is
  // connected.
  const int32_t pages = f.Data.GetTotalPageCount(s);
  EXPECT_GE(pages, 4);
  f.Data.ConnectSession(s);
  EXPECT_EQ(f.Data.GetTotalPageCount(s), pages);
  EXPECT_TRUE(f.Data.IsDatabaseFile(missing));  // while open, whatever the name
  f.Data.DisconnectSession(s);
  // A file that is no database.
  WriteFileBytes(f.Dir.File("notes.txt"), std::string(5000, 'n'));
  TDiskDatabaseSession notes(f.Dir.File("notes.txt"));
  EXPECT_FALSE(f.Data.IsDatabaseFile(notes));
  EXPECT_FALSE(f.Data.IsPasswordValid(notes));
  EXPECT_NE(NativeErrorOf([&] { f.Data.ConnectSession(notes); }), 0);
  // A connection that fails on the file's content must close again what it opened.
  EXPECT_FALSE(f.Data.IsOpen());
}

TEST(DiskDatabaseData, EncryptedFileChecksThePassword) {
  ScratchDir dir;
  const std::string name = dir.File("secret.adb");
  testing::TSQLServicesDouble services;
  TZYRDiskDatabaseData data(services, name);
  TDiskDatabaseSession creator(name);
  // Algorithm and password belong to the session and have to be set before CreateDatabase, which
  // takes them from there.
  creator.GetCryptoInfo().CryptoAlgorithm = craRijndael_128;
  creator.GetCryptoInfo().Password = "correct horse";
  data.CreateDatabase(creator);
  TDiskDatabaseSession right(name), wrong(name);
  right.GetCryptoInfo().Password = "correct horse";  // the algorithm comes from the file
  wrong.GetCryptoInfo().Password = "battery staple";
  EXPECT_TRUE(data.IsEncrypted(right));
  EXPECT_TRUE(data.IsPasswordProtected(right));
  // The wrong password is tried first, so the next line also shows that a refusal does not stick
  // to the database data.
  EXPECT_FALSE(data.IsPasswordValid(wrong));
  EXPECT_TRUE(data.IsPasswordValid(right));
  // right never set an algorithm, so this value can only have been filled in from the file.
  EXPECT_EQ(right.GetCryptoInfo().CryptoAlgorithm, craRijndael_128);
  EXPECT_EQ(NativeErrorOf([&] { data.ConnectSession(wrong); }), 10712);
  EXPECT_FALSE(data.IsOpen());
  data.ConnectSession(right);
  EXPECT_EQ(right.GetSessionID(), 0);  // the refused session kept no slot
  // The same question as before, now put while the file is open.
  EXPECT_TRUE(data.IsPasswordValid(right));
  data.DisconnectSession(right);
}

TEST(DiskDatabaseData, TableLocksThroughTheDatabase) {
  Fixture f;
  AddTables(f.Name, {"Orders", "Items"});
  TDiskDatabaseSession a(f.Name), b(f.Name);
  f.Data.ConnectSession(a);
  f.Data.ConnectSession(b);
  std::vector<std::string> names;
  f.Data.GetTableNames(names);
  // Names come in the order they were added, not sorted: Orders stands before Items.
  EXPECT_EQ(names, (std::vector<std::string>{"Orders", "Items"}));
  EXPECT_TRUE(f.Data.TableExists("ITEMS"));
  EXPECT_FALSE(f.Data.TableExists("Missing"));
  // An unknown table is refused with false, not with an exception.
  EXPECT_FALSE(f.Data.LockTable("Missing", a.GetSessionID(), TableLockIS, nullptr));
  // Counts what session a holds on Orders. The same counters go into both locks and into the
  // unlock, while the locks on Items pass null.
  TZYRTableLockCounters mine;
  EXPECT_TRUE(f.Data.LockTable("orders", a.GetSessionID(), TableLockIS, &mine));
  EXPECT_TRUE(f.Data.LockTable("orders", a.GetSessionID(), TableLockS, &mine));
  EXPECT_TRUE(f.Data.LockTable("Items", a.GetSessionID(), TableLockX, nullptr));
  // The S lock of a on Orders keeps out RW, and its X lock on Items keeps out even the weakest
  // request here, IS.
  EXPECT_FALSE(f.Data.LockTable("Orders", b.GetSessionID(), TableLockRW, nullptr));
  EXPECT_FALSE(f.Data.LockTable("Items", b.GetSessionID(), TableLockIS, nullptr));
  std::vector<TZYRTableLockItemForSession> held;
  f.Data.GetLockedTables(a.GetSessionID(), held);
  // Entries are per table, not per lock: IS and S on Orders share the first one, and X on Items is
  // the second.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].Counters.SCount, 1);
  // Gives back what mine counted on Orders, so the RW that b was refused above is granted on the
  // next line. The X lock on Items stays and causes the 10811 further down.
  EXPECT_TRUE(f.Data.UnlockTable("Orders", a.GetSessionID(), &mine));
  EXPECT_TRUE(f.Data.LockTable("Orders", b.GetSessionID(), TableLockRW, nullptr));
  // Without this, b would itself leave with a lock held, and its disconnect below is expected to
  // pass without an error.
  f.Data.ReleaseSessionLocks(b.GetSessionID());
  // The last session leaves with a lock still held: everything is closed,
  // then the lock is reported.
  f.Data.DisconnectSession(b);
  EXPECT_EQ(NativeErrorOf([&] { f.Data.DisconnectSession(a); }), 10811);
  EXPECT_FALSE(f.Data.IsOpen());
  TDiskDatabaseSession again(f.Name);
  f.Data.ConnectSession(again);
  EXPECT_EQ(again.GetSessionID(), 0);
  // X is granted only if the lock reported a moment ago really went away with the close.
  EXPECT_TRUE(f.Data.LockTable("Items", again.GetSessionID(), TableLockX, nullptr));
  f.Data.ReleaseSessionLocks(again.GetSessionID());
  f.Data.DisconnectSession(again);
}

// A process killed while connected, holding "X" on a table and a record
// lock on another, leaves its slot and its locks to the next comers.
TEST(DiskDatabaseData, KilledProcessLeavesNothingBehind) {
  Fixture f;
  AddTables(f.Name, {"Orders", "Items"});
  // The pipe tells the parent when the child holds its locks; until then the parent must not
  // connect, or it could take slot 0 itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = kv::test::StartChild([&] {
    ::close(ready[0]);
    // Stays 0 if anything throws, and the write after the catch still sends it, so the parent is
    // not left waiting.
    char ok = 0;
    try {
      testing::TSQLServicesDouble services;
      TZYRDiskDatabaseData data(services, f.Name);
      TDiskDatabaseSession s(f.Name);
      data.ConnectSession(s);
      const int32_t id = s.GetSessionID();
      // Evaluation stops at the first failure, so 1 means slot 0, both table locks and the record
      // lock were all obtained.
      ok = id == 0 && data.LockTable("Orders", id, TableLockX, nullptr) &&
           data.LockTable("Items", id, TableLockIS, nullptr) &&
           data.GetTableLocksManager()->LockRecord("Items", id, {6, 2});
      (void)!::write(ready[1], &ok, 1);
      // A loop because pause returns after a handled signal. Neither a disconnect nor a destructor
      // runs before the kill.
      for (;;) ::pause();  // killed here, everything held
    } catch (...) {
    }
    (void)!::write(ready[1], &ok, 1);
    // Reached only after an exception, since the loop above has no end.
    return 1;
  });
  ::close(ready[1]);
  char ok = 0;
  // The parent has closed its own write end, so a child that dies early yields end of file and a
  // failed check, not an endless read.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  TDiskDatabaseSession a(f.Name), b(f.Name);
  f.Data.ConnectSession(a);
  // The living child still holds slot 0.
  EXPECT_EQ(a.GetSessionID(), 1);
  const int32_t id = a.GetSessionID();
  // The child's X on Orders shuts out IS, while its IS on Items lets another IS in beside it. The
  // record lock is visible from this other session.
  EXPECT_FALSE(f.Data.LockTable("Orders", id, TableLockIS, nullptr));
  EXPECT_TRUE(f.Data.LockTable("Items", id, TableLockIS, nullptr));
  EXPECT_TRUE(f.Data.GetTableLocksManager()->IsRecordLocked("Items", id, {6, 2}));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Checked only now, after the kill and the wait: a failed assertion returns at once and would
  // otherwise leave the child pausing forever.
  ASSERT_EQ(ok, 1);
  // Session a has kept the file open all along, so slot 0 has to be recovered in a file in use,
  // not by a fresh open.
  f.Data.ConnectSession(b);
  EXPECT_EQ(b.GetSessionID(), 0);
  EXPECT_FALSE(f.Data.GetTableLocksManager()->IsRecordLocked("Items", id, {6, 2}));
  EXPECT_TRUE(f.Data.LockTable("Orders", id, TableLockX, nullptr));
  f.Data.ReleaseSessionLocks(id);
  f.Data.DisconnectSession(a);
  f.Data.DisconnectSession(b);
}

TEST(DiskDatabaseData, CreatingOverAnOpenFileIsRefused) {
  Fixture f;
  TDiskDatabaseSession s(f.Name);
  f.Data.ConnectSession(s);
  TDiskDatabaseSession creator(f.Name);
  // s keeps the file open, so both creating and opening again are refused with 10498. CheckClosed
  // reports the same state with its own number, 10499.
  EXPECT_EQ(NativeErrorOf([&] { f.Data.CreateDatabase(creator); }), 10498);
  EXPECT_EQ(NativeErrorOf([&] { f.Data.OpenFiles(creator); }), 10498);
  EXPECT_EQ(NativeErrorOf([&] { f.Data.CheckClosed(); }), 10499);
  f.Data.DisconnectSession(s);
  EXPECT_NO_THROW(f.Data.CheckClosed());
}

// A database embedded behind a host file opens there and is cut off again;
// the target may be the host itself.
TEST(DiskDatabaseData, EmbedIntoAHostFileAndRemoveAgain) {
  Fixture f;
  AddTables(f.Name, {"Orders"});
  const std::string host = f.Dir.File("program.bin");
  // 3001 is no multiple of the 512-byte page (5 pages are 2560, 441 bytes remain), so the embedded
  // database starts at an unaligned offset.
  const std::string hostBytes(3001, 'h');
  WriteFileBytes(host, hostBytes);
  // Taken once while the file is closed; both rounds compare their target with these bytes.
  const std::string database = ReadFileBytes(f.Name);
  // The host comes last because that round overwrites it. Removal restores it to the plain host
  // bytes, which the refused copy after the loop uses again.
  for (const std::string& target : {f.Dir.File("bundle.bin"), host}) {
    SCOPED_TRACE(target);
    TDiskDatabaseSession s(f.Name);
    f.Data.EmbedIntoFile(s, host, target);
    EXPECT_EQ(ReadFileBytes(target), hostBytes + database);
    TDiskDatabaseSession inside(target);
    testing::TSQLServicesDouble services;
    TZYRDiskDatabaseData embedded(services, target);
    embedded.ConnectSession(inside);
    EXPECT_TRUE(embedded.TableExists("Orders"));
    embedded.DisconnectSession(inside);
    // Called after the disconnect, when no session has the target open; it cuts the file back to
    // the 3001 host bytes.
    embedded.RemoveFromFile(inside);
    EXPECT_EQ(ReadFileBytes(target), hostBytes);
  }
  // The database being open elsewhere refuses the copy and leaves no target.
  TDiskDatabaseSession s(f.Name);
  f.Data.ConnectSession(s);
  testing::TSQLServicesDouble services;
  // A second object on the same file has nothing open itself, so the refusal has to come from the
  // session that f.Data holds.
  TZYRDiskDatabaseData other(services, f.Name);
  EXPECT_NE(NativeErrorOf([&] { other.EmbedIntoFile(s, host, f.Dir.File("late.bin")); }), 0);
  EXPECT_NE(::access(f.Dir.File("late.bin").c_str(), F_OK), 0);
  f.Data.DisconnectSession(s);
}

}  // namespace
}  // namespace kv::engine
