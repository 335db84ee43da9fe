/*
 * Hands out session ids as byte locks in an internal file. CreateFile returns the first page
 * number that OpenFile needs, and a session call needs the file open. Connecting and disconnecting
 * take the file mutex, change one byte lock and give the mutex back, also when an exception
 * passes; OthersConnected only queries the locks and takes no mutex.
 */
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"

#include <algorithm>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"

namespace kv::engine {

TZYRActiveSessionsFile::TZYRActiveSessionsFile(TZYRDiskPageManager* DiskPageManager,
                                               const TZYRLockParams& LockParams)
    : FDiskPageManager(DiskPageManager), FLockParams(LockParams) {}

// Works on a local file object, so this object is closed afterwards and needs OpenFile with the
// returned number.
int32_t TZYRActiveSessionsFile::CreateFile(int32_t MaxSessionCount) {
  CloseFile();
  TZYRInternalLockedDBFile file(FDiskPageManager, PageTypeIDActiveSessionList);
  file.CreateFile(MaxSessionCount, ifformat::kOwnerActiveSessions);
  return file.GetFirstPageNo();
}

void TZYRActiveSessionsFile::OpenFile(int32_t FirstPageNo) {
  CloseFile();
  // Stored in FFile only once it is open, so a failed open leaves this object closed.
  auto file = std::make_unique<TZYRInternalLockedDBFile>(FDiskPageManager, PageTypeIDActiveSessionList);
  file->OpenFile(FirstPageNo);
  FFile = std::move(file);
}

void TZYRActiveSessionsFile::CloseFile() { FFile.reset(); }

TZYRInternalLockedDBFile& TZYRActiveSessionsFile::Opened(const char* Operation) const {
  if (!FFile)
    throw EZYRException::CreateFmt(10642, "Cannot perform this operation (%s) on closed internal file", Operation);
  return *FFile;
}

int32_t TZYRActiveSessionsFile::GetMaxSessionCount() const {
  return int32_t(Opened("GetMaxSessionCount").GetSize());
}

void TZYRActiveSessionsFile::LockFile(int32_t Code) {
  // Uses FFile unchecked: callers go through Opened first.
  if (!RetryWithDelay(FLockParams, [this] { return FFile->LockFile(); }))
    throw EZYRException::CreateFmt(Code, "Error - cannot lock object, timeout = %d, delay (ms) = %d",
                                   FLockParams.RetryCount, FLockParams.Delay);
}

int32_t TZYRActiveSessionsFile::ConnectSession() {
  TZYRInternalLockedDBFile& file = Opened("ConnectSession");
  LockFile(10503);
  int32_t session = -1;
  try {
    // Takes the lowest free slot: with bytes 0 and 1 locked elsewhere, the lock on 2 succeeds and
    // ends the scan.
    for (int64_t i = 0; i < file.GetSize() && session < 0; ++i)
      if (file.LockByte(i)) session = int32_t(i);
  } catch (...) {
    file.UnlockFile();
    throw;
  }
  if (!file.UnlockFile()) {
    if (session >= 0) file.UnlockByte(session);  // a failing connect holds no slot
    throw EZYRException(20093, "Cannot unlock sessions file");
  }
  if (session < 0)
    throw EZYRException::CreateFmt(10842,
                                   "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d",
                                   file.GetSize());
  return session;
}

bool TZYRActiveSessionsFile::OthersConnected(int32_t OwnSlot) {
  TZYRInternalLockedDBFile& file = Opened("OthersConnected");
  // The slots before and after the own one, each asked in one query (a
  // query per slot was most of a disconnect's time).
  const int64_t size = file.GetSize();
  // With slot 2 of 5 the queries cover bytes 0-1 and 3-4. A slot of -1 or beyond the end excludes
  // none, so the whole file is queried.
  const int64_t own = std::clamp<int64_t>(OwnSlot, -1, size);
  if (own > 0 && file.IsRegionLocked(0, own)) return true;
  return own + 1 < size && file.IsRegionLocked(own + 1, size - own - 1);
}

void TZYRActiveSessionsFile::DisconnectSession(int32_t SessionID) {
  TZYRInternalLockedDBFile& file = Opened("DisconnectSession");
  LockFile(10504);
  bool released = false;
  try {
    released = file.UnlockByte(SessionID);
  } catch (...) {
    file.UnlockFile();
    throw;
  }
  // The mutex is given back before either result is judged, so a failed release does not keep
  // other processes waiting.
  const bool unlocked = file.UnlockFile();
  if (!released) throw EZYRException(20095, "Cannot disconnect session");
  if (!unlocked) throw EZYRException(20096, "Cannot unlock sessions file");
}

}  // namespace kv::engine
