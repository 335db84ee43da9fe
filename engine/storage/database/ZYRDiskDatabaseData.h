// TZYRDiskDatabaseData: the database data of a database kept in a file. The
// first session of the process opens the file (page store, catalogue, table
// lock manager), the last one closes it; sessions are numbered by the active
// sessions file when the file is shared and inside the process when it is
// exclusive. It also creates database files and answers questions about a
// file it does not hold open.
//
// Invariants:
// - the page store, catalogue files and lock manager exist together, from
//   OpenFiles to CloseFiles; all change only under the database lock;
// - a connection that fails leaves no session slot taken, and a failed first
//   connection leaves the file closed;
// - closing always closes everything (page store last) and then reports the
//   first failure; the destructor never raises (see CheckClosed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/file/ZYRLockRetry.h"
#include "engine/storage/catalogue/ZYRActiveSessionsFile.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/locks/ZYRTableLocksManager.h"

namespace kv::engine {

class TZYRPageOwnership;

class TZYRDiskDatabaseData : public TZYRDatabaseData {
 public:
  // The positions of the database options in a session's option group.
  enum : size_t { OptMaxSessionCount, OptPageSize, OptExtentPageCount, OptRandomSearchRetryCount };
  // Sessions of an exclusive file, and at most of a shared one.
  static constexpr int32_t kMaxConnections = 1000000;

  TZYRDiskDatabaseData(TZYRSQLServices& Services, std::string DatabaseFileName);
  // Closes a file left open without raising; owners call CheckClosed first.
  ~TZYRDiskDatabaseData() override;
  // Raises 10499 while the file is open.
  void CheckClosed() const;

  void ConnectSession(TZYRBaseSession& Session) override;
  void DisconnectSession(TZYRBaseSession& Session) override;
  void GetTableNames(std::vector<std::string>& Names) override;
  bool TableExists(const std::string& Name) override;
  void CreateDatabase(TZYRBaseSession& Session) override;
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) override;
  void Flush() override;
  double GetFormatVersion(TZYRBaseSession& Session) override;
  int32_t GetTotalPageCount(TZYRBaseSession& Session) override;
  int32_t GetFreePageCount(TZYRBaseSession& Session) override;
  bool IsEncrypted(TZYRBaseSession& Session) override;
  bool IsPasswordProtected(TZYRBaseSession& Session) override;
  bool IsPasswordValid(TZYRBaseSession& Session) override;
  void EmbedIntoFile(TZYRBaseSession& Session, const std::string& HostFileName,
                     const std::string& TargetFileName) override;
  void RemoveFromFile(TZYRBaseSession& Session) override;
  bool IsDatabaseFile(TZYRBaseSession& Session) override;
  void GetLockedTables(int32_t SessionID, std::vector<TZYRTableLockItemForSession>& List) override;
  bool LockTable(const std::string& TableName, int32_t SessionID, uint8_t Mode,
                 TZYRTableLockCounters* Counters) override;
  bool UnlockTable(const std::string& TableName, int32_t SessionID, TZYRTableLockCounters* Counters) override;
  bool LockAllRecords(const std::string& TableName, int32_t SessionID, TZYRTableLockCounters* Counters) override;
  void ReleaseSessionLocks(int32_t SessionID) override;

  void OpenFiles(TZYRBaseSession& Session);
  // Closes everything even when a step fails, then raises the first failure.
  void CloseFiles(TZYRBaseSession& Session);
  // The lowest id from 1 up that no connected session uses.
  int32_t NewSessionID();
  bool LockTables();
  bool UnlockTables();
  // The open file's pages checked against what the catalogue reaches (see
  // TZYRPageOwnership): one line per page reached twice, reached and
  // marked free, or otherwise out of place; empty when the file is sound.
  std::vector<std::string> CheckPages();
  bool FindTableListRecord(const std::string& TableName, TZYRTableListRecord& Record);

  bool IsOpen() const { return FPageStore != nullptr; }
  TZYRDiskPageManager* GetDiskPageManager() const { return FPageStore.get(); }
  TZYRTableLocksManager* GetTableLocksManager() const { return FTableLocksManager.get(); }
  // The catalogue's table list; nil while the file is closed. Callers hold
  // the table-list byte around every use.
  TZYRTableListFile* GetTableList() const { return FTableList.get(); }
  const TZYRLockParams& GetLockParams() const { return FLockParams; }
  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }
  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetExtentPageCount() const { return FExtentPageCount; }
  int32_t GetRandomSearchRetryCount() const { return FRandomSearchRetryCount; }
  const TZYRCryptoInfo& GetCryptoInfo() const { return FCryptoInfo; }

 private:
  // Runs Ask on the open page store, or on a probe store that opens the
  // session's file read-only, shared and without a key check for the call.
  // Probed tells the caller which it was.
  template <class F>
  auto WithStore(TZYRBaseSession& Session, F&& Ask, bool* Probed = nullptr);
  // The catalogue and lock manager go, then the temporary indexes of the
  // session closing (if any), then the page store; the first failure is
  // raised after all of it.
  void FreeFiles(int32_t SessionID);
  // Walks the open file's pages (under the table-list byte) for CheckPages
  // and the reclaim below.
  void WalkPages(TZYRPageOwnership& Owners);
  // Gives back the pages in use that nothing reaches, left by a process
  // killed inside a transaction, when this process, writing, is the only
  // one with the file open (OwnSlot: its session slot, -1 exclusive) and
  // stays so, with no commit, until the pages are freed. A file with any
  // other fault is left as it is; nothing here fails the connection.
  void ReclaimLeakedPages(int32_t OwnSlot) noexcept;

  // First, so it goes last: everything below points into it.
  std::unique_ptr<TZYRDiskPageManager> FPageStore;  // nil while the file is closed
  std::unique_ptr<TZYRSystemDirectory> FSystemDirectory;
  std::unique_ptr<TZYRActiveSessionsFile> FActiveSessions;
  std::unique_ptr<TZYRTableListFile> FTableList;
  TZYRLockParams FLockParams;            // from the session that opened the file
  int32_t FMaxSessionCount = 0;          // the sessions file's slot count
  int32_t FPageSize = 0;                 // from the header
  int32_t FExtentPageCount = 0;          // from the header
  int32_t FRandomSearchRetryCount = 0;   // from the session
  TZYRCryptoInfo FCryptoInfo;            // algorithm and mode as the header has them
  std::unique_ptr<TZYRTableLocksManager> FTableLocksManager;
};

}  // namespace kv::engine
