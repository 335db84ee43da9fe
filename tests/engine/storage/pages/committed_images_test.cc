// A shared store journals a page it rewrites from the bytes its own last
// commits wrote there. Whatever happened to the page since (another process
// or store committed it, a commit of ours failed half-way, the page was
// freed and taken again), a commit that fails at its page write must put
// back what the file held before it, and a writer killed at any event must
// leave one whole state.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "platform/os/WriteHook.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashHook.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

constexpr int32_t kImgPageSize = 512;
constexpr int32_t kImgSession = 1;
const int64_t kImgPagesStart = dbformat::kHeaderSize + 2 + dbformat::kReservedLength;

void ImgStamp(TZYRPageManager& Store, int32_t No, int Value) {
  TZYRPage* p = Store.GetPage(kImgSession, No);
  std::memset(p->GetData(), Value, size_t(p->GetDataSize()));
  StoreLE32(p->GetData(), uint32_t(No));
  p->SetDirty(true);
  Store.ReleasePage(p);
}

void ImgCommit(TZYRPageManager& Store, std::initializer_list<int32_t> Pages, int Value) {
  for (int32_t no : Pages) ImgStamp(Store, no, Value);
  Store.ApplyChanges(kImgSession);
}

// The stamp of a page as the file holds it; -1 when not one whole stamp.
int ImgStampOnDisk(const std::string& File, int32_t No) {
  uint8_t page[kImgPageSize];
  const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ::pread(fd, page, kImgPageSize, kImgPagesStart + int64_t(No) * kImgPageSize) ==
                                   kImgPageSize;
  if (fd >= 0) ::close(fd);
  const uint8_t* data = page + dbformat::kPageHeaderSize;
  if (!read || LoadLE32(data) != uint32_t(No)) return -1;
  for (int i = 5; i < kImgPageSize - dbformat::kPageHeaderSize; ++i)
    if (data[i] != data[4]) return -1;
  return data[4];
}

std::unique_ptr<TZYRDiskPageManager> ImgOpen(const std::string& File) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{3, 5});
  bool readOnly = false;
  store->OpenFile(File, readOnly, false, false);
  return store;
}

// A new file whose pages 3..8 hold stamp 0.
void ImgMakeFile(const std::string& File) {
  TZYRDiskPageManager store({3, 5});
  store.CreateFile(File, kImgPageSize, 8);
  for (int i = 0; i < 6; ++i) {
    TZYRPage* p = store.AddNewPage(kImgSession);
    std::memset(p->GetData(), 0, size_t(p->GetDataSize()));
    StoreLE32(p->GetData(), uint32_t(p->GetPageNo()));
    p->SetDirty(true);
    store.ReleasePage(p);
  }
  store.ApplyChanges(kImgSession);
  store.CloseFile();
}

// The write of one page fails once made.
int64_t gImgFailAt = -1;
os::InjectedFailure ImgFailingPageWrite(const os::WriteEvent& Event) {
  if (Event.Kind != os::WriteEventKind::Write || Event.Position != gImgFailAt ||
      Event.Count != size_t(kImgPageSize))
    return {};
  gImgFailAt = -1;
  return {EIO, true};
}

// Commits Pages with Value, the write of page FailPage failing once made.
int32_t ImgCommitFailingAt(TZYRPageManager& Store, std::initializer_list<int32_t> Pages, int Value,
                           int32_t FailPage) {
  for (int32_t no : Pages) ImgStamp(Store, no, Value);
  gImgFailAt = kImgPagesStart + int64_t(FailPage) * kImgPageSize;
  os::SetWriteFailureHook(ImgFailingPageWrite);
  const int32_t code = testing::NativeErrorOf([&] { Store.ApplyChanges(kImgSession); });
  os::SetWriteFailureHook(nullptr);
  Store.CancelChanges(kImgSession);
  return code;
}

TEST(CommittedImagesJournal, FailedCommitPutsBackWhatTheFileHeld) {
  struct Case {
    const char* Name;
    // Brings page 3 to the stamp it answers, with store Ours (and the file).
    std::function<int(TZYRDiskPageManager& Ours, const std::string& File)> Before;
  };
  const std::vector<Case> cases = {
      {"another process committed the page",
       [](TZYRDiskPageManager& Ours, const std::string& File) {
         ImgCommit(Ours, {3, 5}, 1);
         EXPECT_EQ(kv::test::InChild([&] {
                     auto other = ImgOpen(File);
                     ImgCommit(*other, {3}, 2);
                     other->CloseFile();
                     return 0;
                   }),
                   0);
         return 2;
       }},
      {"another process committed another page",
       [](TZYRDiskPageManager& Ours, const std::string& File) {
         ImgCommit(Ours, {3, 5}, 1);
         EXPECT_EQ(kv::test::InChild([&] {
                     auto other = ImgOpen(File);
                     ImgCommit(*other, {7}, 2);
                     other->CloseFile();
                     return 0;
                   }),
                   0);
         return 1;
       }},
      {"our commit failed after writing the page",
       [](TZYRDiskPageManager& Ours, const std::string&) {
         ImgCommit(Ours, {3, 5}, 1);
         EXPECT_NE(ImgCommitFailingAt(Ours, {3, 5}, 4, 5), 0);
         return 1;
       }},
      {"our commit failed, then one succeeded",
       [](TZYRDiskPageManager& Ours, const std::string&) {
         ImgCommit(Ours, {3, 5}, 1);
         EXPECT_NE(ImgCommitFailingAt(Ours, {3, 5}, 4, 5), 0);
         ImgCommit(Ours, {5}, 6);
         return 1;
       }},
      {"the page was freed and taken again",
       [](TZYRDiskPageManager& Ours, const std::string&) {
         ImgCommit(Ours, {3, 5}, 1);
         Ours.RemovePage(kImgSession, 3);
         Ours.ApplyChanges(kImgSession);
         TZYRPage* p = Ours.AddNewPage(kImgSession);
         EXPECT_EQ(p->GetPageNo(), 3);
         Ours.ReleasePage(p);
         ImgStamp(Ours, 3, 7);
         Ours.ApplyChanges(kImgSession);
         return 7;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::ScratchDir dir;
    const std::string file = dir.File("img.adb");
    ImgMakeFile(file);
    auto ours = ImgOpen(file);
    const int expected = c.Before(*ours, file);
    ASSERT_EQ(ImgStampOnDisk(file, 3), expected);
    // Page 3 is written (with 9) and the commit fails there: its journal
    // must put back the file's bytes.
    EXPECT_NE(ImgCommitFailingAt(*ours, {3}, 9, 3), 0);
    EXPECT_EQ(ImgStampOnDisk(file, 3), expected);
    // And again after a commit of ours the store may take copies from.
    ImgCommit(*ours, {3}, 10);
    EXPECT_NE(ImgCommitFailingAt(*ours, {3}, 9, 3), 0);
    EXPECT_EQ(ImgStampOnDisk(file, 3), 10);
    ours->CloseFile();
  }
}

// Two stores of one process take turns at the same pages; killed at every
// event, the file opens with the pages all of one commit.
TEST(CommittedImagesJournal, KilledAtEveryEventBetweenTwoStoresKeepsOneState) {
  testing::ScratchDir dir, work, states;
  const std::string base = dir.File("base.adb");
  ImgMakeFile(base);
  const std::string name = work.File("work.adb");
  std::filesystem::copy_file(base, name);
  // Commit i stamps pages 3..5 with i: ours, ours, the other store, ours.
  const int turns[] = {0, 0, 1, 0, 0};
  int total = 0;
  kv::test::TCrashState end;
  const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
      work.Path(), states.Path(),
      [&](int Progress) {
        auto ours = ImgOpen(name);
        auto other = ImgOpen(name);
        int i = 0;
        for (int turn : turns) {
          ++i;
          TZYRDiskPageManager& store = turn == 0 ? *ours : *other;
          for (int32_t no = 3; no <= 5; ++no) ImgStamp(store, no, i);
          (void)!::write(Progress, "b", 1);
          store.ApplyChanges(kImgSession);
          (void)!::write(Progress, "e", 1);
        }
        other->CloseFile();
        ours->CloseFile();
      },
      &total, &end);
  ASSERT_EQ(end.Ended, 5);
  ASSERT_EQ(int(kills.size()), total);
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE("killed at event " + std::to_string(kill.Event));
    kv::test::RestoreCrashState(kill, work.Path());
    auto store = ImgOpen(name);  // rolls a hot journal back
    store->CloseFile();
    const int stamp = ImgStampOnDisk(name, 3);
    EXPECT_TRUE(stamp == kill.Ended || (stamp == kill.Begun && kill.Begun == kill.Ended + 1)) << stamp;
    for (int32_t no = 4; no <= 5; ++no) EXPECT_EQ(ImgStampOnDisk(name, no), stamp) << "page " << no;
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace kv::engine
