// The free-space maps of a store killed at any write or sync while its file
// grows (the files as each left them, from one run): the next open can still allocate, and never hands out a page that a
// commit already uses (a page may leak, never go to two owners).
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "platform/os/WriteHook.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;

// 32 data bytes a page: a PFS page covers 256 pages, so a run of commits
// soon reaches the page that starts a new one.
constexpr int32_t kTinyPageSize = 72;
using testing::kSession;
constexpr int kBasePages = 253;  // pages the base file holds
constexpr int kAdded = 5;        // commits of one new page each, past the next PFS page

int32_t AddCommitted(TZYRDiskPageManager& store) {
  TZYRPage* p = store.AddNewPage(kSession);
  int32_t no = p->GetPageNo();
  std::memset(p->GetData(), 0x5C, size_t(p->GetDataSize()));
  p->SetDirty(true);
  store.ReleasePage(p);
  store.ApplyChanges(kSession);
  return no;
}

// Run pages allocated in one step (as a BLOB's chain takes them), one commit.
std::vector<int32_t> AddCommittedRun(TZYRDiskPageManager& store, int Run) {
  std::vector<int32_t> pages;
  {
    TZYRPreparedPages prepared(store, Run);
    for (int i = 0; i < Run; ++i) {
      TZYRPage* p = store.AddNewPage(kSession);
      pages.push_back(p->GetPageNo());
      std::memset(p->GetData(), 0x5C, size_t(p->GetDataSize()));
      p->SetDirty(true);
      store.ReleasePage(p);
    }
  }
  store.ApplyChanges(kSession);
  return pages;
}

TEST(FreeSpaceCrashTest, KilledWhileGrowingNeverLosesTheMaps) {
  ScratchDir dir;
  std::string base = dir.File("base.adb");
  {
    TZYRDiskPageManager store({3, 5});
    store.CreateFile(base, kTinyPageSize, 4);
    store.SetSyncCommits(false);
    while (store.GetPageCount() < kBasePages) AddCommitted(store);
    store.CloseFile();
  }
  // Pages one per commit, or three at a time from one allocation step.
  for (const std::pair<bool, int>& mode : {std::pair{false, 1}, {true, 1}, {false, 3}, {true, 3}}) {
    const bool exclusive = mode.first;
    const int run = mode.second;
    SCOPED_TRACE(::testing::Message() << (exclusive ? "exclusive" : "shared") << ", run " << run);
    ScratchDir work, states;
    const std::string name = work.File("grow.adb");
    std::filesystem::copy_file(base, name);
    // What a kill at each event leaves, from one run; the pages of each
    // commit, in order, through a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int total = 0;
    const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
        work.Path(), states.Path(),
        [&](int Progress) {
          ::close(fds[0]);
          TZYRDiskPageManager store({3, 5});
          bool readOnly = false;
          store.OpenFile(name, readOnly, exclusive, false);
          store.SetSyncCommits(false);
          for (int i = 0; i < kAdded; ++i) {
            for (int32_t no : AddCommittedRun(store, run)) (void)!::write(fds[1], &no, sizeof no);
            (void)!::write(Progress, "e", 1);
          }
          store.CloseFile();
        },
        &total);
    ::close(fds[1]);
    std::vector<int32_t> added;
    int32_t no;
    while (::read(fds[0], &no, sizeof no) == ssize_t(sizeof no)) added.push_back(no);
    ::close(fds[0]);
    ASSERT_EQ(int(kills.size()), total);
    ASSERT_EQ(added.size(), size_t(kAdded * run));
    EXPECT_GE(total, kAdded);
    for (const kv::test::TCrashState& kill : kills) {
      SCOPED_TRACE(::testing::Message() << "killed at " << kill.Event);
      kv::test::RestoreCrashState(kill, work.Path());
      std::set<int32_t> committed(added.begin(), added.begin() + kill.Ended * run);
      for (int32_t no = 3; no < kBasePages; ++no) committed.insert(no);
      TZYRDiskPageManager store({3, 5});
      bool readOnly = false;
      store.OpenFile(name, readOnly, exclusive, false);
      store.SetSyncCommits(false);
      for (int i = 0; i < kAdded; ++i) {
        int32_t fresh = -1;
        ASSERT_EQ(NativeErrorOf([&] { fresh = AddCommitted(store); }), 0);
        EXPECT_EQ(committed.count(fresh), 0u) << "page " << fresh << " handed out twice";
      }
      store.CloseFile();
    }
  }
}

// Freeing the top pages cuts the file; a kill at any step of the cut leaves a
// file that opens (its header never counts pages beyond the end) and whose
// maps hand out no page of a commit.
TEST(FreeSpaceCrashTest, KilledWhileShrinkingStillOpens) {
  ScratchDir dir;
  std::string base = dir.File("base.adb");
  {
    TZYRDiskPageManager store({3, 5});
    store.CreateFile(base, kTinyPageSize, 4);
    store.SetSyncCommits(false);
    while (store.GetPageCount() < 40) AddCommitted(store);
    store.CloseFile();
  }
  // Pages one per commit, or three at a time from one allocation step.
  for (const std::pair<bool, int>& mode : {std::pair{false, 1}, {true, 1}, {false, 3}, {true, 3}}) {
    const bool exclusive = mode.first;
    const int run = mode.second;
    SCOPED_TRACE(::testing::Message() << (exclusive ? "exclusive" : "shared") << ", run " << run);
    ScratchDir work, states;
    const std::string name = work.File("shrink.adb");
    std::filesystem::copy_file(base, name);
    // What a kill at each event leaves, from one run.
    int total = 0;
    const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
        work.Path(), states.Path(),
        [&](int) {
          TZYRDiskPageManager store({3, 5});
          bool readOnly = false;
          store.OpenFile(name, readOnly, exclusive, false);
          store.SetSyncCommits(false);
          for (int32_t no = 39; no >= 30; --no) store.RemovePage(kSession, no);
          store.ApplyChanges(kSession);
          store.CloseFile();
        },
        &total);
    ASSERT_EQ(int(kills.size()), total);
    EXPECT_GE(total, 3);
    for (const kv::test::TCrashState& kill : kills) {
      SCOPED_TRACE(::testing::Message() << "killed at " << kill.Event);
      kv::test::RestoreCrashState(kill, work.Path());
      TZYRDiskPageManager store({3, 5});
      bool readOnly = false;
      ASSERT_EQ(NativeErrorOf([&] { store.OpenFile(name, readOnly, exclusive, false); }), 0);
      store.SetSyncCommits(false);
      for (int i = 0; i < 3; ++i) {
        int32_t fresh = -1;
        ASSERT_EQ(NativeErrorOf([&] { fresh = AddCommitted(store); }), 0);
        EXPECT_TRUE(fresh < 3 || fresh >= 30) << "page " << fresh << " handed out twice";
      }
      store.CloseFile();
    }
  }
}

}  // namespace
}  // namespace kv::engine
