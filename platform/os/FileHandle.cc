#include "platform/os/FileHandle.h"

#include "platform/os/WriteHook.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace kv::os {

namespace {

// Share-mode markers: every handle holds a shared lock on the markers that
// describe it; an open tests the markers its own request conflicts with.
constexpr int64_t kMarkerReader = FileHandle::kShareMarkerBase + 0;     // opened for reading
constexpr int64_t kMarkerWriter = FileHandle::kShareMarkerBase + 1;     // opened for writing
constexpr int64_t kMarkerDenyRead = FileHandle::kShareMarkerBase + 2;   // others may not read
constexpr int64_t kMarkerDenyWrite = FileHandle::kShareMarkerBase + 3;  // others may not write

int Errno() { return errno != 0 ? errno : EIO; }

struct flock MakeLock(short type, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required by open-file-description locks
  return fl;
}

// True when another open file description holds a lock on the marker byte.
int MarkerTaken(int fd, int64_t marker, bool* taken) {
  struct flock fl = MakeLock(F_WRLCK, marker, 1);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return Errno();
  *taken = fl.l_type != F_UNLCK;
  return 0;
}

// Asks the system whether another description holds a lock on the range
// that a lock of that type would conflict with (answer.l_type F_UNLCK: none).
int QueryRange(int fd, short type, int64_t offset, int64_t length, struct flock* answer) {
  *answer = MakeLock(type, offset, length);
  return fcntl(fd, F_OFD_GETLK, answer) != 0 ? Errno() : 0;
}

}  // namespace

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept { *this = std::move(other); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    std::scoped_lock guard(FLocksGuard, other.FLocksGuard);
    FFd = std::exchange(other.FFd, -1);
    FAccess = other.FAccess;
    FHeldLocks = std::move(other.FHeldLocks);
    other.FHeldLocks.clear();
  }
  return *this;
}

void FileHandle::Reset() {
  FFd = -1;
  std::lock_guard guard(FLocksGuard);
  FHeldLocks.clear();
}

int FileHandle::Open(const std::string& path, Access access, Share share, Disposition disposition,
                     bool sequentialHint) {
  if (IsOpen()) return EBUSY;
  int flags = O_CLOEXEC | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
  switch (disposition) {
    case Disposition::OpenExisting: break;
    case Disposition::CreateAlways:
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  if (disposition != Disposition::OpenExisting && access != Access::ReadWrite) return EINVAL;
  // Not waiting in open: a FIFO named as a file would block the caller (and
  // every lock it holds) until some writer came. Reads wait as usual.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return Errno();
  if (int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    int rc = Errno();
    ::close(fd);
    return rc;
  }
  FFd = fd;
  FAccess = access;
  // The share check comes before any change: a refused CreateAlways must not
  // empty a file that another handle has open.
  if (int rc = ApplyShareMode(access, share); rc != 0) {
    ::close(fd);
    Reset();
    return rc;
  }
  if (disposition == Disposition::CreateAlways && ::ftruncate(fd, 0) != 0) {
    int rc = Errno();
    ::close(fd);
    Reset();
    return rc;
  }
  if (sequentialHint) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

int FileHandle::ApplyShareMode(Access access, Share share) {
  const bool writes = access == Access::ReadWrite;
  const bool denyRead = share == Share::None;
  const bool denyWrite = share != Share::ReadWrite;
  // Announce first, then look: of two racing opens at least one sees the other.
  const int64_t mine[] = {kMarkerReader, writes ? kMarkerWriter : -1,
                          denyRead ? kMarkerDenyRead : -1, denyWrite ? kMarkerDenyWrite : -1};
  for (int64_t marker : mine) {
    if (marker < 0) continue;
    struct flock fl = MakeLock(F_RDLCK, marker, 1);
    if (fcntl(FFd, F_OFD_SETLK, &fl) != 0) return Errno();
  }
  const int64_t conflicts[] = {kMarkerDenyRead, writes ? kMarkerDenyWrite : -1,
                               denyRead ? kMarkerReader : -1, denyWrite ? kMarkerWriter : -1};
  for (int64_t marker : conflicts) {
    if (marker < 0) continue;
    bool taken = false;
    if (int rc = MarkerTaken(FFd, marker, &taken); rc != 0) return rc;
    if (taken) return kErrShareViolation;
  }
  return 0;
}

int FileHandle::OpenTemporary(const std::string& directory) {
  if (IsOpen()) return EBUSY;
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Filesystems without O_TMPFILE: a named file, unlinked at once.
    std::string name = directory + "/ZYRXXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Errno();
    ::unlink(name.c_str());
  }
  FFd = fd;
  FAccess = Access::ReadWrite;
  return 0;
}

int FileHandle::Close() {
  if (!IsOpen()) return 0;
  // Closing the only descriptor of the description drops all its locks.
  int rc = ::close(FFd) == 0 ? 0 : Errno();
  Reset();
  return rc;
}

namespace {

// Repeats a partial transfer until count bytes have moved. A transfer of 0
// bytes is the end of the file: a read stops short there, a write fails.
template <class Transfer>
int MoveAll(size_t count, size_t* done, bool isRead, Transfer transfer) {
  *done = 0;
  while (*done < count) {
    ssize_t n = transfer(*done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) return isRead ? 0 : EIO;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

// Moves the slices from First on past Moved bytes that a vectored call
// transferred; answers the first slice with bytes left.
size_t PastMoved(std::vector<iovec>& Slices, size_t First, size_t Moved) {
  while (Moved > 0) {
    iovec& v = Slices[First];
    const size_t take = std::min(Moved, v.iov_len);
    v.iov_base = static_cast<char*>(v.iov_base) + take;
    v.iov_len -= take;
    Moved -= take;
    if (v.iov_len == 0) ++First;
  }
  return First;
}

}  // namespace

int FileHandle::ReadAt(void* buffer, size_t count, int64_t position, size_t* done) const {
  *done = 0;
  if (!IsOpen()) return EBADF;
  if (position < 0) return EINVAL;
  auto* p = static_cast<char*>(buffer);
  return MoveAll(count, done, true, [&](size_t at) {
    return ::pread(FFd, p + at, count - at, static_cast<off_t>(position + at));
  });
}

int FileHandle::ReadAtScattered(const ReadSlice* slices, size_t count, int64_t position, size_t* done) const {
  *done = 0;
  if (!IsOpen()) return EBADF;
  if (position < 0) return EINVAL;
  std::vector<iovec> pending;
  pending.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (slices[i].Size > 0) pending.push_back({slices[i].Data, slices[i].Size});
  size_t first = 0;  // the next slice to fill; a short read leaves it part filled
  while (first < pending.size()) {
    const int n = int(std::min<size_t>(pending.size() - first, IOV_MAX));
    ssize_t got = ::preadv(FFd, pending.data() + first, n, static_cast<off_t>(position + int64_t(*done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (got == 0) return 0;  // the end of the file
    *done += size_t(got);
    first = PastMoved(pending, first, size_t(got));
  }
  return 0;
}

int FileHandle::WriteAt(const void* buffer, size_t count, int64_t position) {
  if (!IsOpen()) return EBADF;
  if (position < 0) return EINVAL;
  auto* p = static_cast<const char*>(buffer);
  return detail::HookedChange(WriteEventKind::Write, FFd, position, count, [&] {
    size_t done = 0;
    return MoveAll(count, &done, false, [&](size_t at) {
      return ::pwrite(FFd, p + at, count - at, static_cast<off_t>(position + at));
    });
  });
}

int FileHandle::WriteAtGathered(const WriteSlice* slices, size_t count, int64_t position) {
  if (!IsOpen()) return EBADF;
  if (position < 0) return EINVAL;
  std::vector<iovec> pending;
  pending.reserve(count);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i)
    if (slices[i].Size > 0) {
      pending.push_back({const_cast<void*>(slices[i].Data), slices[i].Size});
      total += slices[i].Size;
    }
  return detail::HookedChange(WriteEventKind::Write, FFd, position, total, [&] {
    size_t first = 0, done = 0;  // a short write leaves the slice `first` part written
    while (first < pending.size()) {
      const int n = int(std::min<size_t>(pending.size() - first, IOV_MAX));
      const ssize_t put = ::pwritev(FFd, pending.data() + first, n, static_cast<off_t>(position + int64_t(done)));
      if (put < 0) {
        if (errno == EINTR) continue;
        return Errno();
      }
      if (put == 0) return EIO;
      done += size_t(put);
      first = PastMoved(pending, first, size_t(put));
    }
    return 0;
  });
}

int FileHandle::Read(void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (!IsOpen()) return EBADF;
  auto* p = static_cast<char*>(buffer);
  return MoveAll(count, done, true, [&](size_t at) { return ::read(FFd, p + at, count - at); });
}

int FileHandle::Write(const void* buffer, size_t count) {
  if (!IsOpen()) return EBADF;
  auto* p = static_cast<const char*>(buffer);
  return detail::HookedChange(WriteEventKind::Write, FFd, -1, count, [&] {
    size_t done = 0;
    return MoveAll(count, &done, false, [&](size_t at) { return ::write(FFd, p + at, count - at); });
  });
}

int FileHandle::Seek(int64_t position) {
  if (!IsOpen()) return EBADF;
  if (position < 0) return EINVAL;
  return ::lseek(FFd, static_cast<off_t>(position), SEEK_SET) < 0 ? Errno() : 0;
}

int FileHandle::GetPosition(int64_t* position) const {
  *position = 0;
  if (!IsOpen()) return EBADF;
  off_t at = ::lseek(FFd, 0, SEEK_CUR);
  if (at < 0) return Errno();
  *position = at;
  return 0;
}

int FileHandle::GetSize(int64_t* size) const {
  *size = 0;
  if (!IsOpen()) return EBADF;
  struct stat st {};
  if (::fstat(FFd, &st) != 0) return Errno();
  *size = st.st_size;
  return 0;
}

int FileHandle::SetEndOfFile(int64_t size) {
  if (!IsOpen()) return EBADF;
  if (size < 0) return EINVAL;
  return detail::HookedChange(WriteEventKind::SetSize, FFd, size, 0,
                              [&] { return ::ftruncate(FFd, static_cast<off_t>(size)) != 0 ? Errno() : 0; });
}

int FileHandle::Flush() {
  if (!IsOpen()) return EBADF;
  return detail::HookedChange(WriteEventKind::Sync, FFd, -1, 0, [&] { return ::fsync(FFd) != 0 ? Errno() : 0; });
}

int FileHandle::SyncData() {
  if (!IsOpen()) return EBADF;
  return detail::HookedChange(WriteEventKind::Sync, FFd, -1, 0, [&] { return ::fdatasync(FFd) != 0 ? Errno() : 0; });
}

int FileHandle::SyncDirectoryOf(const std::string& path) {
  std::string dir = path;
  size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  int rc = detail::HookedChange(WriteEventKind::Sync, fd, -1, 0, [&] { return ::fsync(fd) != 0 ? Errno() : 0; });
  ::close(fd);
  return rc;
}

int FileHandle::GetIdentity(FileIdentity* identity) const {
  *identity = {};
  if (!IsOpen()) return EBADF;
  struct stat st {};
  if (::fstat(FFd, &st) != 0) return Errno();
  *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int FileHandle::SetLock(short type, int64_t offset, int64_t length) {
  struct flock fl = MakeLock(type, offset, length);
  if (fcntl(FFd, F_OFD_SETLK, &fl) == 0) return 0;
  return (errno == EAGAIN || errno == EACCES) ? kErrLockConflict : Errno();
}

bool FileHandle::HoldsAny(int64_t offset, int64_t length) const {
  // Held ranges do not overlap, so only the nearest one below can reach in.
  auto next = FHeldLocks.lower_bound(offset);
  if (next != FHeldLocks.end() && next->first < offset + length) return true;
  if (next == FHeldLocks.begin()) return false;
  auto prev = std::prev(next);
  return prev->first + prev->second > offset;
}

int FileHandle::LockRange(int64_t offset, int64_t length) {
  if (!IsOpen()) return EBADF;
  if (offset < 0 || length <= 0 || offset > kShareMarkerBase - length) return EINVAL;
  std::lock_guard guard(FLocksGuard);
  if (HoldsAny(offset, length)) return kErrLockConflict;
  short type = FAccess == Access::ReadWrite ? F_WRLCK : F_RDLCK;
  if (int rc = SetLock(type, offset, length); rc != 0) return rc;
  FHeldLocks.emplace(offset, length);
  return 0;
}

int FileHandle::TestRange(int64_t offset, int64_t length, bool* locked, int64_t skip) {
  *locked = false;
  if (!IsOpen()) return EBADF;
  if (offset < 0 || length <= 0 || offset > kShareMarkerBase - length) return EINVAL;
  std::lock_guard guard(FLocksGuard);
  const bool skips = skip >= offset && skip < offset + length;
  const int64_t before = skips ? skip - offset : length, after = skips ? offset + length - skip - 1 : 0;
  if ((before > 0 && HoldsAny(offset, before)) || (after > 0 && HoldsAny(skip + 1, after))) {
    *locked = true;
    return 0;
  }
  // The system reports only other descriptions' locks that the lock
  // LockRange would take conflicts with; this handle's are its record.
  const short type = FAccess == Access::ReadWrite ? F_WRLCK : F_RDLCK;
  struct flock fl {};
  if (int rc = QueryRange(FFd, type, offset, length, &fl); rc != 0) return rc;
  *locked = fl.l_type != F_UNLCK;
  // The lock reported may reach into the range at the skipped byte alone
  // and hide others: then each side is asked apart.
  const int64_t reportedEnd = fl.l_len == 0 ? INT64_MAX : int64_t(fl.l_start) + fl.l_len;
  if (*locked && skips && std::max<int64_t>(fl.l_start, offset) >= skip &&
      std::min<int64_t>(reportedEnd, offset + length) <= skip + 1) {
    *locked = false;
    for (auto [from, count] : {std::pair{offset, before}, std::pair{skip + 1, after}}) {
      if (count <= 0 || *locked) continue;
      if (int rc = QueryRange(FFd, type, from, count, &fl); rc != 0) return rc;
      *locked = fl.l_type != F_UNLCK;
    }
  }
  return 0;
}

int FileHandle::UnlockRange(int64_t offset, int64_t length) {
  if (!IsOpen()) return EBADF;
  std::lock_guard guard(FLocksGuard);
  auto it = FHeldLocks.find(offset);
  if (it == FHeldLocks.end() || it->second != length) return ENOLCK;
  if (int rc = SetLock(F_UNLCK, offset, length); rc != 0) return rc;
  FHeldLocks.erase(it);
  return 0;
}

int FileHandle::QueryFile(const std::string& path, bool* readOnly) {
  *readOnly = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Errno();
  // Mode bits first: a privileged user may write anything, yet a file
  // without write permission still counts as read-only.
  *readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
  return 0;
}

int FileHandle::Identify(const std::string& path, FileIdentity* identity) {
  *identity = {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Errno();
  *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

std::string FileHandle::ErrorText(int code) { return std::system_category().message(code); }

}  // namespace kv::os
