// Outside review of the bounded memory of long transactions: the parking
// file of changed committed pages, the session's set of its own new pages,
// and what happens when the parking file cannot be made or grow.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/StorageTestSupport.h"

#if KV_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kv::engine {
namespace parking_outside_test {
namespace {

using testing::ScratchDir;

constexpr int32_t kParkPageSize = 1024;
constexpr int32_t kWriter = 1;
constexpr int32_t kOther = 2;

// Heap bytes in use now (the sanitizer's count under it, the C library's otherwise).
size_t HeapInUse() {
#if KV_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

TZYRCryptoInfo ParkingAes() {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = craRijndael_128;
  info.CryptoMode = acmCBC;
  info.Password = "parking";
  return info;
}

// Every byte of the data area from the page number and a version, with a
// marker at the front that a scan of the parking file looks for.
constexpr char kMarker[] = "PLAINTEXT-PARKED-PAGE";
void Fill(TZYRPage* P, uint32_t Version) {
  uint8_t* d = P->GetData();
  for (int i = 0; i < P->GetDataSize(); ++i) d[i] = uint8_t(uint32_t(P->GetPageNo()) * 31 + Version * 7 + uint32_t(i));
  std::memcpy(d + 8, kMarker, sizeof kMarker - 1);
  std::memcpy(d, &Version, 4);
  P->SetDirty(true);
}

// The version a page holds whole, or -1.
int64_t VersionIn(TZYRPageManager& Store, int32_t Session, int32_t No) {
  TZYRPage* p = Store.GetPage(Session, No);
  uint32_t version = 0;
  std::memcpy(&version, p->GetData(), 4);
  bool whole = std::memcmp(p->GetData() + 8, kMarker, sizeof kMarker - 1) == 0;
  for (int i = 8 + int(sizeof kMarker) - 1; i < p->GetDataSize() && whole; ++i)
    whole = p->GetData()[i] == uint8_t(uint32_t(No) * 31 + version * 7 + uint32_t(i));
  Store.ReleasePage(p);
  return whole ? int64_t(version) : -1;
}

void Change(TZYRPageManager& Store, int32_t Session, int32_t No, uint32_t Version) {
  TZYRPage* p = Store.GetPage(Session, No);
  Fill(p, Version);
  Store.ReleasePage(p);
}

std::unique_ptr<TZYRDiskPageManager> OpenParking(const std::string& File, bool Encrypted, bool Exclusive) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
  if (Encrypted) store->SetCryptoInfo(ParkingAes());
  bool readOnly = false;
  store->OpenFile(File, readOnly, Exclusive, false);
  return store;
}

// A database of Count committed pages at version 1; answers their numbers.
std::vector<int32_t> MakeParkingDatabase(const std::string& File, bool Encrypted, int Count) {
  TZYRDiskPageManager store({10, 10});
  if (Encrypted) store.SetCryptoInfo(ParkingAes());
  store.CreateFile(File, kParkPageSize, 8);
  std::vector<int32_t> pages;
  for (int i = 0; i < Count; ++i) {
    TZYRPage* p = store.AddNewPage(kWriter);
    Fill(p, 1);
    pages.push_back(p->GetPageNo());
    store.ReleasePage(p);
  }
  store.ApplyChanges(kWriter);
  store.CloseFile();
  return pages;
}

// Descriptors of files with no name left (the parking file among them).
std::set<int> NamelessFiles() {
  std::set<int> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(e.path(), error).string();
    if (!error && target.ends_with(" (deleted)")) fds.insert(std::stoi(e.path().filename().string()));
  }
  return fds;
}

// How often the marker stands in the file behind Fd.
int MarkersIn(int Fd) {
  std::string bytes;
  char buffer[1 << 16];
  ssize_t n;
  for (off_t at = 0; (n = ::pread(Fd, buffer, sizeof buffer, at)) > 0; at += n) bytes.append(buffer, size_t(n));
  int found = 0;
  for (size_t at = bytes.find(kMarker); at != std::string::npos; at = bytes.find(kMarker, at + 1)) ++found;
  return found;
}

// The set of a session's own new pages answers like a set for every number,
// and numbers far apart (a sparse file near the largest page number) cost
// no more memory than numbers close together.
TEST(ParkingOutside, OwnPageSetStaysSmallForHugeSparseNumbers) {
  const int32_t numbers[] = {0,        1,        63,           64,          65,           4095,    (1 << 24) - 1,
                             1 << 24,  (1 << 24) + 64, 1 << 30,  INT32_MAX - 64, INT32_MAX - 1, INT32_MAX, -1,
                             -64,      INT32_MIN};
  TZYRPageNumberSet set;
  std::set<int32_t> model;
  const size_t before = HeapInUse();
  for (int round = 0; round < 3; ++round) {
    for (const int32_t no : numbers) {
      if ((int64_t(no) + round) % 3 == 0) {
        set.Erase(no);
        model.erase(no);
      } else {
        set.Insert(no);
        model.insert(no);
      }
      for (const int32_t probe : numbers) EXPECT_EQ(set.Contains(probe), model.count(probe) == 1) << probe;
    }
  }
  const size_t grown = HeapInUse() - before;
  EXPECT_LT(grown, size_t(4) << 20) << "bytes taken by " << model.size() << " page numbers";
  set.Clear();
  for (const int32_t probe : numbers) EXPECT_FALSE(set.Contains(probe)) << probe;
}

// Bytes of parked pages of an encrypted database never reach the parking
// file in clear; the same work on a clear database shows that the scan
// finds the parking file and the pages in it.
TEST(ParkingOutside, ParkedPagesOfAnEncryptedDatabaseAreEnciphered) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "AES" : "clear");
    ScratchDir dir;
    const std::string file = dir.File("parked.adb");
    const std::vector<int32_t> pages = MakeParkingDatabase(file, encrypted, 60);
    auto store = OpenParking(file, encrypted, false);
    store->SetDirtyMemoryLimit(4 * kParkPageSize);
    const std::set<int> before = NamelessFiles();
    // Parked, taken back, changed and parked again, twice over.
    for (uint32_t version = 2; version <= 4; ++version)
      for (const int32_t no : pages) Change(*store, kWriter, no, version);
    EXPECT_GT(store->GetParkedPageCount(kWriter), 40u);
    int markers = 0, files = 0;
    for (const int fd : NamelessFiles())
      if (!before.count(fd)) {
        ++files;
        markers += MarkersIn(fd);
      }
    EXPECT_EQ(files, 1);
    if (encrypted)
      EXPECT_EQ(markers, 0);
    else
      EXPECT_GT(markers, 40);
    for (const int32_t no : pages) EXPECT_EQ(VersionIn(*store, kOther, no), 1) << no;
    store->ApplyChanges(kWriter);
    for (const int32_t no : pages) EXPECT_EQ(VersionIn(*store, kOther, no), 4) << no;
  }
}

// Pages far out in a sparse file (past the page lists' direct table, up to
// the last page number there is) are changed by one session beyond its
// memory, parked, read by another session as committed, and committed: the
// file reopened holds them, and a cancel of the same work leaves them as
// they were.
TEST(ParkingOutside, FarPagesOfASparseFileParkAndCommit) {
  const int32_t far[] = {(1 << 24) - 1, 1 << 24, (1 << 24) + 1, (1 << 24) + 256, 1 << 30, INT32_MAX - 3, INT32_MAX - 2};
  ScratchDir dir;
  const std::string file = dir.File("sparse.adb");
  MakeParkingDatabase(file, false, 2);
  {
    auto store = OpenParking(file, false, true);
    store->SetLastPageNo(INT32_MAX - 2);  // grows the file sparsely
    store->CloseFile();
  }
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "cancelled");
    auto store = OpenParking(file, false, false);
    store->SetDirtyMemoryLimit(2 * kParkPageSize);
    for (const int32_t no : far) Change(*store, kWriter, no, 7);
    EXPECT_GE(store->GetParkedPageCount(kWriter), std::size(far) - 2);
    for (const int32_t no : far) EXPECT_EQ(VersionIn(*store, kWriter, no), 7) << no;
    for (const int32_t no : far) EXPECT_EQ(VersionIn(*store, kOther, no), -1) << no;  // zeros: never written
    if (commit)
      store->ApplyChanges(kWriter);
    else
      store->CancelChanges(kWriter);
    store->CloseFile();
    auto again = OpenParking(file, false, true);
    for (const int32_t no : far) EXPECT_EQ(VersionIn(*again, kOther, no), commit ? 7 : -1) << no;
  }
}

// A cancelled transaction that took many new pages (on a shared file a run
// at a time after the first 64) and wrote them early gives every page back
// and cuts the file to its old end, whether or not it also parked pages;
// the next transaction's pages come from below that end.
TEST(ParkingOutside, ACancelledLargeTransactionGivesBackEveryPage) {
  for (const bool exclusive : {false, true}) {
    for (const int newPages : {63, 64, 65, 200}) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", " + std::to_string(newPages) + " new pages");
      ScratchDir dir;
      const std::string file = dir.File("cancelled.adb");
      const std::vector<int32_t> pages = MakeParkingDatabase(file, false, 30);
      auto store = OpenParking(file, false, exclusive);
      store->SetDirtyMemoryLimit(4 * kParkPageSize);
      const int32_t count = store->GetPageCount();
      const int64_t free = store->GetFreeSpaceManager()->GetFreePageCount();
      const auto size = std::filesystem::file_size(file);
      for (int i = 0; i < newPages; ++i) {
        TZYRPage* p = store->AddNewPage(kWriter);
        Fill(p, 5);
        store->ReleasePage(p);
        if (i % 3 == 0) Change(*store, kWriter, pages[size_t(i) % pages.size()], 5);
      }
      store->CancelChanges(kWriter);
      EXPECT_EQ(store->GetPageCount(), count);
      EXPECT_EQ(store->GetFreeSpaceManager()->GetFreePageCount(), free);
      store->Flush();
      EXPECT_EQ(std::filesystem::file_size(file), size);
      for (const int32_t no : pages) EXPECT_EQ(VersionIn(*store, kOther, no), 1) << no;
      TZYRPage* next = store->AddNewPage(kWriter);
      EXPECT_EQ(next->GetPageNo(), count);  // the first page the cancelled work took
      store->ReleasePage(next);
      store->CancelChanges(kWriter);
    }
  }
}

// A parking file that lost its bytes (cut behind the store's back): taking
// a parked page back and the commit report it, the database keeps its last
// commit, the transaction can still be cancelled, and the next one parks
// and commits.
TEST(ParkingOutside, ALostParkingFileFailsTheCommitAndTheCancelGoesOn) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ScratchDir dir;
    const std::string file = dir.File("lost.adb");
    const std::vector<int32_t> pages = MakeParkingDatabase(file, false, 40);
    auto store = OpenParking(file, false, exclusive);
    store->SetDirtyMemoryLimit(4 * kParkPageSize);
    const std::set<int> before = NamelessFiles();
    for (const int32_t no : pages) Change(*store, kWriter, no, 2);
    ASSERT_GT(store->GetParkedPageCount(kWriter), 30u);
    int parking = -1;
    for (const int fd : NamelessFiles())
      if (!before.count(fd)) parking = fd;
    ASSERT_GE(parking, 0);
    ASSERT_EQ(::ftruncate(parking, 0), 0);
    EXPECT_EQ(testing::NativeErrorOf([&] { VersionIn(*store, kWriter, pages[0]); }), 10396);
    EXPECT_EQ(testing::NativeErrorOf([&] { store->ApplyChanges(kWriter); }), 10396);
    for (const int32_t no : pages) EXPECT_EQ(VersionIn(*store, kOther, no), 1) << no;
    store->CancelChanges(kWriter);
    for (const int32_t no : pages) EXPECT_EQ(VersionIn(*store, kWriter, no), 1) << no;
    for (const int32_t no : pages) Change(*store, kWriter, no, 3);
    store->ApplyChanges(kWriter);
    store->CloseFile();
    auto again = OpenParking(file, false, true);
    for (const int32_t no : pages) EXPECT_EQ(VersionIn(*again, kOther, no), 3) << no;
  }
}

// In a child of its own mount namespace: covers the engine's temporary
// folder with a file system that refuses files (read-only) or holds only
// Bytes; Uncover takes it away again. Files opened before stay usable.
bool CoverTemporaryFolder(bool ReadOnly, size_t Bytes) {
  std::string folder = EngineTempPath();
  if (folder.size() > 1) folder.pop_back();
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(Bytes);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", ReadOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}
void UncoverTemporaryFolder() {
  std::string folder = EngineTempPath();
  if (folder.size() > 1) folder.pop_back();
  ::umount2(folder.c_str(), MNT_DETACH);
}

// A long transaction whose parking file cannot be made (a temporary folder
// that refuses files) or stops growing (the folder full): its changed
// committed pages stay in memory, its own new pages still leave it, nothing
// is lost or shown to others, and it commits or cancels as usual.
TEST(ParkingOutside, ATransactionGoesOnWhenThePagesCannotPark) {
  enum TFault { NoFile, FileFull };
  for (const TFault fault : {NoFile, FileFull}) {
    for (const bool commit : {true, false}) {
      for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(std::string(fault == NoFile ? "no parking file" : "parking file full") +
                     (commit ? ", committed" : ", cancelled") + (exclusive ? ", exclusive" : ", shared"));
        ScratchDir dir;
        const std::string file = dir.File("noparking.adb");
        const std::vector<int32_t> pages = MakeParkingDatabase(file, false, 40);
        const int rc = testing::InChild([&] {
          auto store = OpenParking(file, false, exclusive);
          auto other = exclusive ? nullptr : OpenParking(file, false, false);
          store->SetDirtyMemoryLimit(8 * kParkPageSize);
          const int32_t countBefore = store->GetPageCount();
          (void)EngineTempPath();  // read before the folder is covered
          // Room for eight parked pages in a full folder.
          if (!CoverTemporaryFolder(fault == NoFile, size_t(8) * kParkPageSize)) return 3;
          std::map<int32_t, uint32_t> added;
          for (const int32_t no : pages) Change(*store, kWriter, no, 2);
          for (int i = 0; i < 60; ++i) {
            TZYRPage* p = store->AddNewPage(kWriter);
            Fill(p, 3);
            added[p->GetPageNo()] = 3;
            store->ReleasePage(p);
          }
          // What cannot park stays in memory; the session's own new pages do not.
          EXPECT_LE(store->GetDirtyPageCount(kWriter), pages.size() + 8);
          for (const int32_t no : pages) Change(*store, kWriter, no, 4);
          for (const int32_t no : pages) EXPECT_EQ(VersionIn(*store, kWriter, no), 4) << no;
          for (const auto& [no, version] : added) EXPECT_EQ(VersionIn(*store, kWriter, no), version) << no;
          if (other)
            for (const int32_t no : pages) EXPECT_EQ(VersionIn(*other, kOther, no), 1) << no;
          UncoverTemporaryFolder();  // the journal's folder may lie below it
          if (commit)
            store->ApplyChanges(kWriter);
          else
            store->CancelChanges(kWriter);
          store->CloseFile();
          other.reset();
          auto again = OpenParking(file, false, true);
          for (const int32_t no : pages) EXPECT_EQ(VersionIn(*again, kOther, no), commit ? 4 : 1) << no;
          if (commit)
            for (const auto& [no, version] : added) EXPECT_EQ(VersionIn(*again, kOther, no), version) << no;
          else
            EXPECT_EQ(again->GetPageCount(), countBefore);
          return ::testing::Test::HasFailure() ? 2 : 0;
        });
        if (rc == 3) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(rc, 0);
      }
    }
  }
}

}  // namespace
}  // namespace parking_outside_test
}  // namespace kv::engine
