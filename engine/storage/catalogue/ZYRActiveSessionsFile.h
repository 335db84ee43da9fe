// TZYRActiveSessionsFile: the session slots of a database opened shared.
// Byte i of a locked internal file, locked by some process's file handle,
// means session id i is in use; a process that ends or closes the file
// frees its slots with its locks, so no stale session survives a crash.
// Connecting and disconnecting serialise all processes through the file's
// mutex byte, held only for the scan or the release.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalLockedDBFile.h"

namespace kv::engine {

class TZYRActiveSessionsFile {
 public:
  TZYRActiveSessionsFile(TZYRDiskPageManager* DiskPageManager, const TZYRLockParams& LockParams);

  int32_t CreateFile(int32_t MaxSessionCount);
  void OpenFile(int32_t FirstPageNo);
  void CloseFile();
  int32_t ConnectSession();
  void DisconnectSession(int32_t SessionID);
  // Whether a session slot other than OwnSlot is taken (by any process).
  bool OthersConnected(int32_t OwnSlot);
  // The slot count of the open file (the database's MaxSessionCount).
  int32_t GetMaxSessionCount() const;

 private:
  TZYRInternalLockedDBFile& Opened(const char* Operation) const;
  // Takes the file mutex with retries; raises Code when it cannot be had.
  void LockFile(int32_t Code);

  TZYRDiskPageManager* FDiskPageManager;          // not owned
  std::unique_ptr<TZYRInternalLockedDBFile> FFile;  // nil while closed
  TZYRLockParams FLockParams;
};

}  // namespace kv::engine
