// TZYRDiskTableData: the table data of a table kept in a database file. Its
// definitions live in two internal files the table-list record names: the
// metadata file (field, then constraint definitions) and the most-updated
// file (sequences, then index definitions with their root pages); its rows
// in pages reached through the PFS-map file (TZYRDiskRecordManager).
//
// Invariants:
// - the managers exist exactly while the structure is loaded: from the first
//   cursor's OpenTable to the last one's CloseTable, or for the length of a
//   create, drop, empty or rename, which therefore refuse to run while a
//   cursor is attached;
// - a table exists in the file from the table list's AddTable to the
//   deletion of its record; catalogue changes hold the table-list lock byte
//   and are applied and flushed under the system session before they are
//   released, so another process sees a table whole or not at all;
// - a created table is not open: create installs the definitions, writes
//   both files and frees the managers again.
//
// Lock order: this table's lock, the table-list byte, the lock manager's
// table locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/file/ZYRLockRetry.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/disktable/ZYRDetachableStream.h"
#include "engine/storage/items/ZYRBLOBDataBlocks.h"
#include "engine/storage/rows/ZYRDiskRecordTable.h"
#include "engine/storage/sqlapi/ZYRLocalBLOBStream.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "engine/storage/tables/ZYRTableMetadataFile.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "engine/storage/tables/ZYRTablePFSMapFile.h"

namespace kv::engine {

class TZYRDiskDatabaseData;
class TZYRDiskRecordManager;

class TZYRDiskTableData : public TZYRTableData, public TZYRDiskRecordTable {
 public:
  // Lock parameters and the random-search retries come from the database,
  // whose file must be open.
  explicit TZYRDiskTableData(TZYRDiskDatabaseData* DatabaseData);
  ~TZYRDiskTableData() override;

  // ---- Table data slots ----
  TZYRPageManager* GetPageManager() override;
  int32_t GetTableID() override { return FTableListRecord.GetTableID(); }
  void CreateRecordManager() override;
  void CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                   const TZYRConstraintDefs& ConstraintDefs) override;
  // The force flag changes nothing for a disk table.
  void DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool Force) override;
  void EmptyTable(TZYRCursor* Cursor) override;
  void RenameTable(TZYRCursor* Cursor, const std::string& NewName) override;
  void OpenTable(TZYRCursor* Cursor) override;
  void CloseTable(TZYRCursor* Cursor) override;
  void RenameField(TZYRCursor* Cursor, const std::string& OldName, const std::string& NewName) override;
  void AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TZYRCursor* Cursor) override;
  void DeleteAllIndexes(TZYRCursor* Cursor) override;
  // WriteMetadata, then the session's page changes applied and flushed.
  void SaveMetadata(int32_t Session) override;

  // Record positions: page number, then slot, in as many bits as a page's
  // slots need.
  int64_t GetMaxRecordPosition() override;
  int64_t RecordIDToPosition(const TZYRRecordID& RecordID) override;
  TZYRRecordID PositionToRecordID(int64_t Position) override;
  int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) override;
  // Under the read protocol (shared lock unless in a transaction, exclusive
  // or inside a batch; the committed page maps).
  bool RecordExists(TZYRCursor* Cursor) override;
  void GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) override;
  int64_t GetPhysicalRecNo(TZYRCursor* Cursor) override;
  // Inside a batch the count taken when the outermost batch began.
  int64_t GetTableRecordCount() override;
  bool FindRecord(TZYRCursor* Cursor, TZYRExpression* Expression, const TZYRScanSearchCondition* Condition,
                  bool FromEdge, bool Forward, TZYRRecordID* RecordID, TZYRRecordBitmap* Bitmap, bool Batch,
                  bool AnyMatch) override;
  uint8_t GetNextRecord(TZYRCursor* Cursor, uint8_t Mode) override;
  // The base's search and read of the row found, in one batch when its S
  // lock is granted at the first attempt (one lock and one header read for
  // both); otherwise the base's steps as they are, each under its own.
  bool LocateByExpression(TZYRCursor* Cursor, TZYRExpression* Expression) override;
  int64_t GetRecordCount(TZYRCursor* Cursor, bool Locked) override;
  void SetRecNo(TZYRCursor* Cursor, int64_t RecNo) override;
  int64_t GetRecNo(TZYRCursor* Cursor) override;
  // A stored (unchanged, not NULL) BLOB in read modes: OpenStoredBLOBStream;
  // anything else: the base's stream over the buffer's data block.
  std::unique_ptr<TZYRLocalBLOBStream> OpenBLOBStream(TZYRCursor* Cursor, bool Truncate, int32_t FieldNo,
                                                      int Mode) override;
  // A data block held in memory is freed; a stored reference is left to
  // its row. Either way the field becomes NULL.
  void FreeBLOBData(uint8_t* Record, int32_t FieldNo) override;

  // ---- Row changes (ZYRDiskTableDataChanges.cc) ----
  // Each runs under the write lock (RW, or the transaction's IRW) as one
  // statement of the page store with the table's working copies reloaded
  // before and saved after, and outside a transaction ends with a commit.
  // A failure at any step takes back every page the change made and puts
  // the working copies and the cursor's record back as they were.
  void InsertRecord(TZYRCursor* Cursor) override;
  void DeleteRecord(TZYRCursor* Cursor) override;
  void UpdateRecord(TZYRCursor* Cursor) override;
  // Takes the record lock an edit holds until UpdateRecord or UnlockRecord.
  void LockRecordForEdit(TZYRCursor* Cursor) override;
  void UnlockRecord(TZYRCursor* Cursor) override;
  void DeleteAllRecords(TZYRCursor* Cursor) override;
  void UpdateAllRecords(TZYRCursor* Cursor, const std::vector<std::string>& FieldNames, bool SkipForeignKeys,
                        int32_t LastValueIndex, const std::vector<const TZYRVariant*>& Values) override;
  void ValidateRecord(TZYRCursor* Cursor, int32_t Session, bool SkipForeignKeys, const TZYRRecordID& RecordID,
                      bool IsInsert, const uint8_t* OldRecord, const uint8_t* NewRecord) override;
  void ApplyDefaultValues(TZYRCursor* Cursor, uint8_t* Buffer, bool AssignAutoInc) override;
  int64_t GetLastAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor) override;
  void SetAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor, int64_t Value) override;
  void BeginBatch(TZYRCursor* Cursor) override;
  void EndBatch(TZYRCursor* Cursor) override;
  void StartTransaction(int32_t Session) override;
  void CommitTransaction(int32_t Session) override;
  void RollbackTransaction(int32_t Session) override;
  // One attempt each at the record lock of the lock target for the current
  // session. Released inside a transaction, the record stays locked for
  // other sessions until the session locks another record of the table or
  // the transaction ends (the lock manager's KeepInFile).
  bool TryLockRecord();
  bool ReleaseRecord(bool InTransaction = false);

  // Foreign keys: the base operation, then the metadata written and committed.
  void AddForeignKey(TZYRCursor* Cursor, const TZYRConstraintDefForeignKey& ForeignKey) override;
  void DeleteConstraint(TZYRCursor* Cursor, const std::string& Name, bool Force, bool KeepPartner) override;
  void RenameTableInForeignKeys(TZYRCursor* Cursor, const std::string& OldName, const std::string& NewName) override;

  // Table locks of the current session through the database's lock manager.
  bool LockTableS() override { return LockMode(TableLockS); }
  bool UnlockTableS() override { return UnlockMode(TableLockS); }
  bool LockTableIRW() override { return LockMode(TableLockIRW); }
  bool UnlockTableIRW() override { return UnlockMode(TableLockIRW); }
  bool LockTableRW() override { return LockMode(TableLockRW); }
  bool UnlockTableRW() override { return UnlockMode(TableLockRW); }
  bool LockTableX() override { return LockMode(TableLockX); }
  bool UnlockTableX() override { return UnlockMode(TableLockX); }
  bool LockTableIS() override { return LockMode(TableLockIS); }
  bool UnlockTableIS() override { return UnlockMode(TableLockIS); }
  // Whether a cached page read at state counter Stamp must be checked:
  // never for an exclusive table; not when read since the table joined its
  // transaction, or at or after the counter read once the running read call's
  // S lock, or the outermost batch's, was granted (that lock keeps writers out
  // while it is held).
  bool IsPageVisible(int32_t Stamp) override;
  // That counter of the running read call or batch, while its S lock is
  // held; inside a transaction, the counter read when the table joined it.
  bool TrustedStateCounter(int32_t& Counter) override;

  // ---- TZYRDiskRecordTable ----
  const std::string& GetTableName() const override { return FTableName; }
  int32_t GetTableID() const override { return FTableListRecord.GetTableID(); }
  const TZYRFieldDefs& GetFieldDefs() const override { return TZYRTableData::GetFieldDefs(); }
  // The blocks the base's BLOB streams fill: one set for the table.
  TZYRBLOBDataBlocks& GetBLOBDataBlocks() override { return TZYRTableData::FBLOBDataBlocks; }
  int32_t GetRandomSearchRetryCount() const override { return FRandomSearchRetryCount; }
  TZYRPageVisibility* GetPageVisibility() override { return this; }
  bool GetOpenExclusive() const override { return FExclusive; }

  // ---- The definition files and the structure ----
  // The last field's disk offset plus its disk size; 10515 without fields.
  int32_t GetDiskRecordBufferSize() const;
  // Fields then constraints, from and to the metadata file.
  void ReadMetadata(int32_t Session);
  void WriteMetadata(int32_t Session);
  // Sequences then indexes (temporary indexes are neither stored nor lost).
  void LoadMostUpdated(int32_t Session);
  void SaveMostUpdated(int32_t Session);
  void LoadStructure();
  void FreeStructure();
  void LoadPFSMap(int32_t Session);
  void SavePFSMap(int32_t Session);
  // 10841 when a state is already kept.
  void SavePFSMapState();
  void RestorePFSMapState();
  void FreePFSMapState();

  // A stream over the field's stored BLOB item in the cursor's record (not
  // NULL, not changed in memory), in mode bmRead or bmReadWrite over a copy
  // of its bytes. The stream is detached when the structure goes (10632 for
  // every later call that reaches its bytes).
  std::unique_ptr<TZYRLocalBLOBStream> OpenStoredBLOBStream(TZYRCursor* Cursor, int32_t FieldNo, int Mode);

  bool IsStructureLoaded() const { return FStructureLoaded; }
  bool KeptForTransaction(int32_t Session) const override;
  bool IsInTransaction() const { return FInTransaction; }
  const TZYRTableListRecord& GetTableListRecord() const { return FTableListRecord; }
  TZYRDiskRecordManager* GetDiskRecordManager() const;

 protected:
  // While this table is created or renamed, another table in the same file
  // writes its side of the keys for the system session, into this one's commit.
  void SaveLinkedParentMetadata(TZYRTableData& Parent, int32_t Session) override;

 private:
  // Removes the table's table-list record (under the table-list byte: the
  // list refuses a second record of one name, so a create that replaces a
  // table must not keep the old one), then its rows, indexes and four files,
  // for the system session and uncommitted; the table's "X" lock stays held.
  // The caller commits (with its own changes: a create replacing the table)
  // or cancels the system session's changes, and then unlocks. A failure
  // here cancels them and unlocks. With Owner (a drop that ignores foreign
  // keys) the keys of other tables that refer to this one go first, each
  // with its own commit, so none is left naming a table that is gone.
  void DropTableStorage(int32_t Session, bool IgnoreForeignKeys, TZYRBaseSession* Owner = nullptr);
  // The rows, indexes and four files of the table named by FTableListRecord
  // removed for the system session, uncommitted; Locks: its table-locks
  // file, open.
  void RemoveTableStorage(TZYRTableLocksFile& Locks);
  // The table-list record, four files and definitions of a new table, one
  // commit of the system session with whatever it holds (a replaced table's
  // drop); a failure cancels them all.
  void CreateTableStorage(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                          const TZYRConstraintDefs& ConstraintDefs);
  // Runs Body under the table-list byte: LockCode when it cannot be taken,
  // UnlockCode when it cannot be given back (also after Body failed).
  template <class F>
  void WithTableList(int32_t LockCode, int32_t UnlockCode, F&& Body);
  TZYRTableListFile& TableList() const;
  // The system session's (and Session's) page changes applied, then flushed
  // (a flush that fails after the commit is not reported).
  void ApplyAndFlush(int32_t Session);
  // Body (a change of the open table's definitions or storage), then its
  // commit; on a failure the page changes are cancelled and the definitions
  // read again from the file before the error goes on.
  template <class F>
  void ChangeDefinitions(int32_t Session, F&& Body);
  bool LockMode(int32_t Mode);
  bool UnlockMode(int32_t Mode);
  int32_t ItemBits() const;
  // Detaches every BLOB stream handed out that still exists.
  void DetachBLOBStreams() noexcept;
  // A structure kept after its last cursor closed goes: before a change of
  // the table's storage, at its transaction's end, or before another
  // session or mode opens it.
  void FreeKeptStructure();
  // The read protocol around Body: the shared lock when Locked (LockCode /
  // UnlockCode when refused), the page maps loaded when Locked, and a
  // reader outside the transaction the table takes part in sees the
  // committed maps, the transaction's copy set aside meanwhile.
  template <class F>
  auto UnderReadProtocol(TZYRCursor* Cursor, bool Locked, int32_t LockCode, int32_t UnlockCode, F&& Body);
  // The page maps and, when the table has indexes, the index roots, loaded
  // afresh (a shared table outside a transaction: another process may have
  // changed them since). Locked: the caller holds a lock of the table that
  // keeps its writers out; the answer is then the counter read under it
  // (GetLockedStateCounter), else -1 (also inside the table's own change,
  // which reads nothing).
  int32_t ReloadWorkingCopies(int32_t Session, bool Locked = false);
  // A batch begun with the S lock already asked for (Locked: granted); the
  // batch's end gives back one count of it.
  void OpenBatch(TZYRCursor* Cursor, int32_t Session, bool Locked);
  // Sequences then index definitions as the most-updated file holds them,
  // from memory; and the same read into the managers (open indexes whose
  // root changed are closed, so they open again at the new root).
  std::vector<uint8_t> MostUpdatedBytes();
  // What of those a row change can move (index roots, sequence values),
  // with the shape of the definitions around them (counts, ids, flags).
  std::vector<int64_t> MostUpdatedKey() const;
  // The key of the working copies into Key (its room reused).
  void MostUpdatedKey(std::vector<int64_t>& Key) const;
  // MostUpdatedBytes, reused from the last row change while its key holds:
  // a row that moves no root and takes no sequence value (most updates and
  // deletes) serializes nothing. Any other change of the definitions drops
  // the kept bytes (ForgetMostUpdated).
  std::shared_ptr<const std::vector<uint8_t>> MostUpdatedSnapshot(const std::vector<int64_t>& Key);
  void ForgetMostUpdated() noexcept { FMostUpdatedKept.reset(); }
  void ApplyMostUpdated(os::TStream& Stream);
  void RestoreWorkingCopies(const TZYRTablePFSMapState* Map, const std::vector<uint8_t>& MostUpdated);
  bool HasTemporaryIndexes() const;
  // The write lock: the transaction's IRW (answering false), else RW
  // (answering true; Code when refused). WriteUnlock gives RW back when held.
  bool WriteLock(TZYRCursor* Cursor, int32_t Code);
  void WriteUnlock(bool Held, int32_t Code);
  template <class F>
  void WithWriteLock(TZYRCursor* Cursor, int32_t LockCode, int32_t UnlockCode, F&& Body);
  // Body as one row change of the cursor's session (see the file comment of
  // ZYRDiskTableDataChanges.cc).
  template <class F>
  void RunRowChange(TZYRCursor* Cursor, F&& Body);
  // RunRowChange inside a batch (the row count cached, S held throughout).
  template <class F>
  void RunBatchChange(TZYRCursor* Cursor, F&& Body);
  // The record lock of the cursor's record, retried (Code when refused);
  // its release (Code when refused, the lock then kept as Session's edit
  // lock, since the session still holds it).
  void LockRecordOf(TZYRCursor* Cursor, int32_t Code);
  void ReleaseRecordOf(int32_t Session, const TZYRRecordID& RecordID, int32_t Code, bool InTransaction);
  // Removes the session's edit lock from the list; false when it has none.
  // Refuses a row another session holds locked; the session's own lock passes.
  void CheckNotLockedElsewhere(TZYRCursor* Cursor, int32_t Code);
  bool TakeEditLock(int32_t Session, TZYRRecordID& RecordID);
  // Gives back the session's edit lock when it has one (see ReleaseRecordOf).
  void ReleaseEditLock(int32_t Session, int32_t Code, bool InTransaction);
  // Whether the cursor's session runs a transaction.
  static bool SessionInTransaction(TZYRCursor* Cursor);
  static constexpr const char* kCannotLock = "Error - cannot lock table in '%s' mode, table name = '%s'";
  static constexpr const char* kCannotUnlock = "Error - cannot unlock table in '%s' mode, table name = '%s'";
  // Body under the current session's RW (Write) or S lock of the table:
  // LockCode when refused, UnlockCode when it cannot be given back (also
  // after Body failed).
  template <class F>
  void WithTableLock(bool Write, int32_t LockCode, int32_t UnlockCode, F&& Body);
  // The foreign-key slots' common end: metadata written, applied, flushed.
  template <class F>
  void ChangeDefinitions(TZYRCursor* Cursor, F&& Body);

  TZYRDiskDatabaseData* FDiskDatabaseData;   // owner; not owned
  TZYRDiskPageManager* FPageManager;         // the database's page store; not owned
  TZYRLockParams FLockParams;                // from the database
  int32_t FRandomSearchRetryCount;           // handed to the record manager
  TZYRRecordID FLockTarget;                  // the record the next record lock concerns
  bool FStructureLoaded = false;             // managers exist, definitions loaded
  TZYRTableListRecord FTableListRecord;      // name, id and first pages of the four files
  bool FExclusive = false;                   // open exclusively (from the first cursor)
  bool FInTransaction = false;               // part of a session transaction
  int32_t FKeptSession = -1;                 // session whose transaction keeps the structure with no cursor; -1: none
  bool FCreating = false;                    // a create or rename is changing other tables' keys in its commit
  int32_t FTransactionStartStamp = 0;        // state counter when the table joined it
  int32_t FWorkingCopiesStamp = -1;          // state counter the working copies were read at; -1: unknown
  int32_t FChangeDepth = 0;                  // row changes of this table running (nested in cascades)
  bool FBatchLocked = false;                 // the outermost batch got its S lock
  int32_t FReadStamp = -1;                   // counter read once the running read call's S lock was granted; -1: none
  // Record locks of edits in progress, by session: an update gives back
  // only the lock its edit took.
  std::vector<std::pair<int32_t, TZYRRecordID>> FEditLocks;
  std::unique_ptr<TZYRTablePFSMapState> FSavedMapState;  // set aside during a read
  std::unique_ptr<TZYRTableMetadataFile> FMetadataFile;
  std::unique_ptr<TZYRTableMostUpdatedFile> FMostUpdatedFile;
  std::shared_ptr<const std::vector<uint8_t>> FMostUpdatedKept;  // see MostUpdatedSnapshot; nil: none
  std::vector<int64_t> FMostUpdatedKeptKey;                       // the key it was taken at
  // What the outermost row change keeps to put back on failure, used again
  // by the next change (no heap per row): the page maps' state (a fresh one
  // while an earlier change still holds it), the most-updated key and the
  // cursor's record.
  std::shared_ptr<TZYRTablePFSMapState> FChangeMapState;
  std::vector<int64_t> FChangeKey;
  std::vector<uint8_t> FChangeRecord;
  std::vector<std::weak_ptr<TZYRDetachableStream::TState>> FHandedOutStreams;  // BLOB streams given out
};

}  // namespace kv::engine
