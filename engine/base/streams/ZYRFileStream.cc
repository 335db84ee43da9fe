/*
 * Carries stream calls to one file handle and turns its status codes into stream results. Opening
 * and resizing throw on failure, while transfers report 0 and position or size queries report -1.
 * The handle's own cursor is the only position kept, so Read, Write and Seek all work from it.
 */
#include "engine/base/streams/ZYRFileStream.h"

#include <algorithm>
#include <limits>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

// The mask drops the access bits: mode 0x42 gives 0x40, which shares both reading and writing.
os::FileHandle::Share ShareOf(uint32_t mode) {
  switch (mode & 0xF0) {
    case fmShareDenyWrite:
      return os::FileHandle::Share::Read;
    case fmShareDenyNone:
      return os::FileHandle::Share::ReadWrite;
    default:
      // Compatibility and exclusive modes share with nobody; "deny read"
      // cannot let others write without reading, so it shares nothing either.
      return os::FileHandle::Share::None;
  }
}

// The largest transfer handed to the system at once.
constexpr int64_t MaxTransfer = std::numeric_limits<int32_t>::max();

}  // namespace

TZYRFileStream::TZYRFileStream(const std::string& FileName, uint32_t Mode) : FFileName(FileName), FMode(Mode) {
  // Compared as a whole before the bits are split, because fmCreate has all the access and sharing
  // bits set.
  if (Mode == fmCreate) {
    if (FHandle.Open(FileName, os::FileHandle::Access::ReadWrite, os::FileHandle::Share::None,
                     os::FileHandle::Disposition::CreateAlways) != 0)
      throw EZYRException::CreateFmt(10104, "Cannot create file. FileName = %s", FileName);
    return;
  }
  // Write-only access is served by a read-write descriptor.
  auto access = (Mode & 3) == fmOpenRead ? os::FileHandle::Access::Read : os::FileHandle::Access::ReadWrite;
  if (FHandle.Open(FileName, access, ShareOf(Mode), os::FileHandle::Disposition::OpenExisting) != 0)
    throw EZYRException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d", FileName, Mode);
}

// Uses the private constructor, so the file name stays empty and the mode stays fmCreate.
std::unique_ptr<TZYRFileStream> TZYRFileStream::CreateTemporary() {
  std::unique_ptr<TZYRFileStream> stream(new TZYRFileStream());
  if (stream->FHandle.OpenTemporary(EngineTempPath()) != 0)
    throw EZYRException::CreateFmt(10104, "Cannot create file. FileName = %s", EngineTempPath());
  return stream;
}

int64_t TZYRFileStream::Read(void* Buffer, int64_t Count) {
  if (Count < 1) return 0;
  size_t done = 0;
  // A Count of 3000000000 is cut to 2147483647, so a caller must expect a short read even when
  // more data follows.
  int rc = FHandle.Read(Buffer, static_cast<size_t>(std::min(Count, MaxTransfer)), &done);
  return rc == 0 ? static_cast<int64_t>(done) : 0;
}

int64_t TZYRFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count < 1) return 0;
  int64_t n = std::min(Count, MaxTransfer);
  // A failed write reports 0, even if some bytes had already reached the file.
  return FHandle.Write(Buffer, static_cast<size_t>(n)) == 0 ? n : 0;
}

int64_t TZYRFileStream::Seek(int64_t Offset, int Origin) {
  int64_t base = 0;
  if (Origin == os::soCurrent)
    base = Position();
  else if (Origin == os::soEnd)
    base = Size();
  else if (Origin != os::soBeginning)
    return -1;
  int64_t target;
  // A base of -1 means the position or size query failed. From the end of a 100-byte file, offset
  // -30 gives 70, while -130 gives -30 and is refused, not moved to 0.
  if (base < 0 || __builtin_add_overflow(base, Offset, &target) || target < 0 || FHandle.Seek(target) != 0)
    return -1;
  return target;
}

void TZYRFileStream::SetSize(int64_t NewSize) {
  int64_t position = Position();
  if (int rc = FHandle.SetEndOfFile(NewSize); rc != 0)
    throw EZYRException::CreateFmt(10109, "Cannot set the size of file. FileName = %s, Size = %d. ErrorCode:%d. ErrorMessage: %s",
                                   FFileName, NewSize, rc, os::FileHandle::ErrorText(rc));
  // The position was taken before the resize so it can be set again here: 80 becomes 50 after a
  // cut to 50, but stays 80 after growth to 200.
  FHandle.Seek(position > NewSize ? NewSize : position);
}

int64_t TZYRFileStream::Size() {
  int64_t size = 0;
  return FHandle.GetSize(&size) == 0 ? size : -1;
}

int64_t TZYRFileStream::Position() {
  int64_t position = 0;
  return FHandle.GetPosition(&position) == 0 ? position : -1;
}

}  // namespace kv::engine
