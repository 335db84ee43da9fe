#include "engine/storage/pages/ZYRPageManager.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "platform/os/FileHandle.h"
#include "platform/os/WriteHook.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;
using testing::TAddCipherDouble;

constexpr int32_t kCachePageSize = 512;

// A database with Count committed pages (3 .. 3 + Count - 1), page i holding "p<i>".
std::string MakeDatabase(const ScratchDir& dir, int Count, std::unique_ptr<TZYRPageCipher> cipher = nullptr) {
  std::string name = dir.File("cache.adb");
  TZYRDiskPageManager store({10, 10});
  store.SetCipher(std::move(cipher));
  store.CreateFile(name, kCachePageSize, 8);
  for (int i = 0; i < Count; ++i) {
    TZYRPage* p = store.AddNewPage(-2);
    std::string text = "p" + std::to_string(p->GetPageNo());
    std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
    store.ReleasePage(p);
  }
  store.ApplyChanges(-2);
  store.CloseFile();
  return name;
}

std::unique_ptr<TZYRDiskPageManager> Open(const std::string& name, bool exclusive,
                                          std::unique_ptr<TZYRPageCipher> cipher = nullptr) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 5});
  store->SetCipher(std::move(cipher));
  bool readOnly = false;
  store->OpenFile(name, readOnly, exclusive, false);
  return store;
}

std::string Text(TZYRPage* p) { return reinterpret_cast<const char*>(p->GetData()); }

std::string Read(TZYRPageManager& store, int32_t session, int32_t no) {
  TZYRPage* p = store.GetPage(session, no);
  std::string text = Text(p);
  store.ReleasePage(p);
  return text;
}

void Change(TZYRPageManager& store, int32_t session, int32_t no, const std::string& text) {
  TZYRPage* p = store.GetPage(session, no);
  std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
  p->SetDirty(true);
  store.ReleasePage(p);
}

TEST(PageCacheTest, SessionsSeeTheirOwnChangesUntilCommit) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ScratchDir dir;
    auto store = Open(MakeDatabase(dir, 5), exclusive);
    EXPECT_EQ(Read(*store, 1, 7), "p7");
    Change(*store, 1, 7, "A's change");
    EXPECT_EQ(Read(*store, 2, 7), "p7");  // B reads the committed bytes
    EXPECT_EQ(Read(*store, 1, 7), "A's change");
    store->ApplyChanges(1);
    // After the commit no older copy is served, exclusive or not.
    EXPECT_EQ(Read(*store, 2, 7), "A's change");
    EXPECT_EQ(Read(*store, 1, 7), "A's change");
    store.reset();
    auto reopened = Open(dir.File("cache.adb"), false);
    EXPECT_EQ(Read(*reopened, 3, 7), "A's change");
  }
}

TEST(PageCacheTest, MisuseIsRefused) {
  ScratchDir dir;
  auto store = Open(MakeDatabase(dir, 3), true);
  TZYRPage* p = store->GetPage(1, 3);
  EXPECT_EQ(NativeErrorOf([&] { store->GetPage(2, 3); }), 20090);  // in use by session 1
  TZYRPage* again = store->GetPage(1, 3);                        // the same session may
  EXPECT_EQ(again, p);
  store->ReleasePage(p);
  store->ReleasePage(p);
  EXPECT_EQ(NativeErrorOf([&] { store->ReleasePage(p); }), 10665);

  // Commit and rollback check every page before touching any.
  TZYRPage* n = store->AddNewPage(4);
  int32_t counter = store->GetStateCounter();
  EXPECT_EQ(NativeErrorOf([&] { store->ApplyChanges(4); }), 10823);
  EXPECT_EQ(NativeErrorOf([&] { store->CancelChanges(4); }), 10821);
  EXPECT_EQ(store->GetStateCounter(), counter);
  EXPECT_EQ(NativeErrorOf([&] { store->CheckNoPendingChanges(); }), 20097);
  try {
    store->CheckNoPendingChanges();
  } catch (const EZYRException& e) {
    EXPECT_NE(std::string(e.what()).find("page manager classname = TZYRDiskPageManager"), std::string::npos);
  }
  n->SetDirty(false);
  store->ReleasePage(n);  // released clean: it stays in the session's list
  EXPECT_EQ(NativeErrorOf([&] { store->ApplyChanges(4); }), 10822);
  n = store->GetPage(4, n->GetPageNo());
  n->SetDirty(true);
  store->ReleasePage(n);
  store->ApplyChanges(4);
  store->CheckNoPendingChanges();

  TZYRPage page(store.get());
  EXPECT_EQ(NativeErrorOf([&] { page.ExpandBuffer(kCachePageSize); }), 20038);
  page.AllocBuffer();
  EXPECT_EQ(NativeErrorOf([&] { page.ExpandBuffer(kCachePageSize - 1); }), 20039);
  std::memcpy(page.GetData(), "keep", 5);
  page.ExpandBuffer(2 * kCachePageSize);
  EXPECT_EQ(page.GetBufferSize(), 2 * kCachePageSize);
  EXPECT_STREQ(reinterpret_cast<char*>(page.GetData()), "keep");
}

TEST(PageCacheTest, OnlyASessionWithChangesCommits) {
  // Raising the state counter for nothing would make every other process
  // read its cached pages again.
  struct Case {
    const char* what;
    void (*session)(TZYRPageManager&);
    int raised;
  };
  const Case cases[] = {
      {"read only", [](TZYRPageManager& s) { Read(s, 1, 3); Read(s, 1, 4); }, 0},
      {"changed", [](TZYRPageManager& s) { Change(s, 1, 3, "x"); }, 1},
      {"removed only", [](TZYRPageManager& s) { s.RemovePage(1, 4); }, 1},
  };
  for (const Case& c : cases) {
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (exclusive ? ", exclusive" : ", shared"));
      ScratchDir dir;
      auto store = Open(MakeDatabase(dir, 3), exclusive);
      const int32_t before = store->GetStateCounter();
      c.session(*store);
      store->ApplyChanges(1);
      EXPECT_EQ(store->GetStateCounter(), before + c.raised);
    }
  }
}

TEST(PageCacheTest, AChangeOfAPageAnotherSessionChangedIsRefused) {
  // Table locks keep two sessions from changing one page; when they fail to,
  // the later change is refused loudly instead of overwriting the earlier
  // one at commit.
  for (bool firstCommitted : {false, true}) {
    SCOPED_TRACE(firstCommitted ? "first change committed meanwhile" : "first change pending");
    ScratchDir dir;
    const std::string name = MakeDatabase(dir, 3);
    auto store = Open(name, false);
    Change(*store, 1, 4, "first");
    TZYRPage* p = store->GetPage(2, 4);
    EXPECT_EQ(Text(p), "p4");  // the committed bytes
    if (firstCommitted) store->ApplyChanges(1);
    std::memcpy(p->GetData(), "second", 7);
    p->SetDirty(true);
    EXPECT_EQ(NativeErrorOf([&] { store->ReleasePage(p); }), 20091);
    store->ApplyChanges(1);
    store->ApplyChanges(2);  // nothing of session 2 is left to write
    store->CheckNoPendingChanges();
    EXPECT_EQ(Read(*store, 3, 4), "first");
    EXPECT_EQ(Read(*Open(name, false), 1, 4), "first");
  }
}

TEST(PageCacheTest, RollbackFreesAllocatedPagesAndForgetsRemovals) {
  ScratchDir dir;
  auto store = Open(MakeDatabase(dir, 3), true);  // pages 3, 4, 5
  TZYRPage* a = store->AddNewPage(1);
  TZYRPage* b = store->AddNewPage(1);
  EXPECT_EQ(a->GetPageNo(), 6);
  EXPECT_EQ(b->GetPageNo(), 7);
  store->ReleasePage(a);
  store->ReleasePage(b);
  Change(*store, 1, 4, "changed");
  store->RemovePage(1, 5);
  EXPECT_EQ(store->GetPageCount(), 8);
  store->CancelChanges(1);
  EXPECT_EQ(store->GetPageCount(), 6);  // 6 and 7 freed, the file cut after 5
  EXPECT_EQ(Read(*store, 1, 4), "p4");
  EXPECT_EQ(Read(*store, 1, 5), "p5");  // the removal was forgotten
  EXPECT_EQ(store->GetFreeSpaceManager()->GetFreePageCount(), 0);

  store->RemovePage(1, 4);
  store->ApplyChanges(1);
  EXPECT_EQ(store->FindCachedPage(4), nullptr);
  EXPECT_EQ(store->GetFreeSpaceManager()->GetFreePageCount(), 1);
  TZYRPage* reused = store->AddNewPage(2);
  EXPECT_EQ(reused->GetPageNo(), 4);
  store->ReleasePage(reused);
  store->CancelChanges(2);
}

// A long transaction holds no more than its memory limit of pages it
// allocated itself: the rest go to their place early and read back from
// there; pages that exist in a commit stay in memory. The commit, a cancel and
// a statement rolled back all see the pages as the session left them.
TEST(PageCacheTest, ASessionsNewPagesLeaveMemoryAboveTheLimit) {
  for (bool encrypted : {false, true}) {
    for (bool exclusive : {true, false}) {
      SCOPED_TRACE(std::string(encrypted ? "enciphered" : "clear") + (exclusive ? ", exclusive" : ", shared"));
      ScratchDir dir;
      auto cipher = [&]() -> std::unique_ptr<TZYRPageCipher> {
        return encrypted ? std::make_unique<TAddCipherDouble>(0x5A) : nullptr;
      };
      const std::string name = MakeDatabase(dir, 3, cipher());  // pages 3, 4, 5
      auto store = Open(name, exclusive, cipher());
      store->SetDirtyMemoryLimit(8 * kCachePageSize);
      Change(*store, 1, 4, "old page changed");
      std::vector<int32_t> added;
      for (int i = 0; i < 60; ++i) {
        TZYRPage* p = store->AddNewPage(1);
        added.push_back(p->GetPageNo());
        std::string text = "new " + std::to_string(i);
        std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
        store->ReleasePage(p);
        EXPECT_LE(store->GetDirtyPageCount(1), 8u);
        // Pages written early stay cached only in the room the limit leaves.
        EXPECT_LE(store->GetCacheCount() + store->GetDirtyPageCount(1), size_t(ZYRPageCacheSize) + 8u);
      }
      // A written page still cached holds what its place holds: changed in a
      // statement rolled back, it reads as it was written.
      int cached = -1;
      for (int i = 0; i < 60; ++i)
        if (store->FindCachedPage(added[size_t(i)])) cached = i;
      ASSERT_GE(cached, 0);
      store->BeginStatement(1);
      Change(*store, 1, added[size_t(cached)], "lost while cached");
      store->RollbackStatement(1);
      EXPECT_EQ(Read(*store, 1, added[size_t(cached)]), "new " + std::to_string(cached));
      // Read back and changed again, in a statement that fails and one that holds.
      for (int i = 0; i < 60; i += 7) EXPECT_EQ(Read(*store, 1, added[size_t(i)]), "new " + std::to_string(i));
      store->BeginStatement(1);
      Change(*store, 1, added[0], "lost");
      TZYRPage* extra = store->AddNewPage(1);
      const int32_t extraNo = extra->GetPageNo();
      store->ReleasePage(extra);
      store->RollbackStatement(1);
      EXPECT_EQ(Read(*store, 1, added[0]), "new 0");
      Change(*store, 1, added[1], "changed again");
      EXPECT_EQ(Read(*store, 2, 4), "p4");  // others see the committed page
      store->ApplyChanges(1);
      EXPECT_EQ(store->GetDirtyPageCount(1), 0u);

      // Another session's spilled pages go away with its cancel.
      const int32_t countBefore = store->GetPageCount();
      for (int i = 0; i < 20; ++i) {
        TZYRPage* p = store->AddNewPage(3);
        std::memcpy(p->GetData(), "cancelled", 10);
        store->ReleasePage(p);
      }
      EXPECT_EQ(Read(*store, 3, countBefore + 5), "cancelled");  // written early, read back
      store->CancelChanges(3);
      EXPECT_EQ(store->FindCachedPage(countBefore + 5), nullptr);
      EXPECT_EQ(store->GetPageCount(), countBefore);  // freed, and the free tail cut
      store->CloseFile();

      auto again = Open(name, true, cipher());
      EXPECT_EQ(Read(*again, 1, 4), "old page changed");
      EXPECT_EQ(Read(*again, 1, added[1]), "changed again");
      for (int i = 2; i < 60; ++i) EXPECT_EQ(Read(*again, 1, added[size_t(i)]), "new " + std::to_string(i)) << i;
      // The page the rolled-back statement allocated is free again.
      TZYRPage* reuse = again->AddNewPage(1);
      EXPECT_LE(reuse->GetPageNo(), extraNo);
      again->ReleasePage(reuse);
      again->CancelChanges(1);
    }
  }
}

// A transaction that changes more committed pages than its memory limit
// holds parks the rest in its temporary file: they never reach their place
// before the commit (other sessions read the committed bytes), come back
// when taken again, are guarded against other sessions' changes as in
// memory, and go with a commit, a cancel or a statement rolled back as
// pages in memory do.
TEST(PageCacheTest, ASessionsOlderChangedPagesParkAboveTheLimit) {
  constexpr int kOld = 80;
  for (bool encrypted : {false, true}) {
    for (bool exclusive : {true, false}) {
      SCOPED_TRACE(std::string(encrypted ? "enciphered" : "clear") + (exclusive ? ", exclusive" : ", shared"));
      ScratchDir dir;
      auto cipher = [&]() -> std::unique_ptr<TZYRPageCipher> {
        return encrypted ? std::make_unique<TAddCipherDouble>(0x5A) : nullptr;
      };
      const std::string name = MakeDatabase(dir, kOld, cipher());  // pages 3 .. 82
      auto store = Open(name, exclusive, cipher());
      store->SetDirtyMemoryLimit(8 * kCachePageSize);
      for (int no = 3; no < 3 + kOld; ++no) {
        Change(*store, 1, no, "changed " + std::to_string(no));
        EXPECT_LE(store->GetDirtyPageCount(1), 8u);
      }
      EXPECT_GT(store->GetParkedPageCount(1), size_t(kOld - 10));
      EXPECT_EQ(Read(*store, 2, 3), "p3");  // the committed bytes, read from the file
      EXPECT_EQ(Read(*store, 1, 3), "changed 3");  // back from the parking file
      // Another session cannot change a page parked by this one.
      TZYRPage* theirs = store->GetPage(2, 5);
      theirs->SetDirty(true);
      EXPECT_EQ(NativeErrorOf([&] { store->ReleasePage(theirs); }), 20091);
      // A statement rolled back leaves a parked page as the session left it.
      store->BeginStatement(1);
      Change(*store, 1, 6, "lost");
      store->RollbackStatement(1);
      EXPECT_EQ(Read(*store, 1, 6), "changed 6");
      store->ApplyChanges(1);
      EXPECT_EQ(store->GetParkedPageCount(1), 0u);
      for (int no = 3; no < 3 + kOld; ++no) EXPECT_EQ(Read(*store, 2, no), "changed " + std::to_string(no)) << no;
      // Pages parked by a session that cancels are read as committed again.
      for (int no = 3; no < 3 + kOld; ++no) Change(*store, 4, no, "cancelled");
      EXPECT_GT(store->GetParkedPageCount(4), 0u);
      store->CancelChanges(4);
      for (int no = 3; no < 3 + kOld; ++no) EXPECT_EQ(Read(*store, 4, no), "changed " + std::to_string(no)) << no;
      store->CloseFile();

      auto again = Open(name, true, cipher());
      for (int no = 3; no < 3 + kOld; ++no) EXPECT_EQ(Read(*again, 1, no), "changed " + std::to_string(no)) << no;
    }
  }
}

// Buffers of pages that went are reused for new pages: a new page reads as
// zeros past its header whatever its buffer held, and one whose data area
// the caller fills (a full page of a chain) gets the same header.
TEST(PageCacheTest, NewPagesInReusedBuffersStartClean) {
  ScratchDir dir;
  auto store = Open(MakeDatabase(dir, 8), true);
  store->SetCacheCapacity(0);  // every page released clean goes, leaving its buffer
  for (int32_t no = 3; no < 11; ++no) {
    TZYRPage* p = store->GetPage(1, no);
    std::memset(p->GetBuffer(), 0xA5, size_t(kCachePageSize));
    p->SetDirty(true);
    store->ReleasePage(p);
  }
  store->CancelChanges(1);
  TZYRPage* plain = store->AddNewPage(1);
  TZYRPage* filled = store->AddNewPage(1, true);
  const std::vector<uint8_t> zeros(size_t(kCachePageSize - dbformat::kPageHeaderSize), 0);
  EXPECT_EQ(std::memcmp(plain->GetData(), zeros.data(), zeros.size()), 0);
  EXPECT_EQ(std::memcmp(plain->GetBuffer(), filled->GetBuffer(), size_t(dbformat::kPageHeaderSize)), 0);
  store->ReleasePage(plain);
  store->ReleasePage(filled);
  store->CancelChanges(1);
}

TEST(PageCacheTest, ARefusedSecondOpenLeavesTheStoreAsItWas) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 2);
  auto store = Open(name, false);
  EXPECT_EQ(Read(*store, 1, 3), "p3");
  bool readOnly = true;
  EXPECT_EQ(NativeErrorOf([&] { store->OpenFile(name, readOnly, true, false); }), 10462);
  EXPECT_FALSE(store->IsExclusive());
  EXPECT_FALSE(store->IsReadOnly());
  // Still shared and writable: it sees another handle's commit and commits itself.
  auto other = Open(name, false);
  Change(*other, 9, 3, "theirs");
  other->ApplyChanges(9);
  EXPECT_EQ(Read(*store, 1, 3), "theirs");
  Change(*store, 1, 4, "mine");
  store->ApplyChanges(1);
  EXPECT_EQ(Read(*other, 9, 4), "mine");
}

TEST(PageCacheTest, CacheFollowsAnLruModel) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 60);  // pages 3 .. 62
  auto store = Open(name, true);
  std::list<int32_t> model;      // cached pages, least recently released first
  std::map<int32_t, int> inUse;  // uses per page
  std::vector<TZYRPage*> held;
  auto trim = [&] {
    for (auto it = model.begin(); it != model.end() && model.size() > 30;)
      it = inUse[*it] == 0 ? model.erase(it) : std::next(it);
  };
  auto release = [&](TZYRPage* p) {
    int32_t no = p->GetPageNo();
    store->ReleasePage(p);
    if (--inUse[no] == 0) {
      model.remove(no);
      model.push_back(no);
      trim();
    }
  };
  std::mt19937 rng(77);
  for (int step = 0; step < 3000; ++step) {
    bool take = held.empty() || (held.size() < 35 && rng() % 100 < 55);
    if (take) {
      int32_t no = 3 + int32_t(rng() % 60);
      TZYRPage* p = store->GetPage(1, no);
      ASSERT_EQ(Text(p), "p" + std::to_string(no));
      if (std::find(model.begin(), model.end(), no) == model.end()) model.push_back(no);
      ++inUse[no];
      held.push_back(p);
    } else {
      size_t i = rng() % held.size();
      release(held[i]);
      held.erase(held.begin() + long(i));
    }
    for (int32_t no = 3; no < 63; ++no)
      ASSERT_EQ(store->FindCachedPage(no) != nullptr,
                std::find(model.begin(), model.end(), no) != model.end())
          << "page " << no << " at step " << step;
  }
  for (TZYRPage* p : held) release(p);
  EXPECT_EQ(store->GetCacheCount(), model.size());

  // 31 pages all in use: nothing is evicted.
  std::vector<TZYRPage*> all;
  for (int32_t no = 3; no < 34; ++no) all.push_back(store->GetPage(2, no));
  std::set<int32_t> cached(model.begin(), model.end());
  for (int32_t no = 3; no < 34; ++no) cached.insert(no);
  EXPECT_EQ(store->GetCacheCount(), cached.size());
  for (TZYRPage* p : all) store->ReleasePage(p);
  EXPECT_EQ(store->GetCacheCount(), 30u);
  EXPECT_EQ(store->FindCachedPage(3), nullptr);  // the first released went first
}

TEST(PageCacheTest, CommitIsSeenByAnotherProcess) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 2);
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t pid = kv::test::StartChild([&] {
    int rc = 0;
    try {
      auto store = Open(name, false);
      char c = Read(*store, 0, 3) == "p3" ? 'r' : 'x';
      (void)::write(toParent[1], &c, 1);
      (void)::read(toChild[0], &c, 1);
      rc = Read(*store, 0, 3) == "committed" ? 0 : 3;
      if (rc == 0 && store->GetStateCounter() != 2) rc = 4;
    } catch (...) {
      rc = 1;
    }
    return rc;
  });
  auto store = Open(name, false);
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'r');
  Change(*store, 0, 3, "committed");
  store->ApplyChanges(0);
  (void)::write(toChild[1], &c, 1);
  EXPECT_EQ(kv::test::WaitChild(pid), 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST(PageCacheTest, ReaderProcessNeverKeepsAnOlderCommit) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 2);
  constexpr int kCommits = 400;
  pid_t writer = kv::test::StartChild([&] {
    int rc = 0;
    try {
      auto store = Open(name, false);
      for (int i = 1; i <= kCommits; ++i) {
        Change(*store, 0, 4, std::to_string(i));
        store->ApplyChanges(0);
      }
    } catch (...) {
      rc = 1;
    }
    return rc;
  });
  // Read while the writer commits: values only grow, and once it is done the
  // last commit is what the cache serves.
  auto store = Open(name, false);
  int last = 0;
  bool writing = true;
  while (writing) {
    int status = 0;
    writing = ::waitpid(writer, &status, WNOHANG) == 0;
    if (!writing) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = Read(*store, 1, 4);
    int value = text == "p4" ? 0 : std::stoi(text);
    ASSERT_GE(value, last);
    last = value;
  }
  EXPECT_EQ(Read(*store, 1, 4), std::to_string(kCommits));
}

// Reads made while another handle is inside a commit: the pages it writes
// past the database header (the header, with the new counter, comes first).
struct TInsideCommit {
  static inline std::function<void()> Read;
  static inline int Descriptor = -1;
  static void Hook(const kv::os::WriteEvent& e) {
    if (e.Kind != kv::os::WriteEventKind::Write || e.Descriptor != Descriptor || e.Position < kCachePageSize || !Read)
      return;
    auto read = std::move(Read);
    Read = nullptr;
    read();
  }
};

TEST(PageCacheTest, AReaderMeetingACommitSeesEveryCommitFinishedBeforeIt) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 2);
  auto mine = Open(name, false);
  auto other = Open(name, false);
  EXPECT_EQ(Read(*mine, 1, 3), "p3");  // cached here under the counter of now
  Change(*other, 9, 3, "one");
  other->ApplyChanges(9);
  // The other handle commits again, on another page; we read page 3 while
  // that commit is under way, after the first one finished.
  std::string seen;
  TInsideCommit::Read = [&] { seen = Read(*mine, 1, 3); };
  TInsideCommit::Descriptor = -1;
  for (int fd = 0; fd < 1024; ++fd) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    if (n > 0 && std::string(path, size_t(n)) == std::filesystem::canonical(name).string())
      TInsideCommit::Descriptor = fd;  // the last opened: the other handle's
  }
  ASSERT_GE(TInsideCommit::Descriptor, 0);
  auto previous = kv::os::SetWriteHook(&TInsideCommit::Hook);
  Change(*other, 9, 4, "two");
  other->ApplyChanges(9);
  kv::os::SetWriteHook(previous);
  ASSERT_EQ(TInsideCommit::Read, nullptr) << "no page write in the commit";
  EXPECT_EQ(seen, "one");
  EXPECT_EQ(Read(*mine, 1, 4), "two");
}

TEST(PageCacheTest, PagesInUseAreNeverRefreshedUnderTheirUser) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 2);
  auto mine = Open(name, false);
  auto other = Open(name, false);  // another handle: as good as another process
  TZYRPage* p = mine->GetPage(1, 3);
  std::memcpy(p->GetData(), "half-done", 10);
  Change(*other, 9, 3, "theirs");
  other->ApplyChanges(9);
  TZYRPage* again = mine->GetPage(1, 3);
  EXPECT_EQ(Text(again), "half-done");
  mine->ReleasePage(again);
  mine->ReleasePage(p);  // released clean: the next look sees the commit
  EXPECT_EQ(Read(*mine, 2, 3), "theirs");

  // A table that says its pages need no check keeps the cached bytes.
  Change(*other, 9, 3, "newer");
  other->ApplyChanges(9);
  struct TNever : TZYRPageVisibility {
    bool MustRefresh(int32_t) override { return false; }
  } never;
  TZYRPage* q = mine->GetPage(2, 3, &never);
  EXPECT_EQ(Text(q), "theirs");
  mine->ReleasePage(q);
  EXPECT_EQ(Read(*mine, 2, 3), "newer");
}

TEST(PageCacheTest, FailedReadLeavesNothingCached) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 3);
  auto store = Open(name, false);
  {
    os::FileHandle cutter;
    ASSERT_EQ(cutter.Open(name, os::FileHandle::Access::ReadWrite, os::FileHandle::Share::ReadWrite,
                          os::FileHandle::Disposition::OpenExisting), 0);
    ASSERT_EQ(cutter.SetEndOfFile(298 + 5 * kCachePageSize + 100), 0);  // page 5 cut short
  }
  EXPECT_EQ(NativeErrorOf([&] { store->GetPage(1, 5); }), 10479);
  EXPECT_EQ(store->FindCachedPage(5), nullptr);
  EXPECT_EQ(store->GetCacheCount(), 0u);
  EXPECT_EQ(Read(*store, 1, 4), "p4");
}

// A cipher that checks, as each page is enciphered during a commit, that the
// state byte is held and that another store of the file still answers the
// counter of before the commit: the new one is on disk already (a writer
// killed from here on leaves a moved counter), but is not trusted while the
// journal is valid.
class TCommitWatch : public TAddCipherDouble {
 public:
  TCommitWatch(std::string file) : TAddCipherDouble(5), FFile(std::move(file)) {}
  void EncryptPage(int32_t no, uint8_t* b, size_t n) override {
    if (Watching && no >= 3) {
      os::FileHandle h;
      h.Open(FFile, os::FileHandle::Access::ReadWrite, os::FileHandle::Share::ReadWrite,
             os::FileHandle::Disposition::OpenExisting);
      StateHeld = StateHeld && h.LockRange(dbformat::kStateLockOffset, 1) == os::FileHandle::kErrLockConflict;
      uint8_t header[dbformat::kHeaderSize];
      size_t done = 0;
      h.ReadAt(header, sizeof header, 0, &done);
      CounterOnDisk.push_back(LoadLE32s(header + dbformat::kOffStateCounter));
      CounterSeen.push_back(Reader->GetStateCounter());
    }
    TAddCipherDouble::EncryptPage(no, b, n);
  }
  bool Watching = false;
  bool StateHeld = true;
  TZYRDiskPageManager* Reader = nullptr;
  std::vector<int32_t> CounterOnDisk, CounterSeen;

 private:
  std::string FFile;
};

TEST(PageCacheTest, CommitHoldsTheStateByteUntilEveryPageIsWritten) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 3, std::make_unique<TAddCipherDouble>(5));
  auto watch = std::make_unique<TCommitWatch>(name);
  TCommitWatch* w = watch.get();
  auto store = Open(name, false, std::move(watch));
  auto reader = Open(name, false, std::make_unique<TAddCipherDouble>(5));
  w->Reader = reader.get();
  int32_t before = store->GetStateCounter();
  EXPECT_EQ(reader->GetStateCounter(), before);
  for (int32_t no : {3, 4, 5}) Change(*store, 1, no, "x");
  w->Watching = true;
  store->ApplyChanges(1);
  w->Watching = false;
  EXPECT_TRUE(w->StateHeld);
  EXPECT_EQ(w->CounterOnDisk, (std::vector<int32_t>{before + 1, before + 1, before + 1}));
  EXPECT_EQ(w->CounterSeen, (std::vector<int32_t>{before, before, before}));
  EXPECT_EQ(store->GetStateCounter(), before + 1);
  EXPECT_EQ(reader->GetStateCounter(), before + 1);
}

// A run of pages read for copying out gives what GetPage would give the
// session, headers and data areas apart, without entering the cache.
TEST(PageCacheTest, RunsOfPagesReadAsGetPageGivesThem) {
  for (bool enciphered : {false, true}) {
    SCOPED_TRACE(enciphered ? "enciphered" : "plain");
    auto cipher = [&]() -> std::unique_ptr<TZYRPageCipher> {
      return enciphered ? std::make_unique<TAddCipherDouble>(9) : nullptr;
    };
    ScratchDir dir;
    auto store = Open(MakeDatabase(dir, 8, cipher()), false, cipher());
    const int32_t d = store->GetPageDataSize(), h = store->GetPageHeaderSize();
    std::vector<uint8_t> headers(size_t(8 * h)), data(size_t(8 * d));
    auto run = [&](int32_t Session, int32_t First, int32_t Count, int64_t Bytes) {
      std::fill(data.begin(), data.end(), 0);
      return store->ReadPageRun(Session, First, Count, Bytes, headers.data(), data.data());
    };
    auto text = [&](int32_t I) { return std::string(reinterpret_cast<const char*>(data.data()) + size_t(I * d)); };
    // Pages 3 to 10, the last one's data only in part.
    ASSERT_EQ(run(1, 3, 8, 7 * int64_t(d) + 2), 8);
    for (int32_t i = 0; i < 7; ++i) {
      EXPECT_EQ(text(i), "p" + std::to_string(3 + i));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(headers.data()) + size_t(i * h), 4), "ZYSP");
    }
    EXPECT_EQ(text(7), "p1");
    EXPECT_EQ(store->GetCacheCount(), 0u);
    // The session's own change ends its run; another session reads the committed bytes.
    Change(*store, 1, 6, "mine");
    EXPECT_EQ(run(1, 3, 8, 8 * int64_t(d)), 3);
    ASSERT_EQ(run(2, 3, 8, 8 * int64_t(d)), 8);
    EXPECT_EQ(text(3), "p6");
    // A page somebody uses ends every run.
    TZYRPage* held = store->GetPage(2, 8);
    EXPECT_EQ(run(2, 7, 4, 4 * int64_t(d)), 1);
    store->ReleasePage(held);
    // Runs end at the last page; none begins beyond it, before page 0, or for no bytes.
    const int32_t count = store->GetPageCount();
    EXPECT_EQ(run(2, count - 2, 8, 8 * int64_t(d)), 2);
    EXPECT_EQ(run(2, count, 2, 2 * int64_t(d)), 0);
    EXPECT_EQ(run(2, -1, 2, 2 * int64_t(d)), 0);
    EXPECT_EQ(run(2, 3, 2, 0), 0);
    store->CancelChanges(1);
  }
}

TEST(PageCacheTest, EncryptedPagesAreStoredEnciphered) {
  ScratchDir dir;
  const std::string name = MakeDatabase(dir, 0, std::make_unique<TAddCipherDouble>(21));
  auto store = Open(name, true, std::make_unique<TAddCipherDouble>(21));
  TZYRPage* p = store->AddNewPage(1);
  // The unused bytes of a new page are random, its header stamped.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->GetBuffer()), 4), "ZYSP");
  EXPECT_EQ(LoadLE16(p->GetBuffer() + 8), PageTypeIDEmpty);
  EXPECT_EQ(LoadLE32s(p->GetBuffer() + 10), -1);
  EXPECT_EQ(LoadLE32s(p->GetBuffer() + 22), -1);
  EXPECT_NE(std::count(p->GetData(), p->GetData() + p->GetDataSize(), 0), p->GetDataSize());
  std::memcpy(p->GetData(), "secret text", 12);
  int32_t no = p->GetPageNo();
  store->ReleasePage(p);
  store->ApplyChanges(1);
  store.reset();

  std::string raw;
  {
    os::FileHandle h;
    h.Open(name, os::FileHandle::Access::Read, os::FileHandle::Share::ReadWrite,
           os::FileHandle::Disposition::OpenExisting);
    raw.resize(kCachePageSize);
    size_t done = 0;
    h.ReadAt(raw.data(), raw.size(), 298 + int64_t(no) * kCachePageSize, &done);
  }
  EXPECT_EQ(raw.find("secret"), std::string::npos);
  EXPECT_EQ(raw.find("ZYSP"), std::string::npos);
  auto reopened = Open(name, true, std::make_unique<TAddCipherDouble>(21));
  EXPECT_EQ(Read(*reopened, 1, no), "secret text");
}

}  // namespace
}  // namespace kv::engine
