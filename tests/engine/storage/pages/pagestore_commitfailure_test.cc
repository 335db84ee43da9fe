// A commit whose write, size change or sync fails (an I/O error, not a
// kill), at each of its events in turn: the file holds exactly the last
// committed state and no hot journal, the session goes on (a retry commits
// the same change, or a cancel and a new change commit), and once the store
// is closed no page is taken that nothing uses.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "platform/os/WriteHook.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr int32_t kPageSize = 512;
using testing::kSession;

// Pages in use (the three maps aside) and the stamp each holds.
using TModel = std::map<int32_t, int>;

void Stamp(TZYRPage* p, int value) {
  std::memset(p->GetData(), value, size_t(p->GetDataSize()));
  StoreLE32(p->GetData(), uint32_t(p->GetPageNo()));
  p->SetDirty(true);
}

void Restamp(TZYRPageManager& Store, TModel& Model, int32_t No, int Value) {
  TZYRPage* p = Store.GetPage(kSession, No);
  Stamp(p, Value);
  Store.ReleasePage(p);
  Model[No] = Value;
}

void AddPage(TZYRPageManager& Store, TModel& Model, int Value) {
  TZYRPage* p = Store.AddNewPage(kSession);
  Stamp(p, Value);
  Model[p->GetPageNo()] = Value;
  Store.ReleasePage(p);
}

// The stamp of a page as the file holds it, read past the store; -1 when
// its bytes are not one whole stamp.
int StampOnDisk(const std::string& File, int32_t No) {
  const int64_t pagesStart = dbformat::kHeaderSize + 2 + dbformat::kReservedLength;
  uint8_t page[kPageSize];
  const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ::pread(fd, page, kPageSize, pagesStart + int64_t(No) * kPageSize) == kPageSize;
  if (fd >= 0) ::close(fd);
  const uint8_t* data = page + dbformat::kPageHeaderSize;
  if (!read || LoadLE32(data) != uint32_t(No)) return -1;
  for (int i = 5; i < kPageSize - dbformat::kPageHeaderSize; ++i)
    if (data[i] != data[4]) return -1;
  return data[4];
}

bool JournalHoldsCommit(const std::string& File) {
  const std::string journal = TZYRRollbackJournal::JournalFileName(File);
  char magic[8] = {};
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool valid = ::pread(fd, magic, 8, 0) == 8 && std::memcmp(magic, "KVJRNL01", 8) == 0;
  ::close(fd);
  return valid;
}

int gEvents = 0;          // events seen since the hook was installed
int gFailAt = 0;          // the event that fails, 0 for none
bool gAfterCall = false;  // the failing change is made before the error is reported
os::InjectedFailure FailingHook(const os::WriteEvent&) {
  if (++gEvents == gFailAt) return {EIO, gAfterCall};
  return {};
}

// The change under test: pages 3..7 rewritten, page 8 removed, two pages added.
void Change(TZYRPageManager& Store, TModel& Model, int Value) {
  for (int32_t no = 3; no <= 7; ++no) Restamp(Store, Model, no, Value);
  Store.RemovePage(kSession, 8);
  Model.erase(8);
  AddPage(Store, Model, Value);
  AddPage(Store, Model, Value);
}

// Runs the change with event FailAt of its commit failing (0: none) and the
// session going on by Retry (the same commit again) or by a cancel and a
// new change; answers the events the commit made.
int RunCase(const std::string& Base, const std::string& File, bool Exclusive, int FailAt, bool AfterCall,
            bool Retry) {
  std::filesystem::copy_file(Base, File, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(TZYRRollbackJournal::JournalFileName(File));
  TModel committed;
  for (int32_t no = 3; no <= 8; ++no) committed[no] = 0;
  TZYRDiskPageManager store({3, 5});
  bool readOnly = false;
  store.OpenFile(File, readOnly, Exclusive, false);
  TModel changed = committed;
  Change(store, changed, 1);

  gEvents = 0;
  gFailAt = FailAt;
  gAfterCall = AfterCall;
  os::SetWriteFailureHook(FailingHook);
  const int32_t code = NativeErrorOf([&] { store.ApplyChanges(kSession); });
  os::SetWriteFailureHook(nullptr);
  const int events = gEvents;
  // A failed commit is reported and leaves the file as it was; one whose
  // failure came after its commit point (a page it removed could not be
  // freed yet) is done.
  if (code == 0) committed = changed;
  EXPECT_FALSE(JournalHoldsCommit(File));
  for (auto [no, stamp] : committed) EXPECT_EQ(StampOnDisk(File, no), stamp) << "page " << no << ", error " << code;

  if (Retry) {
    store.ApplyChanges(kSession);
  } else {
    store.CancelChanges(kSession);
    changed = committed;
    for (int32_t no = 3; no <= 7; ++no) Restamp(store, changed, no, 2);
    AddPage(store, changed, 2);
    store.ApplyChanges(kSession);
  }
  store.CloseFile();

  store.OpenFile(File, readOnly, true, false);
  for (auto [no, stamp] : changed) EXPECT_EQ(StampOnDisk(File, no), stamp) << "page " << no;
  const int32_t taken = store.GetPageCount() - store.GetFreeSpaceManager()->GetFreePageCount();
  const int32_t reachable = 3 + int32_t(changed.size());
  if (FailAt > 0 && code == 0) {
    // A failure after the commit point is one of freeing the removed
    // page, which may then stay taken.
    EXPECT_GE(taken, reachable);
    EXPECT_LE(taken, reachable + 1);
  } else {
    EXPECT_EQ(taken, reachable);
  }
  store.CloseFile();
  return events;
}

// A new file whose pages 3..8 hold stamp 0.
void MakeSixPages(const std::string& File) {
  TZYRDiskPageManager store({3, 5});
  store.CreateFile(File, kPageSize, 8);
  TModel model;
  for (int i = 0; i < 6; ++i) AddPage(store, model, 0);
  store.ApplyChanges(kSession);
  store.CloseFile();
}

TEST(PageStoreCommitFailure, FailureAtEveryEventLeavesTheLastCommitAndTheSessionGoesOn) {
  ScratchDir dir;
  const std::string base = dir.File("base.adb");
  MakeSixPages(base);
  const std::string file = dir.File("work.adb");
  for (bool exclusive : {true, false}) {
    const int total = RunCase(base, file, exclusive, 0, false, true);
    ASSERT_GT(total, 6);
    for (int k = 1; k <= total; ++k)
      for (bool afterCall : {false, true})
        for (bool retry : {true, false}) {
          SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", event " + std::to_string(k) + " of " +
                       std::to_string(total) + (afterCall ? " made, then failed" : " failed") +
                       (retry ? ", retried" : ", cancelled"));
          RunCase(base, file, exclusive, k, afterCall, retry);
          if (::testing::Test::HasFailure()) return;
        }
  }
}

// Makes the next write of one page of the database file fail once made.
int64_t gFailedPageAt = -1;
os::InjectedFailure FailingPageWriteHook(const os::WriteEvent& Event) {
  if (Event.Kind != os::WriteEventKind::Write || Event.Position != gFailedPageAt || Event.Count != size_t(kPageSize))
    return {};
  gFailedPageAt = -1;
  return {EIO, true};
}

// A commit journals the bytes the file holds for a page it rewrites: the ones
// its store's last commit wrote while no one else committed since, and the
// other store's once that one committed the page. Each failing commit writes
// its page, fails there and is rolled back from its journal.
TEST(PageStoreCommitFailure, RollbackPutsBackThePageOfTheLastCommitWhicheverStoreMadeIt) {
  ScratchDir dir;
  const std::string file = dir.File("two.adb");
  MakeSixPages(file);
  TZYRDiskPageManager first({3, 5}), second({3, 5});
  bool readOnly = false;
  first.OpenFile(file, readOnly, false, false);
  second.OpenFile(file, readOnly, false, false);
  const auto commit = [](TZYRPageManager& Store, int Value) {
    TModel model;
    Restamp(Store, model, 3, Value);
    Store.ApplyChanges(kSession);
  };
  const auto failingCommit = [&](TZYRPageManager& Store) {
    TModel model;
    Restamp(Store, model, 3, 9);
    gFailedPageAt = dbformat::kHeaderSize + 2 + dbformat::kReservedLength + 3 * int64_t(kPageSize);
    os::SetWriteFailureHook(FailingPageWriteHook);
    const int32_t code = NativeErrorOf([&] { Store.ApplyChanges(kSession); });
    os::SetWriteFailureHook(nullptr);
    EXPECT_NE(code, 0);
    Store.CancelChanges(kSession);
  };
  commit(first, 1);
  commit(second, 2);
  failingCommit(first);
  EXPECT_EQ(StampOnDisk(file, 3), 2);
  commit(first, 3);
  failingCommit(first);
  EXPECT_EQ(StampOnDisk(file, 3), 3);
  commit(first, 4);
  commit(first, 5);
  failingCommit(first);
  EXPECT_EQ(StampOnDisk(file, 3), 5);
  EXPECT_FALSE(JournalHoldsCommit(file));
  first.CloseFile();
  second.CloseFile();
}

}  // namespace
}  // namespace kv::engine
