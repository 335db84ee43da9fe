#include "archive/KBXDiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/KBXException.h"

namespace kv::archive {

namespace {
constexpr off_t kShareLockByte = 0x7FFFFFFFFFFFFFF0;
}  // namespace

void TKBXDiskFile::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  FExclusive = Value;
  if (IsOpen()) Reopen();
}

void TKBXDiskFile::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  if (IsOpen()) Reopen();
}

bool TKBXDiskFile::Open(bool CreateNew) {
  Close();
  int flags = (FReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (CreateNew) flags |= O_CREAT | O_TRUNC;
  FHandle = ::open(FFileName.c_str(), flags, 0666);
  if (FHandle < 0) return false;
  struct stat st;
  if (fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  // Share mode: every opener holds a lock on one byte far beyond any data, shared
  // openers a read lock, an exclusive one a write lock, so the two exclude each other.
  struct flock fl{};
  fl.l_type = FExclusive && !FReadOnly ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockByte;
  fl.l_len = 1;
  if (fcntl(FHandle, F_OFD_SETLK, &fl) != 0) {
    Close();
    return false;
  }
#ifdef POSIX_FADV_RANDOM
  posix_fadvise(FHandle, 0, 0, POSIX_FADV_RANDOM);
#endif
  FPosition = 0;
  return true;
}

void TKBXDiskFile::Close() {
  if (FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
}

void TKBXDiskFile::Flush() {
  if (FHandle >= 0) ::fsync(FHandle);
}

void TKBXDiskFile::SetSize(int64_t NewSize) {
  if (FHandle < 0 || NewSize < 0 || ::ftruncate(FHandle, NewSize) != 0)
    throw EKBXException(std::string("TKBXDiskFile.SetSize - ") + std::strerror(FHandle < 0 ? EBADF : errno));
  FPosition = NewSize;
}

int64_t TKBXDiskFile::GetSize() {
  struct stat st;
  if (FHandle < 0 || fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}

int32_t TKBXDiskFile::Read(void* Buffer, int32_t Count) {
  if (FHandle < 0 || Count <= 0) return 0;
  int32_t done = 0;
  while (done < Count) {
    ssize_t r = ::pread(FHandle, static_cast<char*>(Buffer) + done, size_t(Count - done), FPosition);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += int32_t(r);
    FPosition += r;
  }
  return done;
}

int32_t TKBXDiskFile::Write(const void* Buffer, int32_t Count) {
  if (FHandle < 0 || Count <= 0) return 0;
  int32_t done = 0;
  while (done < Count) {
    ssize_t w =
        ::pwrite(FHandle, static_cast<const char*>(Buffer) + done, size_t(Count - done), FPosition);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += int32_t(w);
    FPosition += w;
  }
  return done;
}

int64_t TKBXDiskFile::Seek(int64_t Offset, int Origin) {
  if (FHandle < 0) return -1;
  int64_t base = Origin == 0 ? 0 : Origin == 1 ? FPosition : GetSize();
  int64_t target;
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return FPosition;
}

}  // namespace kv::archive
