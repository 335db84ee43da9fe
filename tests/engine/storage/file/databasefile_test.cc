/*
 * Drives a database file handle over real files in a scratch directory and checks results, error
 * codes and message texts. The tests go from a closed handle through creating and opening to
 * sizes, positions and byte locks, the last between handles and between processes. Access and
 * share modes are passed as variables because opening can change them. The final test needs no
 * file: it counts and times the attempts of the lock retry helpers.
 */
#include "engine/storage/file/ZYRDatabaseFile.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRLockRetry.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::InChild;
using testing::ScratchDir;

// Runs f, expecting an EZYRException with that code whose message holds text.
template <class F>
void ExpectEngineError(F f, int32_t code, const std::string& text) {
  // Only engine exceptions are caught, so another type escapes and fails the whole test. The text
  // is matched as a part of the message, which lets callers leave out the path.
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << code;
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), code) << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

TEST(DatabaseFileTest, ClosedHandleNamesTheRefusedOperation) {
  TZYRDatabaseFile f;
  char buf[4];
  // Each name is also the operation name expected in the message, so it must match the engine's
  // spelling exactly.
  const std::pair<const char*, std::function<void()>> ops[] = {
      {"Seek", [&] { f.Seek(0, 1); }},
      {"SetPosition", [&] { f.SetPosition(1); }},
      {"GetPosition", [&] { f.GetPosition(); }},
      {"SetSize", [&] { f.SetSize(1); }},
      {"GetSize", [&] { f.GetSize(); }},
      {"CloseFile", [&] { f.CloseFile(); }},
      {"ReadBuffer", [&] { f.ReadBuffer(buf, 1, 0, 1); }},
      {"WriteBuffer", [&] { f.WriteBuffer(buf, 1, 0, 1); }},
      {"FlushFileBuffers", [&] { f.FlushFileBuffers(); }},
      {"LockByte", [&] { f.LockByte(1, 0); }},
      {"UnlockByte", [&] { f.UnlockByte(1, 0); }},
      {"IsByteLocked", [&] { f.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { f.IsRegionLocked(1, 0); }},
  };
  for (auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    ExpectEngineError(op, 30376, std::string("Cannot perform this operation (") + name + ") on a closed file");
  }
}

TEST(DatabaseFileTest, CreateOpenAndTheirFailures) {
  ScratchDir dir;
  TZYRDatabaseFile f;
  // Both failed creates must leave the handle closed, since the same handle creates a.adb further
  // down.
  ExpectEngineError([&] { f.CreateFile(""); }, 30374, "Cannot create file with blank FileName");
  ExpectEngineError([&] { f.CreateFile(dir.File("no/such/dir")); }, 30361, "Cannot create file: '");
  uint8_t access = 1, share = 1;
  ExpectEngineError([&] { f.OpenFile(dir.File("missing.adb"), access, share); }, 11351,
                    "Error - database file '" + dir.File("missing.adb") + "' does not exists");
  access = 2;
  // File x does not exist either, yet the mode error comes back instead of 11351: modes are
  // checked before the file is looked for.
  ExpectEngineError([&] { f.OpenFile(dir.File("x"), access, share); }, 30366, "Unknown Access mode: '2'");
  access = 1, share = 7;
  ExpectEngineError([&] { f.OpenFile(dir.File("x"), access, share); }, 30367, "Unknown Share mode: '7'");

  f.CreateFile(dir.File("a.adb"));
  EXPECT_EQ(f.GetShare(), 0);  // a created file is exclusive
  ExpectEngineError([&] { f.CreateFile(dir.File("b.adb")); }, 30377, "(CreateFile) on a opened file");
  share = 1;
  // b.adb was never created, so 30377 also shows that the open handle is refused before the
  // missing file is noticed.
  ExpectEngineError([&] { f.OpenFile(dir.File("b.adb"), access, share); }, 30377, "(OpenFile)");

  // An exclusive holder refuses every other open.
  TZYRDatabaseFile other;
  access = 1, share = 1;
  ExpectEngineError([&] { other.OpenFile(dir.File("a.adb"), access, share); }, 30364, "Cannot open file:'");
  EXPECT_FALSE(other.IsOpened());
  f.CloseFile();
  // The handle that was refused above opens the same file once the exclusive holder has closed it.
  other.OpenFile(dir.File("a.adb"), access, share);
  EXPECT_TRUE(other.IsOpened());
}

TEST(DatabaseFileTest, ReadOnlyFileOpensForReading) {
  ScratchDir dir;
  { TZYRDatabaseFile f; f.CreateFile(dir.File("ro.adb")); f.WriteBuffer("abc", 1, 0, 3); }
  ::chmod(dir.File("ro.adb").c_str(), 0444);
  TZYRDatabaseFile f;
  uint8_t access = 1, share = 1;
  f.OpenFile(dir.File("ro.adb"), access, share);
  // Read and write access was asked for, and the open fell back to reading and reported that
  // through the variable.
  EXPECT_EQ(access, 0);
  char buf[3];
  EXPECT_EQ(f.ReadBuffer(buf, 10466, 0, 3), 3u);
  // The second argument is the code to raise on failure, so 10469 comes back unchanged.
  ExpectEngineError([&] { f.WriteBuffer("x", 10469, 0, 1); }, 10469,
                    "Cannot Write to file: '" + dir.File("ro.adb") + "' Position = 0, Count = 1");
}

TEST(DatabaseFileTest, SizePositionAndShortReads) {
  ScratchDir dir;
  TZYRDatabaseFile f;
  f.CreateFile(dir.File("s.adb"));
  f.WriteBuffer("0123456789", 5, 0, 10);
  EXPECT_EQ(f.GetPosition(), 10);
  f.SetSize(4);
  EXPECT_EQ(f.GetSize(), 4);
  f.SetSize(4096);
  EXPECT_EQ(f.GetSize(), 4096);
  char buf[8] = {};
  // Fewer bytes than asked is no failure of the handle: callers decide.
  EXPECT_EQ(f.ReadBuffer(buf, 5, 4090, 8), 6u);
  EXPECT_EQ(f.GetPosition(), 4096);
  EXPECT_EQ(f.ReadBuffer(buf, 5, 0, 4), 4u);
  // The first four bytes survive both the cut to 4 and the growth to 4096.
  EXPECT_EQ(std::string(buf, 4), "0123");
  ExpectEngineError([&] { f.Seek(0, -1); }, 30372, "Cannot Set File Position to -1. FileName='");
  // A nonzero code passed in replaces the default 30372, which the call above got by passing 0.
  ExpectEngineError([&] { f.Seek(777, -5); }, 777, "Cannot Set File Position to -5");
  f.FlushFileBuffers();
}

TEST(DatabaseFileTest, ExclusiveHandleGrantsEveryLock) {
  ScratchDir dir;
  TZYRDatabaseFile f;
  f.CreateFile(dir.File("x.adb"));
  EXPECT_TRUE(f.LockByte(1, 296));
  // An exclusive handle keeps no conflict between its own locks: a repeated lock succeeds, the
  // byte still tests as free, and unlocking a byte never locked succeeds too. A shared handle
  // answers the last two differently.
  EXPECT_TRUE(f.LockByte(1, 296));
  EXPECT_FALSE(f.IsByteLocked(296));
  EXPECT_TRUE(f.UnlockByte(1, 12345));
}

TEST(DatabaseFileTest, NegativeLockRangesAreEngineErrors) {
  ScratchDir dir;
  { TZYRDatabaseFile c; c.CreateFile(dir.File("x.adb")); }
  TZYRDatabaseFile exclusive, shared;
  uint8_t access = 1, share = 1;
  shared.OpenFile(dir.File("x.adb"), access, share);
  exclusive.CreateFile(dir.File("y.adb"));
  // The exclusive handle grants every valid lock, so running it here shows that the range check
  // comes before that shortcut. The first argument is the count and the second the offset, and
  // either one being negative is refused.
  for (TZYRDatabaseFile* f : {&exclusive, &shared}) {
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"LockByte", [&] { f->LockByte(-1, 0); }},
        {"UnlockByte", [&] { f->UnlockByte(1, -296); }},
        {"IsRegionLocked", [&] { f->IsRegionLocked(-5, 10); }},
    };
    for (auto& [name, op] : ops) {
      SCOPED_TRACE(name);
      ExpectEngineError(op, 30378, std::string("Cannot perform this operation (") + name + ")");
    }
  }
}

TEST(DatabaseFileTest, SharedHandlesConflictAcrossHandlesAndProcesses) {
  ScratchDir dir;
  const std::string name = dir.File("sh.adb");
  { TZYRDatabaseFile c; c.CreateFile(name); c.SetSize(1000); }
  TZYRDatabaseFile a, b;
  uint8_t access = 1, share = 1;
  a.OpenFile(name, access, share);
  b.OpenFile(name, access, share);
  EXPECT_TRUE(a.LockByte(1, 296));
  // A lock test of a byte this handle holds also answers locked.
  EXPECT_TRUE(a.IsByteLocked(296));
  // The lock belongs to the handle and not to the process: a second handle in the same process is
  // refused like a stranger.
  EXPECT_TRUE(b.IsByteLocked(296));
  EXPECT_FALSE(b.LockByte(1, 296));
  EXPECT_FALSE(b.IsByteLocked(297));
  // Ten bytes from 290 cover 290 to 299, which includes the locked 296.
  EXPECT_TRUE(b.IsRegionLocked(10, 290));
  // The child's answer adds 1 for byte 296 and 2 for byte 297, so 2 means that only the free byte
  // was granted.
  EXPECT_EQ(InChild([&] {
              TZYRDatabaseFile c;
              uint8_t ac = 1, sh = 1;
              c.OpenFile(name, ac, sh);
              return (c.LockByte(1, 296) ? 1 : 0) + (c.LockByte(1, 297) ? 2 : 0);
            }),
            2);
  EXPECT_TRUE(a.UnlockByte(1, 296));
  // The second unlock finds nothing held and answers false, after which the other handle can take
  // the byte.
  EXPECT_FALSE(a.UnlockByte(1, 296));
  EXPECT_TRUE(b.LockByte(1, 296));
  a.CloseFile();
  b.CloseFile();
}

TEST(LockRetryTest, RetriesBoundedAndSleepsAfterEveryFailure) {
  using Clock = std::chrono::steady_clock;
  // minMs is the number of failed tries times the delay, as in 3 x 30 = 90. Where no sleep is
  // expected, maxMs stays below one delay, so a single stray sleep would fail the case.
  struct Case {
    int32_t retryCount, delay, succeedAt;  // succeedAt 0 = never
    bool result;
    int calls;
    int minMs, maxMs;
  };
  const Case cases[] = {
      {0, 50, 1, false, 0, 0, 40},    // no attempt at all
      {-3, 50, 1, false, 0, 0, 40},
      {3, 30, 0, false, 3, 90, 400},  // three tries, three sleeps
      {5, 30, 1, true, 1, 0, 25},     // first try succeeds: no sleep
      {5, 30, 3, true, 3, 60, 300},   // two sleeps before the third try
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.retryCount << "/" << c.succeedAt);
    int calls = 0;
    std::vector<int32_t> attempts;
    auto start = Clock::now();
    bool r = RetryTableLockWithDelay({c.retryCount, c.delay}, [&](int32_t attempt) {
      attempts.push_back(attempt);
      // The count is raised before the comparison, so it starts at 1 and a succeedAt of 0 never
      // matches.
      return ++calls == c.succeedAt;
    });
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(calls, c.calls);
    for (size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(attempts[i], int32_t(i + 1));
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    // The second helper runs the same cases without a delay. The counter must restart, or
    // succeedAt would be compared with calls left from the first run.
    calls = 0;
    EXPECT_EQ(RetryWithDelay({c.retryCount, 0}, [&] { return ++calls == c.succeedAt; }), c.result);
  }
  EXPECT_EQ(GetRetryDelay(500, 7, 10), 500);
}

}  // namespace
}  // namespace kv::engine
