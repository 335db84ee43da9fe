// A collection's password set, changed and removed on both files; failures
// and a cancel change neither file; a kill at any write leaves both files
// under the old password or both under the new one.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/WriteHook.h"
#include "tests/organizer/password/PasswordSamples.h"
#include "tests/support/CrashHook.h"

namespace kv::organizer::password::test {
namespace {

namespace fs = std::filesystem;

// Files beside the collection's two.
std::vector<std::string> Strays(const TClosedCollection& C) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(C.Dir.Path())) {
    const std::string name = e.path().filename().string();
    if (name != "Notes.adb" && name != "Notes.kbx") out.push_back(name);
  }
  return out;
}

TEST(PasswordChange, SetChangedAndRemovedEachReopen) {
  TClosedCollection c;
  ASSERT_TRUE(c.OpensWith(""));
  struct Step {
    const char* Old;
    const char* New;
  } steps[] = {{"", "first"}, {"first", "zweites \xC3\xA9"}, {"zweites \xC3\xA9", ""}, {"", ""}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.Old) + " -> " + s.New);
    ASSERT_EQ(c.Change(s.Old, s.New), TPasswordChangeResult::Changed);
    EXPECT_TRUE(c.OpensWith(s.New)) << "both files, their contents and the page size";
    if (std::string(s.Old) != s.New) {
      EXPECT_FALSE(c.Database(s.Old) || c.ArchiveFile(s.Old));
    }
    EXPECT_EQ(Strays(c), std::vector<std::string>{});
  }
}

TEST(PasswordChange, AWrongPasswordOrAFailedDatabaseChangeChangesNeitherFile) {
  TClosedCollection c("old");
  // The archive refuses the wrong password before anything is written.
  EXPECT_EQ(c.Change("wrong", "new"), TPasswordChangeResult::ArchiveFailed);
  EXPECT_TRUE(c.OpensWith("old"));

  // The database's rewrite fails at its first write, after the archive's was made.
  static int sWrites;
  sWrites = 0;
  os::SetWriteFailureHook([](const os::WriteEvent& E) {
    char path[64], target[512] = {};
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", E.Descriptor);
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    const bool rebuild = n > 0 && std::string(target).find(".adb.password-new.rebuild") != std::string::npos;
    return os::InjectedFailure{rebuild && E.Kind == os::WriteEventKind::Write && ++sWrites == 3 ? EIO : 0};
  });
  const auto result = c.Change("old", "new");
  os::SetWriteFailureHook(nullptr);
  EXPECT_GT(sWrites, 0);
  EXPECT_EQ(result, TPasswordChangeResult::DatabaseFailed);
  EXPECT_TRUE(c.OpensWith("old"));
  EXPECT_EQ(Strays(c), std::vector<std::string>{});
}

TEST(PasswordChange, CancelInEitherStageChangesNeitherFile) {
  TClosedCollection c("old");
  for (int stage : {0, 1}) {
    SCOPED_TRACE(stage);
    int seen = 0;
    const auto result = c.Change("old", "new", [&](int Stage, double) { return Stage == stage && ++seen > 1; });
    EXPECT_EQ(result, TPasswordChangeResult::Cancelled);
    EXPECT_TRUE(c.OpensWith("old"));
    EXPECT_EQ(Strays(c), std::vector<std::string>{});
  }
}

// A child killed at a write of the change: the next opening's recovery
// leaves both files old or both new, and the files hold what they held.
// A child costs a fifth of a second here, so the kills take every write of
// the copies' start and of the commit, and every kStride-th write of the two
// rebuilds between them (each store's own tests kill those at every write);
// kStride 1 kills at every write.
TEST(PasswordChange, AKillAtAnyWriteLeavesBothFilesOldOrBothNew) {
  TClosedCollection c("old");
  const std::string file = c.File, archive = c.Archive;
  auto work = [&](int Progress) {
    TPasswordChange change(*c.Engine, file, archive);
    (void)::write(Progress, "b", 1);
    if (change.Run("old", "new") != TPasswordChangeResult::Changed) throw std::runtime_error(change.Error());
    (void)::write(Progress, "e", 1);
  };
  int begun = 0, ended = 0;
  const int events = kv::test::RunCrashChild(0, work, &begun, &ended);
  ASSERT_EQ(ended, 1);
  ASSERT_LT(events, 400);
  ASSERT_EQ(c.Change("new", "old"), TPasswordChangeResult::Changed);
  int asNew = 0;
  constexpr int kStride = 8;
  constexpr int kEdge = 12;  // writes at either end, each taken
  for (int at = 1; at <= events; ++at) {
    if (at > kEdge && at <= events - kEdge && at % kStride != 0) continue;
    SCOPED_TRACE(at);
    ASSERT_EQ(kv::test::RunCrashChild(at, work, &begun, &ended), kv::test::kCrashedExitCode);
    TPasswordChange(*c.Engine, file, archive).Recover();
    EXPECT_EQ(Strays(c), std::vector<std::string>{});
    if (c.OpensWith("new")) {
      ++asNew;
      ASSERT_EQ(c.Change("new", "old"), TPasswordChangeResult::Changed);
    } else {
      ASSERT_TRUE(c.OpensWith("old"));
    }
  }
  EXPECT_GT(asNew, 0) << "some kill came after the commit mark";
}

}  // namespace
}  // namespace kv::organizer::password::test
