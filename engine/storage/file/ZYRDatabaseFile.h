// TZYRDatabaseFile: the disk engine's file handle. Every byte of a database
// file passes through it; every failure is an EZYRException naming the file,
// the position, the size and the system's text. It also carries the
// non-blocking byte-range locks with which processes sharing one database
// coordinate; on an exclusively opened file no lock is ever taken and every
// lock call succeeds at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/os/FileHandle.h"

namespace kv::engine {

class TZYRDatabaseFile {
 public:
  TZYRDatabaseFile() = default;
  ~TZYRDatabaseFile();
  TZYRDatabaseFile(const TZYRDatabaseFile&) = delete;
  TZYRDatabaseFile& operator=(const TZYRDatabaseFile&) = delete;

  // Creates the file anew (replacing an existing one): read and write, exclusive.
  void CreateFile(const std::string& FileName);
  // Opens an existing file. Access 0 read only, 1 read and write; Share 0
  // exclusive, 1 shared. A file that cannot be written turns Access to 0.
  void OpenFile(const std::string& FileName, uint8_t& Access, uint8_t& Share);
  void CloseFile();

  void Seek(int32_t NativeCode, int64_t Position);
  void SetPosition(int64_t Position);
  int64_t GetPosition();
  void SetSize(int64_t Size);
  // On an exclusively opened file the size is remembered, not asked each time.
  int64_t GetSize();
  // Reads up to Count bytes at Position and answers how many arrived; fewer
  // than Count only at the end of the file. The position moves past them.
  size_t ReadBuffer(void* Buffer, int32_t NativeCode, int64_t Position, size_t Count);
  // The bytes from Position on into Slices in order; answers the bytes read.
  size_t ReadScattered(const os::FileHandle::ReadSlice* Slices, size_t Count, int32_t NativeCode, int64_t Position);
  void WriteBuffer(const void* Buffer, int32_t NativeCode, int64_t Position, size_t Count);
  // The slices one after another from Position on, in one write.
  void WriteGathered(const os::FileHandle::WriteSlice* Slices, size_t Count, int32_t NativeCode, int64_t Position);
  // Both syncs return at once when this handle has changed nothing since its
  // last successful sync (or since it was opened): there is nothing of ours
  // to put on disk, and a reader's close must not wait for the device.
  void FlushFileBuffers();
  // Data (and a changed size) on disk, without the rest of the metadata; the
  // next FlushFileBuffers still syncs.
  void SyncData();
  // Whether a write or a size change waits for the next sync.
  bool HasUnsyncedChanges() const { return FUnsynced; }

  bool LockByte(int64_t Count, int64_t Offset);
  bool UnlockByte(int64_t Count, int64_t Offset);
  bool IsByteLocked(int64_t Offset);
  // Skip: a byte of the region left out of the question (-1: none).
  bool IsRegionLocked(int64_t Count, int64_t Offset, int64_t Skip = -1);

  bool IsOpened() const { return FOpened; }
  const std::string& GetFileName() const { return FFileName; }
  uint8_t GetAccess() const { return FAccess; }
  uint8_t GetShare() const { return FShare; }
  // Device and inode of the open file.
  os::FileIdentity GetIdentity();

 private:
  void CheckOpened(const char* Operation) const;
  void CheckClosed(const char* Operation) const;
  [[noreturn]] void RaiseTransfer(int32_t NativeCode, const char* What, int64_t Position,
                                  size_t Count, int Error);
  bool LockRegion(const char* Operation, int64_t Count, int64_t Offset, bool Lock);

  std::string FFileName;  // as given by the caller
  uint8_t FAccess = 1;    // 0 read only, 1 read and write
  uint8_t FShare = 1;     // 0 exclusive, 1 shared
  os::FileHandle FHandle; // the system's handle
  int64_t FPosition = 0;  // our own file position: reads and writes are positioned
  int64_t FKnownSize = -1; // size while opened exclusively (only we change it), -1 = ask the system
  bool FOpened = false;
  bool FUnsynced = false;  // written or resized since the last successful sync
  std::optional<os::FileIdentity> FIdentity;  // of the open file, asked once
};

}  // namespace kv::engine
