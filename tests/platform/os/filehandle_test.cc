/*
 * Runs file handles against a real file in a temporary folder and checks the error code each call
 * returns, 0 meaning success. Conflicts over share modes and byte locks are provoked between two
 * handles of one process and again from a child process, since both must be refused alike. Other
 * tests follow the bytes through positioned, sequential, gathered and scattered transfers and read
 * them back. The rest covers file identity, the read-only query, nameless temporary files and what
 * a moved handle carries along.
 */
#include "platform/os/FileHandle.h"
#include "platform/os/WriteHook.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kv::os {
namespace {

namespace fs = std::filesystem;
using Access = FileHandle::Access;
using Share = FileHandle::Share;
using Disp = FileHandle::Disposition;

class FileHandleTest : public ::testing::Test {
 protected:
  // Only names the file. Each test creates it with the disposition it needs, and some count on its
  // absence at the start, such as the ENOENT of QueryFile.
  void SetUp() override { FPath = (FDir / "f.dat").string(); }

  // The body's return value comes back to the parent, which does the checking. Bodies therefore
  // return codes instead of using test assertions, whose failures would stay in the child.
  static int InChild(const std::function<int()>& body) { return kv::test::InChild(body); }

  kv::test::TempDir FTemp;
  // Refers into FTemp, so FTemp must stay declared above it: members are initialised in order of
  // declaration.
  const fs::path& FDir = FTemp.Path();
  std::string FPath;
};

TEST_F(FileHandleTest, ShareModesFollowTheDesktopRules) {
  struct Case {
    Access firstAccess;
    Share firstShare;
    Access secondAccess;
    Share secondShare;
    bool allowed;
  };
  // An open succeeds only if each side's access fits what the other side shares. In the last row
  // the first handle writes and shares reading; the second only reads and shares both, so it is
  // allowed. In the fifth row the second wants to write where the first shares reading alone, so
  // it is refused.
  const Case cases[] = {
      {Access::ReadWrite, Share::ReadWrite, Access::ReadWrite, Share::ReadWrite, true},
      {Access::ReadWrite, Share::None, Access::Read, Share::ReadWrite, false},
      {Access::Read, Share::ReadWrite, Access::ReadWrite, Share::None, false},
      {Access::Read, Share::Read, Access::Read, Share::ReadWrite, true},
      {Access::Read, Share::Read, Access::ReadWrite, Share::ReadWrite, false},
      // The second asks others not to write, but the first already writes.
      {Access::ReadWrite, Share::ReadWrite, Access::Read, Share::Read, false},
      {Access::Read, Share::ReadWrite, Access::Read, Share::Read, true},
      {Access::ReadWrite, Share::Read, Access::Read, Share::ReadWrite, true},
  };
  { FileHandle c; ASSERT_EQ(c.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateNew), 0); }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.firstAccess) << int(c.firstShare) << "/"
                                      << int(c.secondAccess) << int(c.secondShare));
    // Lives for one row only; a share mode still held from the row before would spoil the next
    // open.
    FileHandle first;
    ASSERT_EQ(first.Open(FPath, c.firstAccess, c.firstShare, Disp::OpenExisting), 0);
    // Same process, a second handle.
    FileHandle second;
    EXPECT_EQ(second.Open(FPath, c.secondAccess, c.secondShare, Disp::OpenExisting),
              c.allowed ? 0 : FileHandle::kErrShareViolation);
    // Closed before the child starts, so that the child is measured against the first handle
    // alone.
    second.Close();
    // Another process.
    int rc = InChild([&] {
      FileHandle h;
      return h.Open(FPath, c.secondAccess, c.secondShare, Disp::OpenExisting);
    });
    EXPECT_EQ(rc, c.allowed ? 0 : FileHandle::kErrShareViolation);
  }
  // Once the exclusive holder has closed, the file opens again.
  FileHandle a, b;
  ASSERT_EQ(a.Open(FPath, Access::ReadWrite, Share::None, Disp::OpenExisting), 0);
  a.Close();
  EXPECT_EQ(b.Open(FPath, Access::ReadWrite, Share::None, Disp::OpenExisting), 0);
}

TEST_F(FileHandleTest, RefusedCreateLeavesTheFileIntact) {
  FileHandle holder;
  ASSERT_EQ(holder.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateAlways), 0);
  ASSERT_EQ(holder.WriteAt("abcdef", 6, 0), 0);
  FileHandle other;
  // CreateAlways empties an existing file, so the share check has to come before the truncation.
  // The size of 6 read through the holder below shows that the refused call did not touch the
  // contents.
  EXPECT_EQ(other.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateAlways),
            FileHandle::kErrShareViolation);
  int64_t size = 0;
  ASSERT_EQ(holder.GetSize(&size), 0);
  EXPECT_EQ(size, 6);
  holder.Close();
  // The same call as the refused one; with the holder gone it succeeds and now does empty the
  // file.
  ASSERT_EQ(other.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateAlways), 0);
  ASSERT_EQ(other.GetSize(&size), 0);
  EXPECT_EQ(size, 0);
  FileHandle again;
  // The file is still held with Share::None here, yet CreateNew reports that it exists and not a
  // share violation.
  EXPECT_EQ(again.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateNew), EEXIST);
  EXPECT_EQ(again.Open((FDir / "missing").string(), Access::Read, Share::ReadWrite,
                       Disp::OpenExisting),
            ENOENT);
}

TEST_F(FileHandleTest, ByteLocksConflictBetweenHandlesAndProcesses) {
  FileHandle a, b;
  ASSERT_EQ(a.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::CreateAlways), 0);
  ASSERT_EQ(b.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenExisting), 0);

  ASSERT_EQ(a.LockRange(296, 1), 0);
  // The same handle again, an overlapping range, another handle, another process.
  EXPECT_EQ(a.LockRange(296, 1), FileHandle::kErrLockConflict);
  // Covers bytes 290 to 299, so it meets the held byte 296 without starting at it.
  EXPECT_EQ(a.LockRange(290, 10), FileHandle::kErrLockConflict);
  EXPECT_EQ(b.LockRange(296, 1), FileHandle::kErrLockConflict);
  EXPECT_EQ(InChild([&] {
              FileHandle h;
              // A result of 100 stands for a failed setup in the child, so it cannot pass for a
              // lock answer.
              if (h.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenExisting) != 0)
                return 100;
              return h.LockRange(296, 1);
            }),
            FileHandle::kErrLockConflict);
  // A test answers what a lock would meet, and takes nothing: the own
  // handle's bytes, another handle's, another process's, and free ones.
  bool locked = false;
  EXPECT_EQ(a.TestRange(290, 10, &locked), 0);
  EXPECT_TRUE(locked);
  EXPECT_EQ(b.TestRange(296, 1, &locked), 0);
  EXPECT_TRUE(locked);
  // Bytes 297 to 299 begin right after the held byte, so the answer must turn from true to false.
  EXPECT_EQ(b.TestRange(297, 3, &locked), 0);
  EXPECT_FALSE(locked);
  EXPECT_EQ(InChild([&] {
              FileHandle h;
              bool taken = false;
              // Bytes 280 to 299 include 296, which the parent holds through its handle a.
              if (h.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenExisting) != 0 ||
                  h.TestRange(280, 20, &taken) != 0)
                return 100;
              return taken ? 1 : 0;
            }),
            1);
  EXPECT_EQ(a.TestRange(-1, 1, &locked), EINVAL);
  // Neighbouring bytes stay free.
  EXPECT_EQ(b.LockRange(297, 1), 0);
  EXPECT_EQ(b.LockRange(295, 1), 0);

  // An unlock must name a held range exactly.
  EXPECT_EQ(a.UnlockRange(296, 2), ENOLCK);
  // The range is right but the handle is not: b cannot release what a holds, even within one
  // process.
  EXPECT_EQ(b.UnlockRange(296, 1), ENOLCK);
  ASSERT_EQ(a.UnlockRange(296, 1), 0);
  EXPECT_EQ(b.LockRange(296, 1), 0);
  EXPECT_EQ(a.LockRange(296, 1), FileHandle::kErrLockConflict);

  // Bad ranges, and the share markers stay out of reach.
  EXPECT_EQ(a.LockRange(10, 0), EINVAL);
  EXPECT_EQ(a.LockRange(-1, 1), EINVAL);
  EXPECT_EQ(a.LockRange(FileHandle::kShareMarkerBase, 1), EINVAL);

  // Closing drops the handle's locks.
  b.Close();
  // Byte 296 had passed to b above, so this succeeds only because closing b released it.
  EXPECT_EQ(a.LockRange(296, 1), 0);
}

// A range test may leave one byte out (a session's own byte in a plane of
// lock bytes): a lock elsewhere in the range still counts, whoever holds it,
// also when another lock on the skipped byte is the one the system names.
TEST_F(FileHandleTest, RangeTestLeavesTheSkippedByteOut) {
  struct Case {
    bool Own;                                   // held through the asking handle
    // The order of locking matters: two rows hold bytes 10 and 12 in opposite orders, so the
    // answer cannot depend on which lock is found first.
    std::vector<std::pair<int64_t, int64_t>> Held;  // offset, length
    // A Skip of -1 leaves no byte out.
    int64_t Offset, Length, Skip;
    bool Locked;
  };
  // Offset 5 with length 10 asks about bytes 5 to 14. A lock on 9 to 11 still counts when 10 is
  // skipped, because 9 and 11 remain. A lock on 10 to 19 counts too, but not when the length is 6:
  // the question then ends at byte 10, the skipped one. Locks on 4 and 15 lie just outside both
  // ends.
  const Case cases[] = {
      {false, {{10, 1}}, 5, 10, 10, false},
      {false, {{10, 1}, {12, 1}}, 5, 10, 10, true},
      {false, {{12, 1}, {10, 1}}, 5, 10, 10, true},
      {false, {{9, 3}}, 5, 10, 10, true},
      {false, {{10, 10}}, 5, 10, 10, true},
      {false, {{10, 10}}, 5, 6, 10, false},
      {false, {{10, 1}}, 5, 10, -1, true},
      {false, {{4, 1}, {15, 1}}, 5, 10, 5, false},
      {true, {{10, 1}}, 5, 10, 10, false},
      {true, {{11, 1}}, 5, 10, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Length) + " skip " + std::to_string(c.Skip));
    FileHandle asker, holder;
    // OpenAlways creates the file for the first row and reuses it for the later ones.
    ASSERT_EQ(asker.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenAlways), 0);
    ASSERT_EQ(holder.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenExisting), 0);
    for (const auto& held : c.Held) ASSERT_EQ((c.Own ? asker : holder).LockRange(held.first, held.second), 0);
    // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails the
    // row.
    bool locked = !c.Locked;
    EXPECT_EQ(asker.TestRange(c.Offset, c.Length, &locked, c.Skip), 0);
    EXPECT_EQ(locked, c.Locked);
  }
}

TEST_F(FileHandleTest, KilledHolderLosesItsLocks) {
  { FileHandle c; ASSERT_EQ(c.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateNew), 0); }
  // The child reports through this pipe once it has tried its lock; without that the parent could
  // ask before the lock exists.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = kv::test::StartChild([&] {
    FileHandle h;
    char ok = h.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenExisting) == 0 &&
                      h.LockRange(1000, 4) == 0
                  ? 'y'
                  : 'n';
    (void)::write(ready[1], &ok, 1);
    ::pause();
    return 0;
  });
  char ok = 0;
  // Blocks until the child has written its byte; 'n' means its open or lock failed, and the test
  // stops at the next check.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  FileHandle mine;
  ASSERT_EQ(mine.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenExisting), 0);
  // Byte 1002 lies within the child's locked bytes 1000 to 1003.
  EXPECT_EQ(mine.LockRange(1002, 1), FileHandle::kErrLockConflict);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Sending the signal alone would not be enough: the waitpid before this makes sure the child has
  // ended, and the system has dropped its locks, when the range is tried again.
  EXPECT_EQ(mine.LockRange(1002, 1), 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FileHandleTest, ReadOnlyHandleLocksExcludeWriters) {
  { FileHandle c; ASSERT_EQ(c.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateNew), 0); }
  FileHandle reader, writer;
  ASSERT_EQ(reader.Open(FPath, Access::Read, Share::ReadWrite, Disp::OpenExisting), 0);
  ASSERT_EQ(writer.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::OpenExisting), 0);
  // A handle opened only for reading must still get an exclusive lock: the next two calls are
  // refused, one on the same handle and one on the writer.
  ASSERT_EQ(reader.LockRange(5, 1), 0);
  EXPECT_EQ(reader.LockRange(5, 1), FileHandle::kErrLockConflict);
  EXPECT_EQ(writer.LockRange(5, 1), FileHandle::kErrLockConflict);
  bool locked = false;
  EXPECT_EQ(writer.TestRange(5, 1, &locked), 0);
  EXPECT_TRUE(locked);
  EXPECT_EQ(reader.WriteAt("x", 1, 0), EBADF);
}

TEST_F(FileHandleTest, PositionedAndSequentialIo) {
  FileHandle h;
  ASSERT_EQ(h.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateAlways, true), 0);
  // Descriptors never leak into child programs.
  EXPECT_NE(::fcntl(h.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);

  // Beyond 4 GiB, to show offsets are 64-bit (the file is sparse).
  const int64_t far = (int64_t{1} << 32) + 17;
  ASSERT_EQ(h.WriteAt("tail", 4, far), 0);
  int64_t size = 0;
  ASSERT_EQ(h.GetSize(&size), 0);
  EXPECT_EQ(size, far + 4);
  char buf[8] = {};
  size_t done = 0;
  // A read across the end stops short without failing.
  ASSERT_EQ(h.ReadAt(buf, sizeof buf, far, &done), 0);
  // The buffer holds 8 bytes but only 4 lie before the end of the file, so the count, not the
  // return code, tells how much arrived.
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buf, 4), "tail");

  // The size can be set both ways: this cuts the file down to 10 bytes, and the later call extends
  // it to 100.
  ASSERT_EQ(h.SetEndOfFile(10), 0);
  ASSERT_EQ(h.GetSize(&size), 0);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(h.SetEndOfFile(100), 0);
  ASSERT_EQ(h.GetSize(&size), 0);
  EXPECT_EQ(size, 100);

  ASSERT_EQ(h.Seek(20), 0);
  // The sequential write moves the position from 20 to 23. Seeking back to 21 then reads the last
  // two of the three bytes, "bc".
  ASSERT_EQ(h.Write("abc", 3), 0);
  int64_t pos = 0;
  ASSERT_EQ(h.GetPosition(&pos), 0);
  EXPECT_EQ(pos, 23);
  ASSERT_EQ(h.Seek(21), 0);
  ASSERT_EQ(h.Read(buf, 2, &done), 0);
  EXPECT_EQ(std::string(buf, done), "bc");
  EXPECT_EQ(h.Seek(-1), EINVAL);
  EXPECT_EQ(h.Flush(), 0);
  EXPECT_EQ(h.SetEndOfFile(-5), EINVAL);

  h.Close();
  EXPECT_EQ(h.ReadAt(buf, 1, 0, &done), EBADF);
  EXPECT_EQ(h.LockRange(0, 1), EBADF);
}

// Gathered writes and scattered reads of more slices than one system call
// takes (empty ones among them): the bytes land in order, and a write hook
// sees the gathered write as one write of its whole length.
TEST_F(FileHandleTest, GatheredWriteAndScatteredReadOfManySlices) {
  // Static so that the hook, a lambda without captures, can reach it. It is cleared at the start
  // because it outlives a single run of the test.
  static std::vector<WriteEvent> events;
  events.clear();
  const WriteHookFunction before = SetWriteHook([](const WriteEvent& e) { events.push_back(e); });
  FileHandle h;
  ASSERT_EQ(h.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateAlways), 0);
  std::string bytes;
  std::vector<size_t> sizes;
  // Slice lengths cycle through 0 to 6, which gives 3000 slices and 8994 bytes in all. The letters
  // depend on both slice and place, so a lost or shifted slice shows up in the comparison.
  for (size_t i = 0; i < 3000; ++i) {
    sizes.push_back(i % 7);
    for (size_t k = 0; k < i % 7; ++k) bytes.push_back(char('a' + (i + k) % 26));
  }
  std::vector<FileHandle::WriteSlice> out;
  // The slices point into the string, so it must not grow from here on. The step adds the current
  // slice's length and then moves to the next slice.
  for (size_t i = 0, at = 0; i < sizes.size(); at += sizes[i++]) out.push_back({bytes.data() + at, sizes[i]});
  ASSERT_EQ(h.WriteAtGathered(out.data(), out.size(), 5), 0);
  // Puts the earlier hook back, so later writes are no longer recorded here.
  SetWriteHook(before);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, WriteEventKind::Write);
  EXPECT_EQ(events[0].Position, 5);
  EXPECT_EQ(events[0].Count, bytes.size());

  // Five bytes longer than the data, because this read starts at 0 while the data was written at
  // offset 5.
  std::string back(bytes.size() + 5, '\0'), scattered(bytes.size(), '\0');
  size_t done = 0;
  ASSERT_EQ(h.ReadAt(back.data(), back.size(), 0, &done), 0);
  EXPECT_EQ(done, bytes.size() + 5);
  EXPECT_EQ(back.substr(5), bytes);
  std::vector<FileHandle::ReadSlice> in;
  for (size_t i = 0, at = 0; i < sizes.size(); at += sizes[i++]) in.push_back({scattered.data() + at, sizes[i]});
  ASSERT_EQ(h.ReadAtScattered(in.data(), in.size(), 5, &done), 0);
  // The count is the total over the slices, not that of the last system call.
  EXPECT_EQ(done, bytes.size());
  EXPECT_EQ(scattered, bytes);
  h.Close();
  EXPECT_EQ(h.WriteAtGathered(out.data(), out.size(), 0), EBADF);
}

TEST_F(FileHandleTest, IdentityIgnoresTheSpellingOfThePath) {
  FileHandle h;
  ASSERT_EQ(h.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::CreateAlways), 0);
  // Three ways to the same file follow: the open handle, this link and a path with a dot in it.
  // Their identities must be equal, so the link has to be followed to its target.
  fs::create_symlink(FPath, FDir / "link");
  FileIdentity viaHandle, viaLink, viaDots, other;
  ASSERT_EQ(h.GetIdentity(&viaHandle), 0);
  ASSERT_EQ(FileHandle::Identify((FDir / "link").string(), &viaLink), 0);
  ASSERT_EQ(FileHandle::Identify((FDir / "." / "f.dat").string(), &viaDots), 0);
  EXPECT_EQ(viaHandle, viaLink);
  EXPECT_EQ(viaHandle, viaDots);
  { FileHandle o; ASSERT_EQ(o.Open((FDir / "g").string(), Access::ReadWrite, Share::None, Disp::CreateNew), 0); }
  ASSERT_EQ(FileHandle::Identify((FDir / "g").string(), &other), 0);
  EXPECT_NE(viaHandle, other);
  EXPECT_EQ(FileHandle::Identify((FDir / "none").string(), &other), ENOENT);
}

TEST_F(FileHandleTest, QueryFileSeesReadOnlyMode) {
  // Starts as true, so the later check for false proves that the query wrote its answer.
  bool readOnly = true;
  EXPECT_EQ(FileHandle::QueryFile(FPath, &readOnly), ENOENT);
  { FileHandle c; ASSERT_EQ(c.Open(FPath, Access::ReadWrite, Share::None, Disp::CreateNew), 0); }
  ASSERT_EQ(FileHandle::QueryFile(FPath, &readOnly), 0);
  EXPECT_FALSE(readOnly);
  ::chmod(FPath.c_str(), 0444);
  ASSERT_EQ(FileHandle::QueryFile(FPath, &readOnly), 0);
  EXPECT_TRUE(readOnly);
}

TEST_F(FileHandleTest, TemporaryFileHasNoName) {
  FileHandle t;
  // Takes the folder to create in, not a file name.
  ASSERT_EQ(t.OpenTemporary(FDir.string()), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(t.Descriptor(), &st), 0);
  // No directory entry points at the file, which is why the folder still counts as empty below
  // while the data can be written and read through the handle.
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::is_empty(FDir));
  ASSERT_EQ(t.WriteAt("data", 4, 0), 0);
  char buf[4];
  size_t done = 0;
  ASSERT_EQ(t.ReadAt(buf, 4, 0, &done), 0);
  EXPECT_EQ(std::string(buf, done), "data");
  EXPECT_NE(t.OpenTemporary(FDir.string()), 0);  // already open
}

TEST_F(FileHandleTest, MovedHandleKeepsItsLocks) {
  FileHandle a;
  ASSERT_EQ(a.Open(FPath, Access::ReadWrite, Share::ReadWrite, Disp::CreateAlways), 0);
  ASSERT_EQ(a.LockRange(7, 1), 0);
  FileHandle b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  // The refusal shows that the new handle knows the range as held, and the exact unlock after it
  // succeeds only for the lock's owner.
  EXPECT_EQ(b.LockRange(7, 1), FileHandle::kErrLockConflict);
  EXPECT_EQ(b.UnlockRange(7, 1), 0);
  EXPECT_FALSE(FileHandle::ErrorText(ENOENT).empty());
}

}  // namespace
}  // namespace kv::os
