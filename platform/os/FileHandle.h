// FileHandle: an open file of the operating system with the services the
// engine and the archive store expect of a desktop file API: share modes,
// 64-bit positioned and sequential I/O, and non-blocking byte-range locks.
//
// Invariants:
// - every descriptor is opened with O_CLOEXEC;
// - byte-range locks are open-file-description locks (F_OFD_SETLK), so two
//   handles conflict even inside one process, and the handle keeps a record
//   of the ranges it holds so that locking a held byte again through the same
//   handle also fails; an unlock must name exactly a range that is held;
// - share modes are emulated by shared locks on marker bytes at the very top
//   of the offset space (kShareMarkerBase), which no data or caller lock
//   reaches; an open that would violate another handle's share mode fails
//   with kErrShareViolation before the file is changed (no truncation);
// - failures are reported as errno-style codes (0 = success) that callers map
//   to their own errors; ErrorText gives the system's text for a code.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kv::os {

// Device and inode of an open file: the identity of a file whatever path spells it.
struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

class FileHandle {
 public:
  enum class Access { Read, ReadWrite };
  // What other handles may do while this one is open.
  enum class Share { None, Read, ReadWrite };
  enum class Disposition {
    OpenExisting,  // fail with ENOENT when missing
    CreateAlways,  // create, or empty an existing file
    CreateNew,     // fail with EEXIST when present
    OpenAlways,    // open, creating when missing
  };

  static constexpr int kErrShareViolation = EBUSY;  // another handle's share mode refuses
  static constexpr int kErrLockConflict = EAGAIN;   // the range is locked by some handle
  // First byte of the share-mode markers; caller locks must end below it.
  static constexpr int64_t kShareMarkerBase = INT64_C(0x7FFFFFFFFFFFFF00);

  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens path; sequentialHint tells the system the file is read front to back.
  int Open(const std::string& path, Access access, Share share, Disposition disposition,
           bool sequentialHint = false);
  // Opens a new, already unlinked temporary file (mode 0600) in directory;
  // exclusive, read and write.
  int OpenTemporary(const std::string& directory);
  int Close();
  bool IsOpen() const { return FFd >= 0; }
  Access GetAccess() const { return FAccess; }

  // Positioned I/O; does not move the sequential position. ReadAt stops short
  // only at the end of the file (done tells how many bytes arrived);
  // WriteAt writes everything or fails.
  int ReadAt(void* buffer, size_t count, int64_t position, size_t* done) const;
  // One piece of a scattered read.
  struct ReadSlice {
    void* Data;
    size_t Size;
  };
  // Reads the bytes from position on into the slices in order, as ReadAt
  // reads into one buffer, with as few system calls as the system allows.
  int ReadAtScattered(const ReadSlice* slices, size_t count, int64_t position, size_t* done) const;
  int WriteAt(const void* buffer, size_t count, int64_t position);
  // One piece of a gathered write.
  struct WriteSlice {
    const void* Data;
    size_t Size;
  };
  // Writes the slices one after another from position on, as WriteAt writes
  // one buffer (one change for the write hook), with as few system calls as
  // the system allows.
  int WriteAtGathered(const WriteSlice* slices, size_t count, int64_t position);
  // Sequential I/O at the current position, which moves past the bytes moved.
  int Read(void* buffer, size_t count, size_t* done);
  int Write(const void* buffer, size_t count);
  int Seek(int64_t position);  // absolute
  int GetPosition(int64_t* position) const;

  int GetSize(int64_t* size) const;
  int SetEndOfFile(int64_t size);  // cuts or extends
  int Flush();     // data and metadata reach the disk (fsync)
  int SyncData();  // data, and the size when it changed, reach the disk (fdatasync)
  int GetIdentity(FileIdentity* identity) const;

  // Non-blocking exclusive lock of [offset, offset + length); kErrLockConflict
  // when any handle, this one included, holds a byte of it. On a read-only
  // handle the system grants only shared locks, so the lock taken is shared:
  // it still excludes every read-write holder and this handle's own record.
  int LockRange(int64_t offset, int64_t length);
  // Releases a range locked before through this handle, exactly as locked.
  int UnlockRange(int64_t offset, int64_t length);
  // Whether LockRange of that range would meet a conflict now (*locked),
  // asked without taking the lock: one query of the system, after this
  // handle's own record. A skip byte inside the range is left out of the
  // question (still one query as a rule).
  int TestRange(int64_t offset, int64_t length, bool* locked, int64_t skip = -1);

  int Descriptor() const { return FFd; }

  // ENOENT when path does not exist; readOnly tells whether it cannot be written.
  static int QueryFile(const std::string& path, bool* readOnly);
  static int Identify(const std::string& path, FileIdentity* identity);
  static std::string ErrorText(int code);
  // Makes the folder holding path durable (a file created or removed in it).
  static int SyncDirectoryOf(const std::string& path);

 private:
  int ApplyShareMode(Access access, Share share);
  int SetLock(short type, int64_t offset, int64_t length);
  // Whether this handle holds a byte of the range; FLocksGuard held.
  bool HoldsAny(int64_t offset, int64_t length) const;
  void Reset();

  int FFd = -1;                        // the descriptor, -1 while closed
  Access FAccess = Access::Read;       // how the descriptor was opened
  mutable std::mutex FLocksGuard;      // guards FHeldLocks
  std::map<int64_t, int64_t> FHeldLocks;  // caller locks held: offset -> length
};

}  // namespace kv::os
