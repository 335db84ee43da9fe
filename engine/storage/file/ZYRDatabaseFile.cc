/*
 * Wraps one system file handle with open/closed checks, a file position held in memory and
 * exceptions that carry the system's error text. Reads and writes pass their position through
 * Seek, hand it explicitly to the handle and then advance FPosition by the bytes transferred.
 * FKnownSize holds the size while the file is open exclusively, and FUnsynced decides whether a
 * sync call reaches the system. CreateFile and OpenFile need a closed object, the transfer, size,
 * sync and lock calls an open one; after CloseFile the object can be opened again.
 */
#include "engine/storage/file/ZYRDatabaseFile.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

using os::FileHandle;

TZYRDatabaseFile::~TZYRDatabaseFile() {
  // The result of Close is dropped because an exception leaving a destructor ends the program. A
  // caller that has to learn of a failed close calls CloseFile first.
  if (FOpened) FHandle.Close();
}

void TZYRDatabaseFile::CheckOpened(const char* Operation) const {
  if (!FOpened)
    throw EZYRException::CreateFmt(30376, "Cannot perform this operation (%s) on a closed file",
                                   Operation);
}

void TZYRDatabaseFile::CheckClosed(const char* Operation) const {
  if (FOpened)
    throw EZYRException::CreateFmt(30377, "Cannot perform this operation (%s) on a opened file",
                                   Operation);
}

void TZYRDatabaseFile::CreateFile(const std::string& FileName) {
  CheckClosed("CreateFile");
  if (FileName.empty()) throw EZYRException(30374, "Cannot create file with blank FileName");
  FFileName = FileName;
  FAccess = 1;
  // Share 0 lets GetSize remember the size and makes the lock calls succeed without asking the
  // system.
  FShare = 0;
  int rc = FHandle.Open(FileName, FileHandle::Access::ReadWrite, FileHandle::Share::None,
                        FileHandle::Disposition::CreateAlways, true);
  if (rc != 0)
    throw EZYRException::CreateFmt(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                                   FileName, rc, FileHandle::ErrorText(rc));
  // The object may have served another file before, so position, size and identity start over.
  FPosition = 0;
  FKnownSize = -1;
  FIdentity.reset();
  FUnsynced = true;  // a created file is new on disk
  // Set last: a throw above leaves the object closed, and the destructor then does not close a
  // handle that was not opened.
  FOpened = true;
}

// Access and Share go in and out. They are written back after the open has succeeded, so a failed
// call leaves the caller's values as they were.
void TZYRDatabaseFile::OpenFile(const std::string& FileName, uint8_t& Access, uint8_t& Share) {
  CheckClosed("OpenFile");
  FFileName = FileName;
  FAccess = Access;
  FShare = Share;
  if (Access > 1) throw EZYRException::CreateFmt(30366, "Unknown Access mode: '%d'", Access);
  if (Share > 1) throw EZYRException::CreateFmt(30367, "Unknown Share mode: '%d'", Share);
  bool readOnly = false;
  // Only a missing file is reported here; another query error falls through to Open, which gives
  // its own error code.
  if (FileHandle::QueryFile(FileName, &readOnly) == ENOENT)
    throw EZYRException::CreateFmt(11351, "Error - database file '%s' does not exists", FileName);
  // A request for Access 1 on a read-only file goes on as Access 0: the handle is opened for
  // reading and the caller gets 0 back.
  if (readOnly) FAccess = 0;
  int rc = FHandle.Open(FileName, FAccess == 0 ? FileHandle::Access::Read : FileHandle::Access::ReadWrite,
                        FShare == 0 ? FileHandle::Share::None : FileHandle::Share::ReadWrite,
                        FileHandle::Disposition::OpenExisting, true);
  if (rc != 0)
    throw EZYRException::CreateFmt(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                   FileName, rc, FileHandle::ErrorText(rc));
  FPosition = 0;
  FKnownSize = -1;
  FIdentity.reset();
  FUnsynced = false;
  FOpened = true;
  Access = FAccess;
  Share = FShare;
}

void TZYRDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  // Cleared before the close, so that even after a failed one the object counts as closed and the
  // destructor does not close the handle a second time.
  FOpened = false;
  FKnownSize = -1;
  FIdentity.reset();
  if (int rc = FHandle.Close(); rc != 0)
    throw EZYRException::CreateFmt(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                                   FFileName, rc, FileHandle::ErrorText(rc));
}

// Makes no system call for a valid position: it checks and records it. A position past the end is
// accepted here. A nonzero NativeCode replaces the default error code, so Seek(0, -5) raises 30372
// and Seek(30361, -5) raises 30361.
void TZYRDatabaseFile::Seek(int32_t NativeCode, int64_t Position) {
  CheckOpened("Seek");
  if (Position < 0) {
    int64_t size = 0;
    // The size serves the message alone; a failure to get it is ignored so that the bad position
    // is still what gets reported.
    FHandle.GetSize(&size);
    throw EZYRException::CreateFmt(
        NativeCode != 0 ? NativeCode : 30372,
        "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d", Position,
        FFileName, FPosition, size);
  }
  FPosition = Position;
}

void TZYRDatabaseFile::SetPosition(int64_t Position) {
  CheckOpened("SetPosition");
  Seek(0, Position);
}

int64_t TZYRDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  return FPosition;
}

void TZYRDatabaseFile::SetSize(int64_t Size) {
  CheckOpened("SetSize");
  // Rejects a negative size and also moves the position to the new end: after SetSize(4096)
  // FPosition is 4096.
  Seek(30372, Size);
  // Forgotten before the change, since after a failed one the old size may no longer hold.
  FKnownSize = -1;
  FUnsynced = true;
  if (int rc = FHandle.SetEndOfFile(Size); rc != 0)
    throw EZYRException::CreateFmt(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                                   FFileName, Size, rc, FileHandle::ErrorText(rc));
  if (FShare == 0) FKnownSize = Size;
}

int64_t TZYRDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  // 0 is a valid remembered size; only a negative value means unknown.
  if (FKnownSize >= 0) return FKnownSize;
  int64_t size = 0;
  if (int rc = FHandle.GetSize(&size); rc != 0)
    throw EZYRException::CreateFmt(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                   FFileName, rc, FileHandle::ErrorText(rc));
  // With Share 1 another process can change the size, so it is not remembered.
  if (FShare == 0) FKnownSize = size;
  return size;
}

// What becomes the start of the format string and must hold no format specifier. The FilePosition
// shown differs by caller: a failed read has already counted the bytes that arrived, a failed
// write still stands at Position.
void TZYRDatabaseFile::RaiseTransfer(int32_t NativeCode, const char* What, int64_t Position,
                                     size_t Count, int Error) {
  int64_t size = 0;
  FHandle.GetSize(&size);
  std::string fmt = std::string(What) +
                    ": '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                    "ErrorCode:%d. ErrorMessage: %s";
  throw EZYRException::CreateFmt(NativeCode, fmt, FFileName, Position, Count, FPosition, size, Error,
                                 FileHandle::ErrorText(Error));
}

size_t TZYRDatabaseFile::ReadBuffer(void* Buffer, int32_t NativeCode, int64_t Position, size_t Count) {
  CheckOpened("ReadBuffer");
  Seek(NativeCode, Position);
  size_t done = 0;
  int rc = FHandle.ReadAt(Buffer, Count, Position, &done);
  // Advanced before the error check and by the bytes that arrived: 20 of 50 bytes read at position
  // 100 leave FPosition at 120.
  FPosition = Position + static_cast<int64_t>(done);
  if (rc != 0) RaiseTransfer(NativeCode, "Cannot Read from file", Position, Count, rc);
  return done;
}

size_t TZYRDatabaseFile::ReadScattered(const os::FileHandle::ReadSlice* Slices, size_t Count, int32_t NativeCode,
                                       int64_t Position) {
  CheckOpened("ReadBuffer");
  Seek(NativeCode, Position);
  size_t done = 0;
  int rc = FHandle.ReadAtScattered(Slices, Count, Position, &done);
  FPosition = Position + static_cast<int64_t>(done);
  if (rc != 0) {
    // Count is the number of slices here, so the byte count for the message has to be summed.
    size_t total = 0;
    for (size_t i = 0; i < Count; ++i) total += Slices[i].Size;
    RaiseTransfer(NativeCode, "Cannot Read from file", Position, total, rc);
  }
  return done;
}

void TZYRDatabaseFile::WriteBuffer(const void* Buffer, int32_t NativeCode, int64_t Position,
                                   size_t Count) {
  // One slice sends a plain write through WriteGathered, which keeps the position, size and sync
  // bookkeeping in one place.
  const os::FileHandle::WriteSlice slice{Buffer, Count};
  WriteGathered(&slice, 1, NativeCode, Position);
}

void TZYRDatabaseFile::WriteGathered(const os::FileHandle::WriteSlice* Slices, size_t Count, int32_t NativeCode,
                                     int64_t Position) {
  CheckOpened("WriteBuffer");
  Seek(NativeCode, Position);
  size_t total = 0;
  for (size_t i = 0; i < Count; ++i) total += Slices[i].Size;
  FUnsynced = true;  // before the write: a failed one may have changed bytes part way
  int rc = Count == 1 ? FHandle.WriteAt(Slices[0].Data, total, Position)
                      : FHandle.WriteAtGathered(Slices, Count, Position);
  if (rc != 0) {
    FKnownSize = -1;  // a failed write may have extended the file part way
    RaiseTransfer(NativeCode, "Cannot Write to file", Position, total, rc);
  }
  FPosition = Position + static_cast<int64_t>(total);
  // A known size grows only when the write ends beyond it: with 8192 known, 4096 bytes at 8192
  // give 12288, while the same write at 0 changes nothing.
  if (FKnownSize >= 0 && FPosition > FKnownSize) FKnownSize = FPosition;
}

void TZYRDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  if (!FUnsynced) return;
  if (int rc = FHandle.Flush(); rc != 0)
    throw EZYRException::CreateFmt(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                   FFileName, rc, FileHandle::ErrorText(rc));
  // Reached after a successful flush only; a failed one leaves the flag set and the next call
  // tries again.
  FUnsynced = false;
}

// Leaves FUnsynced set even on success, so repeated calls reach the system again until
// FlushFileBuffers clears the flag.
void TZYRDatabaseFile::SyncData() {
  CheckOpened("SyncData");
  if (!FUnsynced) return;
  if (int rc = FHandle.SyncData(); rc != 0)
    throw EZYRException::CreateFmt(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                   FFileName, rc, FileHandle::ErrorText(rc));
  // Still owed to the full sync: the metadata a data sync leaves out.
}

bool TZYRDatabaseFile::LockRegion(const char* Operation, int64_t Count, int64_t Offset, bool Lock) {
  CheckOpened(Operation);
  // Tested before the shortcut below, so a negative range throws on an exclusively opened file
  // too.
  if (Count < 0 || Offset < 0)
    throw EZYRException::CreateFmt(30378, "Cannot perform this operation (%s) on a negative range: Offset = %d, Count = %d",
                                   Operation, Offset, Count);
  if (FShare == 0 || Count == 0) return true;
  // A lock held elsewhere and a system error both come back as false; the caller cannot tell them
  // apart.
  return (Lock ? FHandle.LockRange(Offset, Count) : FHandle.UnlockRange(Offset, Count)) == 0;
}

bool TZYRDatabaseFile::LockByte(int64_t Count, int64_t Offset) {
  return LockRegion("LockByte", Count, Offset, true);
}

bool TZYRDatabaseFile::UnlockByte(int64_t Count, int64_t Offset) {
  return LockRegion("UnlockByte", Count, Offset, false);
}

bool TZYRDatabaseFile::IsByteLocked(int64_t Offset) {
  CheckOpened("IsByteLocked");
  return IsRegionLocked(1, Offset);
}

bool TZYRDatabaseFile::IsRegionLocked(int64_t Count, int64_t Offset, int64_t Skip) {
  CheckOpened("IsRegionLocked");
  if (Count < 0 || Offset < 0)
    throw EZYRException::CreateFmt(30378, "Cannot perform this operation (%s) on a negative range: Offset = %d, Count = %d",
                                   "IsRegionLocked", Offset, Count);
  if (FShare == 0 || Count == 0) return false;
  // Asked without taking the lock (one system call instead of two); a range
  // this very handle holds tests as locked too, and a failed query as well,
  // as a refused lock did.
  bool locked = false;
  return FHandle.TestRange(Offset, Count, &locked, Skip) != 0 || locked;
}

os::FileIdentity TZYRDatabaseFile::GetIdentity() {
  CheckOpened("GetIdentity");
  // An open file keeps its device and inode.
  if (FIdentity) return *FIdentity;
  os::FileIdentity id;
  // Only a successful answer is remembered. After a failure the caller gets id as it stands, and
  // the next call asks again.
  if (FHandle.GetIdentity(&id) == 0) FIdentity = id;
  return id;
}

}  // namespace kv::engine
