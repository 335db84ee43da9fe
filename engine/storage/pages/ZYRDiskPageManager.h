// TZYRDiskPageManager: the page store of a database kept in a file. It
// creates, opens, probes and cuts database files (layout in
// ZYRDatabaseFormat.h), reads and writes whole pages and page parts
// (enciphered when the database is encrypted), keeps the state counter that
// tells other processes a commit happened, and takes the lock bytes through
// which processes sharing the file coordinate.
//
// Invariants:
// - every header field read from a file is validated at open before use: the
//   page area, page size, extent size and page count must describe a file
//   that exists; page numbers are checked against the page count before I/O;
// - the header and its in-memory copy change only inside the store lock;
// - the state lock byte is held across the whole write of a commit's pages
//   and the counter raise, and across every free-space map change; it is
//   re-entrant within the process (a depth count under the store lock), so a
//   commit that frees pages does not lock itself out;
// - a commit is atomic and durable: the old bytes of every page it overwrites
//   and of the header are in the rollback journal (synced) before the first
//   page is written, the database is synced before the journal is
//   invalidated, and an open rolls back a journal left by a dead writer
//   before anything reads a page. The new counter is written right after
//   the journal is valid, before the first page, so a writer that dies
//   inside its commit always leaves a counter that moved; a reader of a
//   shared file uses a counter it has not seen before only once it found no
//   valid journal, and rolls a dead writer's journal back first (under the
//   state byte): until then it keeps stamping pages with the last counter
//   it confirmed, so no page of an unfinished commit ever carries a counter
//   that stays current. Pages the session allocated itself need no
//   old image: the journal names them instead, and a rollback of a dead
//   writer's journal frees them (and clears the maps behind the restored
//   page count); a commit the writer undoes itself leaves them to its session.
//   Free-space maps change outside commits: allocation marks a page before
//   the commit that uses it is synced (on an exclusive file only once the
//   journal is valid), and frees come after the commit, so a crash can leak
//   pages but never give one page to two owners. A session's
//   own new pages may be written before its commit to bound its memory: no
//   committed page refers to them, and the commit's sync covers them.
// - the state and table-list bytes are taken only through the guards of
//   ZYRLockByteGuard.h, so every path out of a holder gives them back;
// - a refused open changes nothing of an open store, and closing always
//   closes the file, reporting a failed flush afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/file/ZYRDatabaseFile.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRLockByteGuard.h"
#include "engine/storage/file/ZYRLockRetry.h"
#include "engine/storage/pages/ZYRPageCipher.h"
#include "engine/storage/pages/ZYRCommittedImages.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"

namespace kv::engine {

class TZYRDatabaseFreeSpaceManager;

class TZYRDiskPageManager : public TZYRPageManager {
 public:
  explicit TZYRDiskPageManager(const TZYRLockParams& LockParams);
  ~TZYRDiskPageManager() override;

  // The cipher of the database (nil: not encrypted); set before CreateFile
  // or OpenFile. The store owns it.
  void SetCipher(std::unique_ptr<TZYRPageCipher> Cipher) { FCipher = std::move(Cipher); }
  // Encrypts with the engine's crypto info (algorithm 0: pages in clear).
  void SetCryptoInfo(const TZYRCryptoInfo& Info);
  TZYRPageCipher* GetCipher() const { return FCipher.get(); }
  bool IsEncrypted() const { return FCipher && FCipher->GetCryptoAlgorithm() != 0; }

  // Whether a commit returns only once its data is on disk (the default).
  // Bulk work may turn it off: a commit then stays atomic against a killed
  // process, but a power loss can undo recent commits or damage the file.
  void SetSyncCommits(bool Sync) { FSyncCommits = Sync; }
  bool GetSyncCommits() const { return FSyncCommits; }

  // File-level operations.
  void InitFileHeader();
  void CreateFile(const std::string& FileName, int32_t PageSize, int32_t ExtentPageCount);
  void OpenFile(const std::string& FileName, bool& ReadOnly, bool Exclusive, bool NoKeyCheck);
  void CloseFile();
  void ReadHeader();
  void WriteHeader();
  int64_t PageOffset(int32_t PageNo) const;
  void AddPages(int32_t Count);
  // A shared file: writes the header AddPages left for after the new pages' maps.
  void WriteGrownHeader();
  void SetLastPageNo(int32_t PageNo);
  // Writes what an exclusive file keeps back between flushes: the page count
  // (growing or cutting the file) and the changed free-space maps.
  void FlushDeferred();
  bool IsSignatureAt(int64_t Offset);
  int64_t FindSignature();
  bool IsDatabaseFile(const std::string& FileName);
  void RemoveFromFile(const std::string& FileName);
  static bool DatabaseFileExists(const std::string& FileName);

  // Page input and output.
  int32_t GetPageCount() override;
  int32_t GetKnownPageCount() override;
  int32_t GetStateCounter() override;
  int32_t GetLockedStateCounter() override;
  int32_t GetKnownStateCounter() override;
  int32_t IncrementStateCounter() override;
  void AllocatePage(TZYRPage& Page) override;
  void FreePage(int32_t PageNo) override;
  // Under one hold of the state byte, the maps written once (see
  // TZYRDatabaseFreeSpaceManager::FreePages).
  void FreePages(const std::vector<int32_t>& Pages) override;
  // Allocates the pages in one call of the free-space manager.
  void PrepareNewPages(int32_t Count) override;
  void DropPreparedPages() noexcept override;
  // While set, a shared file's growth and cut wait like an exclusive one's,
  // for FlushDeferred: the free-space manager's many-page allocation or free
  // writes size, maps and header once, in the order that keeps them sound.
  void SetDeferGrowth(bool Defer) { FDeferGrowth = Defer; }
  void ReadPage(TZYRPage& Page) override;
  void WritePage(TZYRPage& Page) override;
  void WritePages(const TZYRPageList& Pages) override;
  void Flush() override;
  const char* ClassName() const override { return "TZYRDiskPageManager"; }
  int32_t NewPageNo();
  // Offset is relative to the data area; -40 addresses the page header.
  void ReadPagePart(void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count);
  // PageCount whole consecutive pages from PageNo in one read, each deciphered
  // as ReadPagePart deciphers a whole page.
  void ReadPages(void* Buffer, int32_t PageNo, int32_t PageCount);
  void WritePagePart(const void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count);

  // Lock bytes. Callers hold the state and table-list bytes through
  // TZYRStateLockGuard and TZYRTableListLockGuard.
  bool LockState();
  bool UnlockState();
  bool LockTables();
  bool UnlockTables();
  bool LockPageByte(int32_t PageNo, uint16_t ItemNo);
  bool UnlockPageByte(int32_t PageNo, uint16_t ItemNo);
  bool IsPageByteLocked(int32_t PageNo, uint16_t ItemNo);

  const TZYRDatabaseHeader& GetHeader() const { return FHeader; }
  TZYRDatabaseFile& GetDatabaseFile() { return FDatabaseFile; }
  TZYRDatabaseFreeSpaceManager* GetFreeSpaceManager() const { return FFreeSpaceManager.get(); }
  const TZYRLockParams& GetLockParams() const { return FLockParams; }
  int64_t GetBaseOffset() const { return FBaseOffset; }
  int64_t GetPagesStart() const { return FPagesStart; }
  bool IsReadOnly() const { return FReadOnly; }
  int32_t GetExtentPageCount() const { return FHeader.ExtentPageCount(); }

 protected:
  int32_t BeginCommit() override;
  void PrepareCommit(const TZYRPageList& Pages, const TZYRPageRuns& NewPages,
                     const std::vector<int32_t>& ParkedPages) override;
  void EndCommit(int32_t NewCounter) override;
  void AbortCommit(int32_t NewCounter) override;
  bool SpillPages(std::vector<TZYRPage*>& Pages) override;
  // Parked pages of an encrypted database are enciphered in the parking file.
  std::unique_ptr<TZYRParkedPages> MakeParkedPages() override;
  // Plain pages in one scattered read, headers and data areas straight to
  // their places; enciphered ones whole through FRunBuffer, deciphered.
  int32_t ReadRunFromStorage(int32_t PageNo, int32_t Count, int64_t DataBytes, uint8_t* Headers,
                             uint8_t* Data) override;

 private:
  void CheckPageNo(int32_t PageNo, int32_t NativeCode);
  // Writes the pages in page order, runs of adjacent pages at once.
  void WriteSortedPages(std::vector<TZYRPage*>& Pages);
  // Raises NativeCode unless Count bytes at Offset of the data area (-40 is
  // the page header) lie inside one page.
  void CheckPagePart(int32_t Offset, int32_t Count, int32_t NativeCode) const;
  void ValidateHeader(int64_t Base);
  void UseHeaderGeometry(int64_t Base);
  [[noreturn]] void RaiseDamaged(const std::string& Why) const;
  // The counter read from the header moved past the last one confirmed:
  // answers the counter a reader may stamp pages with (see the invariants).
  int32_t ConfirmStateCounter(int32_t Counter);
  // Under the state byte: confirms the counter when no journal is valid, or
  // rolls a dead writer's journal back; raises 50039 when another opener is
  // still rolling it back after the lock's retries.
  void SettleJournal();
  // After bytes were put back from a journal: the counter goes two past the
  // restored one, as the dead writer may have published one past it.
  void MoveCounterPastRollback(bool Sync);
  // Under the state byte, after a dead writer's journal was put back: frees
  // the pages its commit had allocated (the journal names them) and cuts
  // the file behind the last page. Best effort: what fails stays taken.
  void ReclaimLeftPages();
  // After the store's own commit was put back from its journal.
  void KeepPageCountAfterRollback(int32_t Count);

  std::unique_ptr<TZYRDatabaseFreeSpaceManager> FFreeSpaceManager;  // while the file is open
  TZYRDatabaseFile FDatabaseFile;
  TZYRDatabaseHeader FHeader;      // copy of the last header read or written
  uint16_t FReservedLength = dbformat::kReservedLength;  // N
  int64_t FPagesStart = 0;         // P = B + header size + 2 + N
  int64_t FStateLockOffset = dbformat::kStateLockOffset;
  int64_t FBaseOffset = 0;         // B
  TZYRLockParams FLockParams;
  std::unique_ptr<TZYRPageCipher> FCipher;  // nil or algorithm 0: pages in clear
  bool FReadOnly = false;
  int32_t FStateLockDepth = 0;     // re-entrant holds of the state byte, under the store lock
  TZYRRollbackJournal FJournal;    // of the open file
  bool FSyncCommits = true;        // commits are synced to disk
  int32_t FWrittenPageCount = 0;   // page count of the header on disk
  // One past the highest page written since the last flush: pages a session
  // wrote early and then gave back (a cancel) may lie past the page count,
  // in bytes the file's size still covers.
  int32_t FPagesWrittenTo = 0;
  static constexpr int32_t kPagesPerRun = 16;  // pages allocated at once for a long change
  bool FDeferGrowth = false;       // a shared file's growth waits for FlushDeferred
  std::vector<int32_t> FPrepared;  // allocated page numbers not yet handed out
  size_t FPreparedNext = 0;        // the next of them to hand out
  std::vector<uint8_t> FWriteBuffer;  // a run of pages on its way to the file
  std::vector<uint8_t> FRunBuffer;    // enciphered pages of a run read, before deciphering
  std::vector<os::FileHandle::ReadSlice> FRunSlices;  // a plain run's pieces
  std::unique_ptr<TZYRStateLockGuard> FCommitLock;  // the state byte from BeginCommit to EndCommit
  int32_t FCommitCounter = 0;      // the counter the running commit publishes
  bool FCounterPublished = false;  // the running commit wrote its counter before its pages
  std::array<uint8_t, dbformat::kHeaderSize> FPublishedHeader{};  // the header it wrote then
  // The header and reserved length as the running commit read them under the
  // state byte (a shared file's usual header only), for its journal.
  std::array<uint8_t, dbformat::kHeaderSize + 2> FCommitHeaderBytes{};
  bool FCommitHeaderKnown = false;
  TZYRCommittedImages FImages;  // pages as our last commits wrote them, for the next journal
  bool FCounterConfirmed = false;  // FConfirmedCounter holds a counter of a finished commit
  int32_t FConfirmedCounter = 0;   // the last counter seen with no commit running on it
};

}  // namespace kv::engine
