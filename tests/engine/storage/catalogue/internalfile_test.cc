/*
 * Exercises files kept inside the database as chains of 512-byte pages, through two classes. One
 * holds the whole content in a buffer and goes through the store's cache under a session, so its
 * tests write, commit with ApplyChanges, open again and read. The other reads and writes ranges
 * straight on the pages and can lock single bytes or the whole file, with no commit in between. Db
 * supplies the store that the file objects point to. The damage tests spoil one field of a good
 * chain and check both the error code and the state the file object is left in.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRInternalLockedDBFile.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace dbformat;
using testing::NativeErrorOf;
using testing::ScratchDir;
using testing::TAddCipherDouble;

constexpr int32_t kPageSize = 512;
constexpr int32_t D = kPageSize - kPageHeaderSize;  // 472
constexpr uint16_t kType = PageTypeIDTableList;

std::vector<uint8_t> Pattern(int32_t Size, int Seed) {
  std::vector<uint8_t> v(static_cast<size_t>(Size));
  // The cast wraps at 256, so the pattern repeats every 256 bytes. A page carries 472 bytes, and
  // 472 mod 256 is 216, so neighbouring pages differ and a swap of two of them shows up in a
  // comparison.
  for (int32_t i = 0; i < Size; ++i) v[size_t(i)] = uint8_t(i * 7 + Seed);
  return v;
}

// A fresh database, in clear or enciphered by the test double.
struct Db {
  // Page 3 goes to a directory file, as in a real database, and the store
  // is reopened shared so that lock bytes behave as between processes.
  explicit Db(bool Encrypted) : Encrypted(Encrypted) {
    Open(true);
    TZYRInternalDBFile dir(Store.get(), PageTypeIDFileSystemDirectory);
    // Takes page 3, which is why the first file a test creates starts at page 4.
    dir.CreateFile(SystemSessionID, -2);
    Store->ApplyChanges(SystemSessionID);
    Reopen();
  }
  void Open(bool Create) {
    Store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{5, 2});
    // A cipher belongs to one store object, so every new store gets it again, before the file is
    // created or opened.
    if (Encrypted) Store->SetCipher(std::make_unique<TAddCipherDouble>(0x3C));
    if (Create) {
      Store->CreateFile(Name, kPageSize, 8);
    } else {
      bool readOnly = false;
      Store->OpenFile(Name, readOnly, false, false);
    }
  }
  // Replaces the store object. A file object keeps the pointer it was built with, so a test that
  // goes on after this call makes a new one.
  void Reopen() {
    Store->CloseFile();
    Store.reset();
    Open(false);
  }
  // Changes a committed page of the chain through the cache.
  void Patch(int32_t PageNo, const std::function<void(TZYRPage*)>& Change) {
    TZYRPage* p = Store->GetPage(SystemSessionID, PageNo);
    Change(p);
    p->SetDirty(true);
    Store->ReleasePage(p);
    Store->ApplyChanges(SystemSessionID);
  }
  bool Encrypted;
  // Declared ahead of Name, whose initialiser uses it, and ahead of Store. Members are destroyed
  // in reverse order, so the store goes before the directory its file lies in.
  ScratchDir Dir;
  std::string Name = Dir.File("internal.adb");
  std::unique_ptr<TZYRDiskPageManager> Store;
};

// Leaves the change uncommitted in the system session: the caller decides between ApplyChanges and
// CancelChanges.
void WriteContent(TZYRInternalDBFile& f, const std::vector<uint8_t>& content) {
  f.SetBufferSize(int32_t(content.size()));
  // An empty content has a null buffer, and memcpy must not be given null pointers even for zero
  // bytes.
  if (!content.empty()) std::memcpy(f.GetBuffer(), content.data(), content.size());
  f.WriteFile(SystemSessionID);
}

std::vector<uint8_t> ReadContent(TZYRInternalDBFile& f) {
  f.ReadFile(SystemSessionID);
  // For an empty file this is the range from null to null + 0, which gives an empty vector.
  return std::vector<uint8_t>(f.GetBuffer(), f.GetBuffer() + f.GetSize());
}

// The parameter is passed to Db: true runs the test on an enciphered database.
class InternalFile : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, InternalFile, ::testing::Bool());

// Sizes around the page boundaries, grown and shrunk without reads in
// between, read back in the same session, after commit, and after reopening.
TEST_P(InternalFile, CachedContentSurvivesGrowShrinkAndReopen) {
  Db db(GetParam());
  TZYRInternalDBFile f(db.Store.get(), kType);
  f.CreateFile(SystemSessionID, -4);
  const int32_t first = f.GetFirstPageNo();
  EXPECT_EQ(first, 4);
  EXPECT_TRUE(ReadContent(f).empty());
  EXPECT_EQ(f.GetBuffer(), nullptr);

  // Twelve bytes precede the content on the first page, so a size needs (Size + 12) / 472 pages,
  // rounded up. 460 fills one page exactly, 461 needs a second, and 3 * 472 = 1416 makes 1428
  // bytes and so four pages. Size 0 still keeps the first page.
  struct Step {
    int32_t Size;
    size_t Pages;
  } steps[] = {{D - 12, 1}, {D - 11, 2}, {3 * D, 4}, {5 * D + 100, 6}, {10, 1}, {0, 1}, {2 * D, 3}};
  int seed = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Size);
    // A new seed for each step, so bytes left over from the step before cannot pass for the new
    // content.
    auto content = Pattern(s.Size, ++seed);
    WriteContent(f, content);
    EXPECT_EQ(f.GetPageList().size(), s.Pages);
    db.Store->ApplyChanges(SystemSessionID);
    // With keep-loaded off, the read below has to fetch the content from the pages instead of
    // using the buffer just written.
    f.OpenFile(first, false);
    EXPECT_EQ(ReadContent(f), content);
    EXPECT_EQ(f.GetPageList().size(), s.Pages);
  }
  // No page lost or reused: the chain's pages are distinct and its owner
  // survives a reopen.
  db.Reopen();
  TZYRInternalDBFile again(db.Store.get(), kType);
  again.OpenFile(first, true);
  // The last step was 2 * D, and seed still has the value that step used.
  EXPECT_EQ(ReadContent(again), Pattern(2 * D, seed));
  auto pages = again.GetPageList();
  std::sort(pages.begin(), pages.end());
  // Sorting puts equal page numbers side by side, so finding no equal neighbours means no page is
  // in the chain twice.
  EXPECT_EQ(std::adjacent_find(pages.begin(), pages.end()), pages.end());
  uint8_t header[kPageHeaderSize];
  // Offsets count from the start of the page's data, so the header is reached with a negative one.
  db.Store->ReadPagePart(header, first, -kPageHeaderSize, kPageHeaderSize);
  if (!GetParam()) {
    EXPECT_EQ(LoadLE32s(header + kPageOffOwner), -4);
    EXPECT_EQ(LoadLE16(header + kPageOffType), kType);
  }
}

// A rolled-back session leaves the content as committed; keep-loaded reads
// once until the next open.
TEST(InternalFileCached, SessionsAndKeepLoaded) {
  Db db(false);
  TZYRInternalDBFile f(db.Store.get(), kType);
  f.CreateFile(SystemSessionID, -4);
  // 900 + 12 bytes take two pages while the 50 bytes below fit on one, so the rollback has to
  // bring back a page as well as the bytes.
  WriteContent(f, Pattern(900, 1));
  db.Store->ApplyChanges(SystemSessionID);

  WriteContent(f, Pattern(50, 2));
  db.Store->CancelChanges(SystemSessionID);
  // Opening again makes f load from the rolled-back pages, and true turns on keep-loaded for the
  // steps below.
  f.OpenFile(f.GetFirstPageNo(), true);
  EXPECT_EQ(ReadContent(f), Pattern(900, 1));

  TZYRInternalDBFile other(db.Store.get(), kType);
  other.OpenFile(f.GetFirstPageNo(), false);
  WriteContent(other, Pattern(20, 3));
  db.Store->ApplyChanges(SystemSessionID);
  EXPECT_EQ(ReadContent(f), Pattern(900, 1));  // kept loaded
  f.OpenFile(f.GetFirstPageNo(), true);
  EXPECT_EQ(ReadContent(f), Pattern(20, 3));
}

TEST(InternalFileCached, RefusesClosedAndLowFirstPages) {
  Db db(false);
  TZYRInternalDBFile f(db.Store.get(), kType);
  EXPECT_EQ(NativeErrorOf([&] { f.ReadFile(SystemSessionID); }), 30389);
  EXPECT_EQ(NativeErrorOf([&] { f.WriteFile(SystemSessionID); }), 30389);
  EXPECT_EQ(NativeErrorOf([&] { f.EmptyFile(SystemSessionID); }), 30389);
  // Page 2 is too low to start a file. The refused open must leave the object closed, so the read
  // after it fails like the first one.
  EXPECT_EQ(NativeErrorOf([&] { f.OpenFile(2, false); }), 10698);
  EXPECT_EQ(NativeErrorOf([&] { f.ReadFile(SystemSessionID); }), 30389);
}

// Damaged chains give clear errors and leave nothing half loaded.
TEST(InternalFileCached, DamagedChains) {
  struct Case {
    const char* Name;
    // Called with the first page and the page at index 2 of the four-page chain. Header fields are
    // reached through GetBuffer, while GetData starts after the header, with the signature first
    // and the size at offset 4.
    std::function<void(TZYRPage* First, TZYRPage* Second)> Damage;
    // Must name the page that Damage changes, because that is the page marked dirty before the
    // commit. Ending the chain at index 2 leaves 3 * 472 - 12 = 1404 bytes for a content of 1416.
    bool OnSecond;
    int32_t Code;
  } cases[] = {
      {"link beyond the file", [](TZYRPage* p, TZYRPage*) { StoreLE32(p->GetBuffer() + kPageOffNextPage, 1 << 30); }, false, 10646},
      {"link into the maps", [](TZYRPage* p, TZYRPage*) { StoreLE32(p->GetBuffer() + kPageOffNextPage, 1); }, false, 10646},
      {"loop back to the first page", [](TZYRPage*, TZYRPage* q) { StoreLE32(q->GetBuffer() + kPageOffNextPage, 4); }, true, 10646},
      {"chain ends before the content", [](TZYRPage*, TZYRPage* q) { StoreLE32(q->GetBuffer() + kPageOffNextPage, -1); }, true, 10663},
      {"size beyond the database", [](TZYRPage* p, TZYRPage*) { StoreLE32(p->GetData() + 4, 0x7FFFFFF0); }, false, 10646},
      {"size shorter than the chain", [](TZYRPage* p, TZYRPage*) { StoreLE32(p->GetData() + 4, 100); }, false, 10646},
      {"negative size", [](TZYRPage* p, TZYRPage*) { StoreLE32(p->GetData() + 4, -7); }, false, 10663},
      {"no signature", [](TZYRPage* p, TZYRPage*) { p->GetData()[0] = 'X'; }, false, 10646},
      {"page of another type", [](TZYRPage*, TZYRPage* q) { StoreLE16(q->GetBuffer() + kPageOffType, 12); }, true, 10646},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Db db(false);
    TZYRInternalDBFile f(db.Store.get(), kType);
    f.CreateFile(SystemSessionID, -4);
    WriteContent(f, Pattern(3 * D, 5));  // four pages
    db.Store->ApplyChanges(SystemSessionID);
    const int32_t first = f.GetFirstPageNo();
    TZYRPage* q = db.Store->GetPage(SystemSessionID, f.GetPageList()[2]);
    TZYRPage* p = db.Store->GetPage(SystemSessionID, first);
    c.Damage(p, q);
    (c.OnSecond ? q : p)->SetDirty(true);
    db.Store->ReleasePage(p);
    db.Store->ReleasePage(q);
    db.Store->ApplyChanges(SystemSessionID);
    // Opening does not look at the chain, so it succeeds here and the damage comes out in
    // ReadFile. The locked file below differs: its open already refuses.
    f.OpenFile(first, false);
    EXPECT_EQ(NativeErrorOf([&] { f.ReadFile(SystemSessionID); }), c.Code);
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.GetBuffer(), nullptr);
    // Leaves the cases with a bad link or page type, which a walk along the chain meets. The cases
    // are picked by name, so renaming one or adding a 10646 case changes which of them run the
    // checks below.
    if (c.Code == 10646 && std::string(c.Name) != "size beyond the database" &&
        std::string(c.Name) != "size shorter than the chain" && std::string(c.Name) != "no signature") {
      // Walking the chain to empty or delete it refuses the same damage.
      EXPECT_EQ(NativeErrorOf([&] { f.EmptyFile(SystemSessionID); }), 10646);
      EXPECT_EQ(NativeErrorOf([&] { f.DeleteFile(SystemSessionID, first); }), 10646);
    }
  }
}

// Locked files: ranges at the page boundaries read back with the start and
// length they were written with, in clear and enciphered.
TEST_P(InternalFile, LockedRangesRoundTrip) {
  Db db(GetParam());
  // The sizes sit on both sides of a page boundary: 932 + 12 = 944 bytes fill two pages exactly,
  // and 933 needs a third.
  struct Case {
    int64_t Size;
    size_t Pages;
  } cases[] = {{1, 1}, {D - 12, 1}, {2 * D - 12, 2}, {2 * D - 11, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    TZYRInternalLockedDBFile f(db.Store.get(), PageTypeIDTableLocks);
    EXPECT_EQ(f.CreateFile(c.Size, 7), c.Size);
    EXPECT_EQ(f.GetPageList().size(), c.Pages);
    // First byte, last byte, everything, and the back half. For size 933 the last byte has
    // position 932, and 932 + 12 = 944 puts it at offset 0 of the third page. For size 1 all four
    // ranges are the same byte.
    struct Range {
      int64_t Position, Count;
    } ranges[] = {{0, 1}, {c.Size - 1, 1}, {0, c.Size}, {c.Size / 2, c.Size - c.Size / 2}};
    for (const Range& r : ranges) {
      auto data = Pattern(int32_t(r.Count), int(r.Position));
      f.DirectWriteBuffer(data.data(), r.Count, r.Position);
      // A second handle finds the bytes without a commit, since direct writes do not wait for
      // ApplyChanges.
      TZYRInternalLockedDBFile g(db.Store.get(), PageTypeIDTableLocks);
      g.OpenFile(f.GetFirstPageNo());
      EXPECT_EQ(g.GetSize(), c.Size);
      EXPECT_EQ(g.GetPageList(), f.GetPageList());
      std::vector<uint8_t> back(size_t(r.Count));
      g.DirectReadBuffer(back.data(), r.Count, r.Position);
      EXPECT_EQ(back, data);
    }
    uint8_t one = 0;
    // The code depends on whether the chain still has room behind the content. Size 1 leaves 460 -
    // 1 bytes free on its page, so the position exists but lies past the size: 10649. Size 460
    // fills the page, so the position is outside the chain: 10647. The write below splits the same
    // way.
    EXPECT_EQ(NativeErrorOf([&] { f.DirectReadBuffer(&one, 1, c.Size); }), c.Pages * D - 12 > uint64_t(c.Size) ? 10649 : 10647);
    EXPECT_EQ(NativeErrorOf([&] { f.DirectWriteBuffer(&one, 2, c.Size - 1); }), c.Pages * D - 12 > uint64_t(c.Size) ? 10653 : 10652);
    EXPECT_EQ(NativeErrorOf([&] { f.DirectReadBuffer(&one, 1, -1); }), 10647);
    EXPECT_EQ(NativeErrorOf([&] { f.LockByte(c.Size); }), 10655);
    EXPECT_EQ(NativeErrorOf([&] { f.IsRegionLocked(0, 0); }), 10729);
  }
}

TEST(InternalFileLocked, LockBytesAndClosedFile) {
  Db db(false);
  TZYRInternalLockedDBFile f(db.Store.get(), PageTypeIDActiveSessionList);
  EXPECT_EQ(NativeErrorOf([&] { f.LockByte(0); }), 10642);
  EXPECT_EQ(NativeErrorOf([&] { f.OpenFile(3); }), 10697);
  f.CreateFile(2 * D, -3);
  EXPECT_TRUE(f.LockFile());
  EXPECT_FALSE(f.LockFile());  // the same handle holding it counts as held
  EXPECT_TRUE(f.UnlockFile());
  // A byte on the second page: its lock lands on that page's file byte.
  const int64_t pos = D;  // content position D lies at offset 12 of page 1
  EXPECT_TRUE(f.LockByte(pos));
  // Page bytes are counted from the header on, so the lock is at 40 + 12 = 52 of that page.
  EXPECT_TRUE(db.Store->IsPageByteLocked(f.GetPageList()[1], kPageHeaderSize + 12));
  EXPECT_TRUE(f.IsByteLocked(pos));
  // Covers positions 452 to 491, which begin on the first page and run onto the second, where the
  // locked byte is.
  EXPECT_TRUE(f.IsRegionLocked(pos - 20, 40));
  EXPECT_FALSE(f.IsRegionLocked(0, 20));
  EXPECT_TRUE(f.UnlockByte(pos));
  EXPECT_FALSE(f.IsRegionLocked(0, 2 * D));
}

// Opening waits while another process holds the file mutex, and opens
// normally once it is released.
TEST(InternalFileLocked, OpenWaitsForAnotherProcessesMutex) {
  Db db(false);
  TZYRInternalLockedDBFile f(db.Store.get(), PageTypeIDTableLocks);
  f.CreateFile(100, 1);
  // The child reports through ready and then blocks on release. It closes its own copy of the
  // write end of release, so the parent's close is what ends that read.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = kv::test::StartChild([&] {
    ::close(ready[0]);
    ::close(release[1]);
    // Stays 0 if anything below throws, so the parent still gets an answer and fails its check
    // instead of waiting.
    char ok = 0;
    try {
      (void)db.Store.release();  // the parent's store: left untouched, not closed
      // The child opens a store of its own, kept in db and not in the try block, so it stays open
      // while the child waits.
      db.Open(false);
      TZYRInternalLockedDBFile held(db.Store.get(), PageTypeIDTableLocks);
      held.OpenFile(f.GetFirstPageNo());
      ok = held.LockFile() ? 1 : 0;
    } catch (...) {
    }
    (void)!::write(ready[1], &ok, 1);
    (void)!::read(release[0], &ok, 1);  // held until the parent lets go
    return 0;  // the mutex goes with the process
  });
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 1);
  // Five tries two milliseconds apart are not enough; the database's wait is.
  TZYRInternalLockedDBFile g(db.Store.get(), PageTypeIDTableLocks);
  EXPECT_EQ(NativeErrorOf([&] { g.OpenFile(f.GetFirstPageNo()); }), 10661);
  ::close(release[1]);  // the child ends while the open below waits
  // Up to 400 tries five milliseconds apart, about two seconds, for the child to end and its mutex
  // to go.
  TZYRDiskPageManager patient(TZYRLockParams{400, 5});
  bool readOnly = false;
  patient.OpenFile(db.Name, readOnly, false, false);
  TZYRInternalLockedDBFile h(&patient, PageTypeIDTableLocks);
  h.OpenFile(f.GetFirstPageNo());
  EXPECT_EQ(h.GetSize(), 100);
  ::waitpid(child, nullptr, 0);
}

TEST(InternalFileLocked, DamagedChains) {
  struct Case {
    const char* Name;
    int Page;  // index in the chain
    // Counted from the page's data, so the header fields in the table below have negative offsets.
    int Offset;
    std::vector<uint8_t> Bytes;
    int32_t Code;
  };
  auto le32 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    StoreLE32(b.data(), v);
    return b;
  };
  Case cases[] = {
      {"page type", 1, -kPageHeaderSize + kPageOffType, {12, 0}, 10643},
      {"signature", 0, 0, {'Z', 'Y', 'S', 'X'}, 10644},
      {"size 0", 0, 4, le32(0), 10645},
      {"size needs more pages", 0, 4, le32(5 * D), 10646},
      {"size needs fewer pages", 0, 4, le32(10), 10646},
      {"size beyond the database", 0, 4, le32(0x7FFFFFF0), 10646},
      {"loop", 2, -kPageHeaderSize + kPageOffNextPage, le32(0), 10646},
      {"link into the maps", 1, -kPageHeaderSize + kPageOffNextPage, le32(2), 10646},
      {"link beyond the file", 1, -kPageHeaderSize + kPageOffNextPage, le32(1 << 30), 10646},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Db db(false);
    TZYRInternalLockedDBFile f(db.Store.get(), PageTypeIDTableLocks);
    // 1404 + 12 bytes fill three pages exactly. The damaged size 5 * D would need six pages and
    // size 10 just one, and both disagree with the chain.
    f.CreateFile(3 * D - 12, 1);
    std::vector<uint8_t> bytes = c.Bytes;
    // The first page's number is not known when the table is built, so its 0 is replaced here.
    if (std::string(c.Name) == "loop") bytes = le32(f.GetFirstPageNo());
    db.Store->WritePagePart(bytes.data(), f.GetPageList()[size_t(c.Page)], c.Offset, int32_t(bytes.size()));
    TZYRInternalLockedDBFile g(db.Store.get(), PageTypeIDTableLocks);
    EXPECT_EQ(NativeErrorOf([&] { g.OpenFile(f.GetFirstPageNo()); }), c.Code);
    // A refused open leaves no first page behind, so the object counts as closed.
    EXPECT_EQ(g.GetFirstPageNo(), -1);
  }
}

}  // namespace
}  // namespace kv::engine
