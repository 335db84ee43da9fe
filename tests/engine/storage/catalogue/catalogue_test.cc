#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr TZYRLockParams kLocks{20, 5};

// Creates a database's catalogue the way the database does: directory on
// page 3, then the sessions file, then the table list.
// ListKind files the table list under another kind, for a directory without it.
std::string CreateDatabase(const ScratchDir& dir, int32_t MaxSessions, uint8_t ListKind = SystemFileTableList) {
  std::string name = dir.File("catalogue.adb");
  TZYRDiskPageManager store(kLocks);
  store.CreateFile(name, 512, 8);
  TZYRSystemDirectory directory(&store);
  directory.CreateFile();
  TZYRActiveSessionsFile sessions(&store, kLocks);
  directory.AddFile(SystemFileActiveSessions, sessions.CreateFile(MaxSessions));
  TZYRTableListFile list(&store);
  directory.AddFile(ListKind, list.CreateFile());
  directory.Save();
  store.ApplyChanges(SystemSessionID);
  store.CloseFile();
  return name;
}

// An open database with its catalogue loaded.
struct Opened {
  explicit Opened(const std::string& Name) : Store(kLocks), Directory(&Store), Sessions(&Store, kLocks), List(&Store) {
    bool readOnly = false;
    Store.OpenFile(Name, readOnly, false, false);
    Directory.Load();
    Sessions.OpenFile(Directory.GetFilePageNo(SystemFileActiveSessions));
    List.OpenFile(Directory.GetFilePageNo(SystemFileTableList));
  }
  TZYRDiskPageManager Store;
  TZYRSystemDirectory Directory;
  TZYRActiveSessionsFile Sessions;
  TZYRTableListFile List;
};

TEST(SystemDirectory, CreatedOnPageThreeAndLoadedBack) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir, 4));
  const auto& e = db.Directory.GetEntries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].FileKind, SystemFileActiveSessions);
  EXPECT_EQ(e[1].FileKind, SystemFileTableList);
  EXPECT_EQ(db.Directory.GetFilePageNo(7), -1);
  EXPECT_EQ(db.Sessions.GetMaxSessionCount(), 4);
  uint8_t content[12];
  db.Store.ReadPagePart(content, 3, 0, 12);
  EXPECT_EQ(std::memcmp(content, "ZYSF", 4), 0);
  EXPECT_EQ(LoadLE32s(content + 4), 10);
  EXPECT_EQ(content[8], 0);
}

TEST(SystemDirectory, DamagedOrIncomplete) {
  ScratchDir dir;
  std::string name = CreateDatabase(dir, 2);
  {
    // 11 bytes hold two whole entries; one entry is too few.
    TZYRDiskPageManager store(kLocks);
    bool readOnly = false;
    store.OpenFile(name, readOnly, false, false);
    TZYRInternalDBFile file(&store, PageTypeIDFileSystemDirectory);
    file.OpenFile(3, false);
    file.ReadFile(SystemSessionID);
    std::vector<uint8_t> bytes(file.GetBuffer(), file.GetBuffer() + 10);
    bytes.push_back(0xEE);
    file.SetBufferSize(11);
    std::memcpy(file.GetBuffer(), bytes.data(), 11);
    file.WriteFile(SystemSessionID);
    store.ApplyChanges(SystemSessionID);
    TZYRSystemDirectory directory(&store);
    directory.Load();
    EXPECT_EQ(directory.GetEntries().size(), 2u);
    file.SetBufferSize(9);
    file.WriteFile(SystemSessionID);
    store.ApplyChanges(SystemSessionID);
    EXPECT_EQ(NativeErrorOf([&] { directory.Load(); }), 10633);
  }
  // A directory without the table list: opening the list at -1 is refused.
  ScratchDir other;
  std::string noList = CreateDatabase(other, 2, 9);
  EXPECT_EQ(NativeErrorOf([&] { Opened db(noList); }), 10698);
  // A directory that would not land on page 3.
  TZYRDiskPageManager store(kLocks);
  store.CreateFile(other.File("second.adb"), 512, 8);
  TZYRInternalDBFile first(&store, PageTypeIDTableList);
  first.CreateFile(SystemSessionID, -4);
  TZYRSystemDirectory directory(&store);
  EXPECT_EQ(NativeErrorOf([&] { directory.CreateFile(); }), 30392);
  store.CancelChanges(SystemSessionID);
}

TEST(ActiveSessions, SlotsInOneProcess) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir, 2));
  EXPECT_EQ(db.Sessions.ConnectSession(), 0);
  EXPECT_EQ(db.Sessions.ConnectSession(), 1);
  EXPECT_EQ(NativeErrorOf([&] { db.Sessions.ConnectSession(); }), 10842);
  db.Sessions.DisconnectSession(0);
  EXPECT_EQ(db.Sessions.ConnectSession(), 0);
  EXPECT_EQ(NativeErrorOf([&] { db.Sessions.DisconnectSession(5); }), 20095);  // a slot not held
  // The file mutex is free again after every call, errors included.
  EXPECT_EQ(NativeErrorOf([&] { db.Sessions.ConnectSession(); }), 10842);
  EXPECT_EQ(db.Sessions.GetMaxSessionCount(), 2);
  db.Sessions.DisconnectSession(1);
  EXPECT_EQ(db.Sessions.ConnectSession(), 1);
}

// Another session is seen before, after and on either side of the own slot,
// and the own slot alone (or none) counts as nobody else.
TEST(ActiveSessions, OthersConnectedAroundTheOwnSlot) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir, 3));
  for (int32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(db.Sessions.ConnectSession(), slot);
  for (int32_t slot = 0; slot < 3; ++slot) db.Sessions.DisconnectSession(slot);
  EXPECT_FALSE(db.Sessions.OthersConnected(-1));
  EXPECT_FALSE(db.Sessions.OthersConnected(0));
  struct Case {
    int32_t Held, Own;
    bool Others;
  };
  for (const Case c : {Case{1, 1, false}, Case{1, 0, true}, Case{1, 2, true}, Case{1, -1, true},
                       Case{0, 0, false}, Case{0, 2, true}, Case{2, 2, false}, Case{2, 0, true}}) {
    // ConnectSession takes the lowest free slot: the ones below are taken and given back.
    for (int32_t slot = 0; slot <= c.Held; ++slot) EXPECT_EQ(db.Sessions.ConnectSession(), slot);
    for (int32_t slot = 0; slot < c.Held; ++slot) db.Sessions.DisconnectSession(slot);
    EXPECT_EQ(db.Sessions.OthersConnected(c.Own), c.Others) << "held " << c.Held << ", own " << c.Own;
    db.Sessions.DisconnectSession(c.Held);
  }
}

// A child process that opens the database, connects one session, reports
// its id and then waits to be killed.
struct Holder {
  pid_t Pid = -1;
  int Id = -1;
  explicit Holder(const std::string& Name) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Pid = kv::test::StartChild([&] {
      ::close(fds[0]);
      int id = -100;
      try {
        Opened db(Name);
        id = db.Sessions.ConnectSession();
        (void)!::write(fds[1], &id, sizeof id);
        for (;;) ::pause();
      } catch (...) {
        (void)!::write(fds[1], &id, sizeof id);
      }
      return 1;
    });
    ::close(fds[1]);
    EXPECT_EQ(::read(fds[0], &Id, sizeof Id), ssize_t(sizeof Id));
    ::close(fds[0]);
  }
  void Kill() {
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
      Pid = -1;
    }
  }
  ~Holder() { Kill(); }
};

TEST(ActiveSessions, SlotsAcrossProcessesFreedWhenAProcessDies) {
  ScratchDir dir;
  std::string name = CreateDatabase(dir, 3);
  Holder first(name);
  Holder second(name);
  EXPECT_EQ(first.Id, 0);
  EXPECT_EQ(second.Id, 1);
  Opened db(name);
  EXPECT_EQ(db.Sessions.ConnectSession(), 2);
  EXPECT_EQ(NativeErrorOf([&] { db.Sessions.ConnectSession(); }), 10842);
  first.Kill();  // never disconnected: its lock dies with it
  EXPECT_EQ(db.Sessions.ConnectSession(), 0);
}

TZYRTableListRecord Record(const std::string& Name, int32_t Id) {
  TZYRTableListRecord r;
  r.SetName(Name);
  r.SetTableID(Id);
  r.SetMetadataPage(100 + Id);
  r.SetMostUpdatedPage(200 + Id);
  r.SetPFSMapPage(300 + Id);
  r.SetTableLocksPage(400 + Id);
  return r;
}

std::vector<std::string> Names(TZYRTableListFile& list) {
  std::vector<std::string> names;
  list.GetTableNames(names);
  return names;
}

TEST(TableList, AddFindRenameDelete) {
  ScratchDir dir;
  std::string name = CreateDatabase(dir, 2);
  Opened db(name);
  TZYRTableListFile& list = db.List;
  EXPECT_TRUE(Names(list).empty());
  EXPECT_EQ(list.GetNextTableID(), 1);
  EXPECT_EQ(list.AddTable(Record("Alpha", list.GetNextTableID())), 1);
  EXPECT_EQ(list.AddTable(Record("Beta", list.GetNextTableID())), 2);
  db.Store.ApplyChanges(SystemSessionID);

  TZYRInternalDBFile raw(&db.Store, PageTypeIDTableList);
  raw.OpenFile(db.Directory.GetFilePageNo(SystemFileTableList), false);
  raw.ReadFile(SystemSessionID);
  ASSERT_EQ(raw.GetSize(), 2 * 544);
  const uint8_t* second = raw.GetBuffer() + 544;
  EXPECT_EQ(second[0], 4);
  EXPECT_EQ(std::memcmp(second + 1, "Beta", 4), 0);
  EXPECT_EQ(LoadLE32s(second + 256), 2);
  EXPECT_EQ(LoadLE32s(second + 272), 402);
  EXPECT_TRUE(std::all_of(second + 276, second + 544, [](uint8_t b) { return b == 0; }));

  // Letter case does not make another name.
  EXPECT_EQ(NativeErrorOf([&] { list.AddTable(Record("ALPHA", 9)); }), 30394);
  EXPECT_TRUE(list.TableExists("beta"));
  TZYRTableListRecord found;
  EXPECT_FALSE(list.FindTable("Gamma", found));
  ASSERT_TRUE(list.FindTable("bEtA", found));
  EXPECT_EQ(found.GetTableID(), 2);

  // Deleting the first table: the second moves up; ids are never given twice.
  list.DeleteTable("alpha");
  EXPECT_EQ(Names(list), std::vector<std::string>{"Beta"});
  EXPECT_EQ(list.GetNextTableID(), 3);
  EXPECT_EQ(NativeErrorOf([&] { list.DeleteTable("Alpha"); }), 40003);

  // Renaming to a shorter name leaves the old tail behind the new length.
  list.AddTable(Record("Gamma", 3));
  list.RenameTable("beta", "Be");
  ASSERT_TRUE(list.FindTable("be", found));
  EXPECT_EQ(found.GetTableID(), 2);
  EXPECT_EQ(found.GetPFSMapPage(), 302);
  EXPECT_EQ(found.Bytes[0], 2);
  EXPECT_EQ(std::memcmp(&found.Bytes[1], "Beta", 4), 0);
  EXPECT_EQ(NativeErrorOf([&] { list.RenameTable("Be", "GAMMA"); }), 40004);
  EXPECT_EQ(NativeErrorOf([&] { list.RenameTable("Delta", "Epsilon"); }), 40003);
  list.RenameTable("gamma", "GAMMA");  // a change of case only is allowed
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Be", "GAMMA"}));

  // Deleting every table empties the file back to its first page.
  list.DeleteTable("Be");
  list.DeleteTable("Gamma");
  raw.ReadFile(SystemSessionID);
  EXPECT_EQ(raw.GetSize(), 0);
  EXPECT_EQ(raw.GetPageList().size(), 1u);
  EXPECT_EQ(list.GetNextTableID(), 1);
}

TEST(TableList, LongNamesAndDamagedFiles) {
  ScratchDir dir;
  Opened db(CreateDatabase(dir, 2));
  // 254 ASCII bytes then a two-byte letter: the letter does not fit whole.
  std::string longName(254, 'n');
  longName += "\xC3\xA9tail";
  TZYRTableListRecord r = Record(longName, 1);
  EXPECT_EQ(r.GetName(), std::string(254, 'n'));
  db.List.AddTable(r);
  EXPECT_TRUE(db.List.TableExists(std::string(254, 'N')));

  TZYRInternalDBFile raw(&db.Store, PageTypeIDTableList);
  raw.OpenFile(db.Directory.GetFilePageNo(SystemFileTableList), false);
  raw.ReadFile(SystemSessionID);
  std::vector<uint8_t> bytes(raw.GetBuffer(), raw.GetBuffer() + raw.GetSize());
  bytes.push_back(0);
  raw.SetBufferSize(int32_t(bytes.size()));
  std::memcpy(raw.GetBuffer(), bytes.data(), bytes.size());
  raw.WriteFile(SystemSessionID);
  EXPECT_EQ(NativeErrorOf([&] { db.List.Load(); }), 40002);
  EXPECT_EQ(NativeErrorOf([&] { db.List.AddTable(Record("Other", 2)); }), 40002);
  EXPECT_TRUE(db.List.GetRecords().empty());
}

}  // namespace
}  // namespace kv::engine
