// TZYRTableData: the storage engine's object for one table of one database.
// Every cursor that opens the table attaches to the same object and reaches
// the rows only through it. It owns the table's definitions through its
// managers (fields, indexes, constraints, sequences, rows) and carries the
// logic that does not depend on where rows live; the disk, temporary and
// memory kinds derive from it and supply pages, rows and table locks.
//
// Invariants:
// - the work record buffer exists exactly while at least one cursor is attached;
// - the cursor list, the definitions and the work buffer change only under
//   the table lock or while no cursor is attached;
// - creating a table checks every definition before anything is installed
//   or any same-named table is dropped (ValidateDefinitions);
// - a forced drop detaches every cursor and marks the table dropped: an
//   operation that still reaches it through such a cursor is refused (20016)
//   instead of touching freed storage;
// - the destructor never raises: owners call CheckClosed first when they
//   want to hear of cursors still attached.
//
// Lock order, outermost first: database data lock, this table lock, the
// storage kind's table lock, the page store lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/pages/ZYRPageVisibility.h"
#include "engine/storage/items/ZYRBLOBDataBlocks.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "engine/storage/sqlapi/ZYRSQLForward.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRDatabaseData;
class TZYRPageManager;
class TZYRBaseFieldManager;
class TZYRBaseIndexManager;
class TZYRBaseRecordManager;
class TZYRBaseSequenceManager;
class TZYRBaseConstraintManager;
class TZYRMetaObjectDefs;
class TZYRLocalBLOBStream;
class TZYRVariant;
class TZYRBTreeIndex;
class TZYRExpression;
class TZYRScanSearchCondition;
struct TZYRSearchRequest;
struct TZYRCursorPosition;

class TZYRTableData : public TZYRPageVisibility, public TZYRBitmapTable {
 public:
  TZYRTableData(const TZYRTableData&) = delete;
  TZYRTableData& operator=(const TZYRTableData&) = delete;
  // Frees the managers and the work buffer and leaves the database data's
  // list. Raises nothing; cursors still attached are only forgotten.
  ~TZYRTableData() override;

  // ---- Virtual operations ----
  // The page store of the table's storage.
  virtual TZYRPageManager* GetPageManager() = 0;
  // -1 for tables that have no id (temporary and memory kinds).
  virtual int32_t GetTableID();
  virtual void CreateRecordManager() = 0;
  // Frees the old index manager, numbers every definition anew and installs copies.
  virtual void CreateIndexManager(const TZYRIndexDefs& IndexDefs);
  // The cursor's first field offset (null bitmap size) and record size.
  virtual void GetRecordLayout(TZYRCursor& Cursor);
  virtual void CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                           const TZYRConstraintDefs& ConstraintDefs) = 0;
  // 20017 when not forced and cursors are attached; 11481 when foreign keys
  // are not ignored and the table has or is the target of one. Forced: every
  // attached cursor is detached and the table marked dropped.
  virtual void DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool Force);
  // 10072 when cursors are attached; then every index is emptied.
  virtual void EmptyTable(TZYRCursor* Cursor);
  // 10150 when cursors are attached.
  virtual void RenameTable(TZYRCursor* Cursor, const std::string& NewName);
  // 10152 / 10153 when cursors are attached; the base streams nothing.
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream);
  // Attaches (detaches) the cursor; the first attach allocates the work
  // record buffer, the last detach frees it.
  virtual void OpenTable(TZYRCursor* Cursor);
  virtual void CloseTable(TZYRCursor* Cursor);
  // 30343, 30344, 11489, 11488; sets the field's name.
  virtual void RenameField(TZYRCursor* Cursor, const std::string& OldName, const std::string& NewName);
  // Adds and builds the index; a primary or unique index gets its
  // constraint (not on temporary tables). Index gets its object id.
  virtual void AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor);
  // With a cursor: its session, and the index's constraint goes too; without: the system session.
  virtual void DeleteIndex(int32_t IndexID, TZYRCursor* Cursor);
  virtual void EmptyIndex(int32_t Session, int32_t IndexID);
  virtual void DeleteAllIndexes(TZYRCursor* Cursor);
  virtual void EmptyAllIndexes(int32_t Session);
  // The disk kind writes the table metadata; the base writes nothing.
  virtual void SaveMetadata(int32_t Session);
  virtual int64_t GetMaxRecordPosition();
  virtual int64_t RecordIDToPosition(const TZYRRecordID& RecordID) = 0;
  virtual TZYRRecordID PositionToRecordID(int64_t Position) = 0;
  virtual bool RecordExists(TZYRCursor* Cursor);
  // -1, 0 or 1.
  virtual int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) = 0;
  virtual void InsertRecord(TZYRCursor* Cursor) = 0;
  virtual void DeleteRecord(TZYRCursor* Cursor) = 0;
  virtual void UpdateRecord(TZYRCursor* Cursor) = 0;
  virtual void LockRecordForEdit(TZYRCursor* Cursor);
  virtual void GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) = 0;
  virtual int64_t GetPhysicalRecNo(TZYRCursor* Cursor) = 0;
  // Rows stored in the table.
  int64_t GetTableRecordCount() override = 0;
  virtual int64_t GetLastAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor);
  virtual void SetAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor, int64_t Value);
  virtual void BeginBatch(TZYRCursor* Cursor);
  virtual void EndBatch(TZYRCursor* Cursor);
  // Table locks; only the disk kind locks, the base grants every one.
  virtual bool LockTableS();
  virtual bool UnlockTableS();
  virtual bool LockTableIRW();
  virtual bool UnlockTableIRW();
  virtual bool LockTableRW();
  virtual bool UnlockTableRW();
  virtual bool LockTableX();
  virtual bool UnlockTableX();
  virtual bool LockTableIS();
  virtual bool UnlockTableIS();
  virtual void StartTransaction(int32_t Session);
  virtual void CommitTransaction(int32_t Session);
  virtual void RollbackTransaction(int32_t Session);
  // Whether the table keeps state for Session's transaction although none of
  // its cursors is open (the transaction must still commit or cancel it).
  virtual bool KeptForTransaction(int32_t /*Session*/) const { return false; }
  // Whether a cached page read at state counter Stamp must be checked for
  // freshness before it is used; the base: never (nobody else changes it).
  virtual bool IsPageVisible(int32_t Stamp);

  // TZYRPageVisibility: the page store asks the table.
  bool MustRefresh(int32_t StateCounterSeen) override { return IsPageVisible(StateCounterSeen); }
  // TZYRBitmapTable: record identifiers order by page, then item.
  bool GetRecordIDComparePageOnly() const override { return false; }
  bool GetRecordIDCompareAsInt64() const override { return false; }

  // ---- Non-virtual operations ----
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  os::CriticalSection& GetLock() { return FLock; }

  // The memory record size; 10131 when the table has no fields.
  int32_t GetRecordBufferSize() const;
  // Installs copies of the definitions in a new field manager, numbered anew,
  // and computes the record layout; 10421 for a BLOB field of block size 0.
  // Installing field definitions makes the table live again after a drop.
  void SetFieldDefs(const TZYRFieldDefs& FieldDefs);
  // Installs copies in a new constraint manager, numbered anew, naming this
  // table in the kinds that refer to it; 30040 for an unknown kind.
  void SetConstraintDefs(const TZYRConstraintDefs& ConstraintDefs);
  void CreateSequenceManager();
  // A sequence for every autoincrement field, from the field's settings.
  void CreateAutoIncSequences();
  // int32 count of autoincrement fields, then each one's sequence (10205).
  void SaveSequences(os::TStream& Stream);
  // Clears the sequences and reads them back (count: 10218).
  void LoadSequences(os::TStream& Stream);
  void AssignObjectIDs(TZYRMetaObjectDefs& Defs);
  // The create-table checks, in this order, each raising at its first fault.
  void ValidateFieldDefs(const TZYRFieldDefs& FieldDefs) const;
  void ValidateIndexDefs(const TZYRIndexDefs& IndexDefs) const;
  void ValidateConstraintDefs(const TZYRConstraintDefs& ConstraintDefs) const;
  // All three, then on copies everything the installs would refuse (field
  // types and sizes, record layout, index keys and their fit on this
  // table's pages, what constraints name): a storage kind's CreateTable
  // calls it before it touches anything, a same-named table included.
  void ValidateDefinitions(const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                           const TZYRConstraintDefs& ConstraintDefs) const;
  // The index whose leading columns are the fields given; empty when none.
  std::string FindIndexNameForFields(TZYRCursor* Cursor, const std::vector<std::string>& FieldNames,
                                     const std::vector<std::string>& Orders, const std::vector<std::string>& Cases);
  // Raises 11392.
  [[noreturn]] void RaiseNotSupported(TZYRCursor* Cursor);
  // Raises 20017 while cursors are attached: owners call it before they
  // free the table when an attached cursor is a fault.
  void CheckClosed() const;
  // Raises 20016 once a forced drop removed the table.
  void CheckNotDropped() const;

  TZYRDatabaseData* GetDatabaseData() const { return FDatabaseData; }
  const std::string& GetTableName() const { return FTableName; }
  void SetTableName(std::string_view Name) { FTableName = Name; }
  int32_t GetCurrentSessionID() const { return FCurrentSessionID; }
  void SetCurrentSessionID(int32_t V) { FCurrentSessionID = V; }
  bool GetRepairRead() const { return FRepairRead; }
  void SetRepairRead(bool V) { FRepairRead = V; }

  TZYRBaseFieldManager* GetFieldManager() const { return FFieldManager.get(); }
  TZYRBaseIndexManager* GetIndexManager() const { return FIndexManager.get(); }
  TZYRBaseRecordManager* GetRecordManager() const { return FRecordManager.get(); }
  TZYRBaseSequenceManager* GetSequenceManager() const { return FSequenceManager.get(); }
  TZYRBaseConstraintManager* GetConstraintManager() const { return FConstraintManager.get(); }
  // The field definitions of the field manager; 10015 without one.
  TZYRFieldDefs& GetFieldDefs() const;
  TZYRIndexDefs& GetIndexDefs() const;

  const std::vector<TZYRCursor*>& GetCursors() const { return FCursors; }
  int32_t GetCursorCount() const { return static_cast<int32_t>(FCursors.size()); }
  bool HasBLOBFields() const { return FHasBLOBFields; }
  bool IsMemoryTable() const { return FIsMemoryTable; }
  bool IsTemporaryTable() const { return FIsTemporaryTable; }
  bool IsDropped() const { return FDropped; }
  int32_t GetBatchCount() const { return FBatchCount; }
  // The shared search buffer; nil while no cursor is attached.
  uint8_t* GetWorkRecordBuffer() const { return FWorkRecordBuffer.Data(); }


  // ---- Record changes and foreign keys ----
  // Checks NewRecord against every constraint (NOT NULL, CHECK, PRIMARY KEY,
  // UNIQUE and, unless skipped, FOREIGN KEY); raises at the first violation.
  virtual void ValidateRecord(TZYRCursor* Cursor, int32_t Session, bool SkipForeignKeys, const TZYRRecordID& RecordID,
                              bool IsInsert, const uint8_t* OldRecord, const uint8_t* NewRecord);
  // Every non-null default into Buffer; with AssignAutoInc each autoincrement
  // field's next sequence value for the cursor's session.
  virtual void ApplyDefaultValues(TZYRCursor* Cursor, uint8_t* Buffer, bool AssignAutoInc);
  // An abandoned edit: the BLOB blocks the cursor's buffer owns are freed.
  virtual void UnlockRecord(TZYRCursor* Cursor);
  // Every record the cursor sees (its bitmap's, else every row), each with
  // its foreign-key actions; a failure stops the loop, the row it failed on
  // left whole.
  virtual void DeleteAllRecords(TZYRCursor* Cursor);
  // Sets the named projected fields to Values in every record the cursor
  // sees; 11448 unless LastValueIndex + 1 names as many values as names.
  virtual void UpdateAllRecords(TZYRCursor* Cursor, const std::vector<std::string>& FieldNames, bool SkipForeignKeys,
                                int32_t LastValueIndex, const std::vector<const TZYRVariant*>& Values);
  // Mode 0 write (empty), 1 read, 2 read and write, over a copy of the
  // field's BLOB data block.
  virtual std::unique_ptr<TZYRLocalBLOBStream> OpenBLOBStream(TZYRCursor* Cursor, bool Truncate, int32_t FieldNo,
                                                              int Mode);
  // A modified stream becomes the field's new block (marked assigned) or,
  // empty, makes the field NULL; an unmodified one changes nothing.
  virtual void CloseBLOBStream(TZYRCursor* Cursor, int32_t FieldNo, TZYRLocalBLOBStream& Stream);
  // Frees the field's block and sets its null bit (10118 without a block).
  virtual void FreeBLOBData(uint8_t* Record, int32_t FieldNo);
  // Adds a checked foreign key and its action in the referenced table.
  virtual void AddForeignKey(TZYRCursor* Cursor, const TZYRConstraintDefForeignKey& ForeignKey);
  // Removes a constraint with its partner in the other table (unless
  // KeepPartner); a referenced primary key only when forced (11483).
  virtual void DeleteConstraint(TZYRCursor* Cursor, const std::string& Name, bool Force, bool KeepPartner);
  virtual void RenameTableInForeignKeys(TZYRCursor* Cursor, const std::string& OldName, const std::string& NewName);
  // A new table's foreign keys checked and given their actions in the
  // referenced tables (after the indexes exist); the referenced tables save
  // their metadata only when every key was linked.
  void LinkForeignKeys(TZYRCursor* Cursor);
  // A dropped table's keys and actions: their partners leave the other
  // tables (opened from Session), each of which saves its metadata; a
  // table that no longer exists is passed over.
  void DeletePartnerConstraints(TZYRBaseSession* Session);
  // A rename seen by the other tables of this table's keys, then by its own
  // self-references.
  void RenameReferencedTable(TZYRCursor* Cursor, const std::string& OldName, const std::string& NewName);

  // Whether the record's key is taken in the index by another row; false
  // for an empty table without asking the index.
  bool HasDuplicateKey(int32_t Session, int32_t IndexID, const TZYRRecordID& RecordID, bool IsInsert,
                       const uint8_t* OldRecord, const uint8_t* NewRecord);
  // Keep a cursor's active bitmap and position right after it stored a new
  // record (Saved: its position before) or changed one (old values in its
  // old-record buffer): the record joins, moves in or leaves the bitmap.
  void PositionAfterInsert(TZYRCursor* Cursor, const TZYRCursorPosition& Saved);
  void PositionAfterUpdate(TZYRCursor* Cursor);
  // Puts the cursor's record id into its bitmap right after the nearest
  // earlier record of the cursor's index that the bitmap holds and the
  // cursor sees, or first; the cursor's buffer and position come back.
  void InsertIntoBitmapInOrder(TZYRCursor* Cursor);
  void FreeAllBLOBData(uint8_t* Record);
  // Frees the blocks of the buffer's BLOB fields marked assigned.
  void FreeChangedBLOBData(TZYRCursor* Cursor);
  void MarkBLOBFields(bool Assigned, TZYRCursor* Cursor);
  TZYRBLOBDataBlocks& GetBLOBDataBlocks() { return FBLOBDataBlocks; }

  // True when the child cursor's current record names no parent row: the
  // parent's search for the key's expression, through a cursor of its own.
  bool IsForeignKeyViolated(TZYRCursor* Child, const TZYRConstraintDefForeignKeyAction& ForeignKey);
  // The equalities that find the parent rows of the child cursor's record
  // (11424 without a primary key, 11425 when it has too few columns).
  std::unique_ptr<TZYRExpression> CreateParentKeyExpression(TZYRTableData& Parent, TZYRCursor* ParentCursor,
                                                            TZYRCursor* Child,
                                                            const TZYRConstraintDefForeignKeyAction& ForeignKey);
  // On the parent table: whether no child row refers to the parent cursor's
  // key (its values before the edit for an update); 11457, 11458.
  bool HasNoReferencingRecords(TZYRTableData& ChildTable, TZYRCursor* Child, TZYRCursor* Parent, bool IsUpdate,
                               const TZYRConstraintDefForeignKeyAction& Action);
  // True when nulls alone satisfy the key (by its match type); AlwaysViolated
  // for a FULL key with some columns null.
  bool CheckForeignKeyNulls(const uint8_t* ChildRecord, const TZYRConstraintDefForeignKeyAction& ForeignKey,
                            bool& AlwaysViolated) const;
  // 11442-11446: the parent's primary key fits the key's columns.
  void ValidateForeignKeyReference(const TZYRConstraintDefForeignKeyAction& ForeignKey, TZYRTableData& Parent);
  // The referenced side of a parent row's delete or update (the cursor's
  // current buffer; an update's old values in its old-record buffer). An
  // update acts only when the key changed; cascades stop at rows already
  // being deleted and at a depth limit (11459).
  void ApplyForeignKeyActions(TZYRCursor* Parent, bool IsUpdate);
  // The key's action in a parent table (name + "_Action", made unique).
  TZYRConstraintDefForeignKeyAction* CreateForeignKeyAction(TZYRTableData& Parent,
                                                            const TZYRConstraintDefForeignKeyAction& ForeignKey);
  // Removes the temporary "ZYRFKTNP_" prefix; 11585 for the prefix alone.
  static std::string StripForeignKeyTempName(const std::string& Name);
  static void StripForeignKeyTempNames(TZYRConstraintDef& Def);

 protected:
  // Steps of the storage kinds' InsertRecord, DeleteRecord and UpdateRecord,
  // each inside one statement of the page store: a failure at any step
  // takes back every page change the row made. Insert checks the primary and
  // unique keys again first, under the lock the kind holds while writing.
  void InsertRecordSteps(TZYRCursor* Cursor);
  void DeleteRecordSteps(TZYRCursor* Cursor);
  void UpdateRecordSteps(TZYRCursor* Cursor);

  TZYRBLOBDataBlocks FBLOBDataBlocks;    // blocks the cursors' record buffers own

  // LinkForeignKeys' save of a referenced table's metadata, with the new
  // table's keys' actions; a storage kind may make it part of its create.
  virtual void SaveLinkedParentMetadata(TZYRTableData& Parent, int32_t Session) { Parent.SaveMetadata(Session); }

 protected:
  // DatabaseData: the owner, which keeps this object in its list.
  explicit TZYRTableData(TZYRDatabaseData* DatabaseData);

  // The installs of a new or loaded table, in their order: the sequence
  // manager (WithSequences), fields, indexes, constraints, then the
  // autoincrement sequences (WithSequences). The storage kind creates its
  // record manager and sets the creating cursor's layout after.
  // DeleteIndex without its commit, for a storage kind that writes the
  // index definitions in the same commit as the freed pages.
  void RemoveIndex(int32_t IndexID, TZYRCursor* Cursor);

  void InstallDefinitions(const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                          const TZYRConstraintDefs& ConstraintDefs, bool WithSequences);

  os::CriticalSection FLock;             // the table lock (re-entrant)
  bool FRepairRead = false;              // for one natural-order read of a repair
  int32_t FCurrentSessionID = 0;         // session of the operation running
  TZYRDatabaseData* FDatabaseData;       // owner; not owned
  std::string FTableName;
  std::unique_ptr<TZYRBaseFieldManager> FFieldManager;
  std::unique_ptr<TZYRBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TZYRBaseIndexManager> FIndexManager;
  std::unique_ptr<TZYRBaseRecordManager> FRecordManager;
  // Freed by the storage kinds before the base, as the rows may use it.
  std::unique_ptr<TZYRBaseSequenceManager> FSequenceManager;
  std::vector<TZYRCursor*> FCursors;     // attached cursors; not owned
  bool FHasBLOBFields = false;           // a field of a BLOB base type
  bool FIsMemoryTable = false;
  bool FIsTemporaryTable = false;
  int32_t FBatchStateCounter = 0;        // the disk kind's state counter at the outermost batch
  int32_t FBatchCount = 0;               // BeginBatch nesting
  int64_t FCachedRecordCount = 0;        // the disk kind's row count during a batch
  TZYRMemoryBlock FWorkRecordBuffer;     // while a cursor is attached
  bool FDropped = false;                 // removed by a forced drop

 private:
  // The foreign-key rules of a drop; the partner clean-up belongs to the
  // foreign-key operations.
  void CheckForeignKeysForDrop(bool IgnoreForeignKeys) const;
  // Whether the parent holds the child cursor's key (any match of its search).
  bool ParentRecordExists(TZYRTableData& Parent, TZYRCursor& ParentCursor, TZYRCursor& Child,
                          const TZYRConstraintDefForeignKeyAction& Key);
  // Puts the child's key values into Bound (a parent record) for an equality
  // bound on the parent's primary index; false when some column is NULL or
  // its value would need converting to the parent column's type.
  bool CopyParentKey(TZYRTableData& Parent, const TZYRIndexDef& Primary, TZYRCursor& Child,
                     const TZYRConstraintDefForeignKeyAction& Key, uint8_t* Bound);
  // The child rows that refer to the parent cursor's key: the child cursor's
  // bitmap under the key's expression as its second filter (both dropped
  // after), so an index on the child's key columns serves when there is one.
  std::vector<TZYRRecordID> ReferencingRecords(TZYRTableData& ChildTable, TZYRCursor& Child, TZYRCursor& Parent,
                                               bool IsUpdate, const TZYRConstraintDefForeignKeyAction& Action);

  // ---- Search and navigation ----
 public:
  // The one search of the table: the first record, in the cursor's order,
  // that the expression, the extra key condition, the cursor's filters and
  // its range select (from the edge, else next to the cursor's record), its
  // id into RecordID; or, with a bitmap, every such record into it (then
  // false, the cursor untouched). Batch is the disk kind's; AnyMatch takes
  // the first hit the search index finds.
  virtual bool FindRecord(TZYRCursor* Cursor, TZYRExpression* Expression, const TZYRScanSearchCondition* Condition,
                          bool FromEdge, bool Forward, TZYRRecordID* RecordID, TZYRRecordBitmap* Bitmap, bool Batch,
                          bool AnyMatch);
  // Move the cursor to the first record found (11375 without an
  // expression); else the cursor stays where it was.
  virtual bool LocateByExpression(TZYRCursor* Cursor, TZYRExpression* Expression);
  bool LocateByScanCondition(TZYRCursor* Cursor, uint8_t Kind);

  // One step of the cursor (nmCurrent, nmNext, nmPrior; 10381 for another
  // mode) through what it sees; the status of TZYRNavigationInfo.
  virtual uint8_t GetNextRecord(TZYRCursor* Cursor, uint8_t Mode);
  // The same for a caller that holds the table lock.
  uint8_t GetNextRecordLocked(TZYRCursor* Cursor, uint8_t Mode);
  virtual int64_t GetRecordCount(TZYRCursor* Cursor, bool Locked);
  // 1-based; a number above the count is the last record, one below 1 is
  // refused (10580). The record is not read.
  virtual void SetRecNo(TZYRCursor* Cursor, int64_t RecNo);
  // -1 before the first, after the last or on no record.
  virtual int64_t GetRecNo(TZYRCursor* Cursor);
  // One step through an index (Info.IndexID) or in physical order or a
  // re-read by id (10015, 10380, 10016 for what is missing).
  void ReadRecord(int32_t SessionID, TZYRNavigationInfo& Info);
  uint8_t StepRecord(TZYRCursor* Cursor, uint8_t Mode);
  // Fills the cursor's bitmap with what it sees, in its order, and activates it.
  void BuildRecordBitmap(TZYRCursor* Cursor);
  // A cursor with filters or a range sees its bitmap: built now when it is
  // not active, so that bulk changes reach only the records it sees.
  void PrepareRecordBitmap(TZYRCursor* Cursor);
  // Tests of the cursor's current buffer against its range, then filters.
  bool IsRecordInRange(TZYRCursor* Cursor);
  bool IsRecordVisible(TZYRCursor* Cursor);

  // Steps of FindRecord, each under the table lock.
  void CollectConditions(TZYRCursor* Cursor, TZYRExpression* Expression, const TZYRScanSearchCondition* Condition,
                         TZYRScanSearchConditionArray& Conditions);
  // Merges the key conditions per index; true when no record can match
  // (the array then stays as given).
  bool ReduceConditions(TZYRScanSearchConditionArray& Conditions);
  // Merges N into K when one of them says all the pair says (true);
  // Impossible when no record meets both.
  bool IntersectConditions(TZYRScanSearchCondition& K, const TZYRScanSearchCondition& N, bool& Impossible);
  bool ConditionsEqual(const TZYRScanSearchCondition& A, const TZYRScanSearchCondition& B);
  void RemoveDuplicateConditions(std::vector<TZYRScanSearchCondition>& Conditions);
  void ChooseSearchConditions(TZYRSearchRequest& Request);
  int32_t ChooseUniqueCondition(const TZYRScanSearchConditionArray& Conditions);
  bool ChooseConditionsByCost(TZYRSearchRequest& Request);
  int32_t ChooseFirstIndexedCondition(const TZYRScanSearchConditionArray& Conditions);
  bool IsUniqueSearchIndex(int32_t IndexID);
  bool RunSearch(TZYRSearchRequest& Request);
  bool MatchKeyCondition(const TZYRScanSearchCondition& Condition, const uint8_t* RecordBuffer);
  // SkipPrimary: the conditions that drive the scan (primary and secondary) hold already.
  bool MatchRecord(const TZYRSearchRequest& Request, bool SkipPrimary, uint8_t* RecordBuffer);
  bool NeedsRecordCheck(const TZYRSearchRequest& Request);

 private:
  bool ScanRecords(TZYRSearchRequest& Request);
  bool SearchInCursorOrder(TZYRSearchRequest& Request);
  bool SearchInPhysicalOrder(TZYRSearchRequest& Request);
  bool SearchInOtherIndexOrder(TZYRSearchRequest& Request);
  // Runs the primary's index scan (the secondary its end) from the edge or
  // from the cursor's record and hands Hit every hit that passes the other
  // conditions, its record in the work buffer when read (always with
  // ReadAlways); Hit answers true to stop, and so does this.
  bool ScanSearchIndex(TZYRSearchRequest& Request, bool FromEdge, bool ReadAlways,
                       const std::function<bool(const TZYRRecordID&)>& Hit);
  // The open index of a condition; Code when the table has no such index.
  TZYRBTreeIndex& SearchIndex(int32_t IndexID, int32_t Code);
  // Reads the record of that id into Buffer; false when it is gone.
  bool ReadRecordByID(int32_t SessionID, const TZYRRecordID& RecordID, uint8_t* Buffer);
  // The cursor's bitmap, made when it has none and built when not active.
  TZYRRecordBitmap& CursorBitmap(TZYRCursor* Cursor);
  // Without an index order: the cursor's record id after the last lower id
  // of the bitmap (appended when the bitmap is unordered).
  void InsertIntoBitmapInIDOrder(TZYRCursor& Cursor, TZYRRecordBitmap& Bitmap);
};

}  // namespace kv::engine
