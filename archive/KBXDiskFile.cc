/*
 * Reads and writes a host file through a handle, at a position the object keeps itself. Open
 * refuses whatever is not a regular file and sets the position to 0; Read, Write, Seek and SetSize
 * then move it. Open, Read, Write and Seek show failure in their results, while SetSize throws.
 */
#include "archive/KBXDiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "archive/KBXException.h"

namespace kv::archive {

using kv::os::FileHandle;

void TKBXDiskFile::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  FExclusive = Value;
  // Open reads the flags, so an open file has to be reopened, while a closed one picks them up at
  // its next Open.
  if (IsOpen()) Reopen();
}

void TKBXDiskFile::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  if (IsOpen()) Reopen();
}

bool TKBXDiskFile::Open(bool CreateNew) {
  Close();
  // Opening a FIFO (a part name planted beside the archive) would wait for
  // a writer without end: anything there but a plain file is refused first.
  struct stat there;
  // A failed stat is let through, since the file need not exist yet when CreateNew is set.
  if (::stat(FFileName.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) return false;
  int rc = FHandle.Open(FFileName, FReadOnly ? FileHandle::Access::Read : FileHandle::Access::ReadWrite,
                        FExclusive ? FileHandle::Share::None : FileHandle::Share::ReadWrite,
                        CreateNew ? FileHandle::Disposition::CreateAlways
                                  : FileHandle::Disposition::OpenExisting);
  if (rc != 0) return false;
  struct stat st;
  // Checked again on the descriptor, because the name may have come to mean another file since the
  // first test.
  if (fstat(FHandle.Descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  // Pages are read and written at scattered positions.
  posix_fadvise(FHandle.Descriptor(), 0, 0, POSIX_FADV_RANDOM);
  FPosition = 0;
  return true;
}

void TKBXDiskFile::Close() {
  if (FHandle.IsOpen()) FHandle.Close();
}

void TKBXDiskFile::Flush() {
  if (FHandle.IsOpen()) FHandle.Flush();
}

void TKBXDiskFile::SetSize(int64_t NewSize) {
  int rc = !FHandle.IsOpen() ? EBADF : NewSize < 0 ? EINVAL : FHandle.SetEndOfFile(NewSize);
  if (rc != 0) throw EKBXException("TKBXDiskFile.SetSize - " + FileHandle::ErrorText(rc));
  // The position moves to the new end, so a following Write appends.
  FPosition = NewSize;
}

int64_t TKBXDiskFile::GetSize() {
  int64_t size = 0;
  if (!FHandle.IsOpen() || FHandle.GetSize(&size) != 0) return 0;
  return size;
}

int32_t TKBXDiskFile::Read(void* Buffer, int32_t Count) {
  if (!FHandle.IsOpen() || Count <= 0) return 0;
  size_t done = 0;
  FHandle.ReadAt(Buffer, size_t(Count), FPosition, &done);
  FPosition += int64_t(done);
  return int32_t(done);
}

int32_t TKBXDiskFile::Write(const void* Buffer, int32_t Count) {
  if (!FHandle.IsOpen() || Count <= 0) return 0;
  // A failed write returns 0 and leaves the position where it was.
  if (FHandle.WriteAt(Buffer, size_t(Count), FPosition) != 0) return 0;
  FPosition += Count;
  return Count;
}

int64_t TKBXDiskFile::Seek(int64_t Offset, int Origin) {
  if (!FHandle.IsOpen()) return -1;
  // An Origin other than 0 or 1 counts from the end of the file.
  int64_t base = Origin == 0 ? 0 : Origin == 1 ? FPosition : GetSize();
  int64_t target;
  // Position 100 with Offset -150 and Origin 1 gives -50, so the result is -1 and the position
  // stays at 100. Targets beyond the end are accepted.
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return FPosition;
}

}  // namespace kv::archive
