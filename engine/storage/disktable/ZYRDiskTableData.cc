#include "engine/storage/disktable/ZYRDiskTableData.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRTemporaryStream.h"
#include "engine/storage/pages/ZYRLockByteGuard.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "engine/storage/transactions/ZYRTransaction.h"

namespace kv::engine {

namespace {

using Guard = std::lock_guard<os::CriticalSection>;

const char* const kInUse = "Error - table '%s' is in use";
const char* const kLockingTables = "Error locking Tables in database '%s'";
const char* const kUnlockingTables = "Error unlocking Tables in database '%s'";
const char* const kMissing = "Table '%s' does not exist in the database file '%s'";
const char* const kNotExclusive = "Error - table '%s' is not opened in exclusive mode";
const char* const kInTransaction = "Cannot perform this operation inside a transaction";


using TFirstFailure = TZYRFirstFailure;

}  // namespace

bool TZYRDiskTableData::SessionInTransaction(TZYRCursor* Cursor) {
  return Cursor != nullptr && Cursor->GetSession() != nullptr && Cursor->GetSession()->InTransaction();
}

TZYRDiskTableData::TZYRDiskTableData(TZYRDiskDatabaseData* DatabaseData)
    : TZYRTableData(DatabaseData),
      FDiskDatabaseData(DatabaseData),
      FPageManager(DatabaseData->GetDiskPageManager()),
      FLockParams(DatabaseData->GetLockParams()),
      FRandomSearchRetryCount(DatabaseData->GetRandomSearchRetryCount()) {
  FCurrentSessionID = -1;
  FMetadataFile = std::make_unique<TZYRTableMetadataFile>(FPageManager);
  FMostUpdatedFile = std::make_unique<TZYRTableMostUpdatedFile>(FPageManager, this);
}

TZYRDiskTableData::~TZYRDiskTableData() {
  DetachBLOBStreams();
  // The managers read the definitions and the rows' pages: they go before
  // the files and the blocks they refer to.
  FIndexManager.reset();
  FRecordManager.reset();
  FSequenceManager.reset();
  FMostUpdatedFile.reset();
  FMetadataFile.reset();
}

TZYRPageManager* TZYRDiskTableData::GetPageManager() { return FPageManager; }

TZYRDiskRecordManager* TZYRDiskTableData::GetDiskRecordManager() const {
  return static_cast<TZYRDiskRecordManager*>(FRecordManager.get());
}

TZYRTableListFile& TZYRDiskTableData::TableList() const {
  TZYRTableListFile* list = FDiskDatabaseData->GetTableList();
  if (list == nullptr) throw EZYRException(10566, "Nil pointer occured");
  return *list;
}

template <class F>
void TZYRDiskTableData::WithTableList(int32_t LockCode, int32_t UnlockCode, F&& Body) {
  if (FPageManager == nullptr) throw EZYRException(10566, "Nil pointer occured");
  TZYRTableListLockGuard tables(*FPageManager, FLockParams);
  if (!tables.Held())
    throw EZYRException::CreateFmt(LockCode, kLockingTables, FDiskDatabaseData->GetDatabaseFileName());
  try {
    Body();
  } catch (...) {
    if (!tables.Release())
      throw EZYRException::CreateFmt(UnlockCode, kUnlockingTables, FDiskDatabaseData->GetDatabaseFileName());
    throw;
  }
  if (!tables.Release())
    throw EZYRException::CreateFmt(UnlockCode, kUnlockingTables, FDiskDatabaseData->GetDatabaseFileName());
}

void TZYRDiskTableData::ApplyAndFlush(int32_t Session) {
  if (Session != SystemSessionID) FPageManager->ApplyChanges(Session);
  FPageManager->ApplyChanges(SystemSessionID);
  // The change is committed: a flush that fails now (maps freed after the
  // commit are written again at the next one) must not report it as failed,
  // or the caller would put back in memory what the file already holds.
  try {
    FPageManager->Flush();
  } catch (...) {
  }
}

template <class F>
void TZYRDiskTableData::ChangeDefinitions(int32_t Session, F&& Body) {
  // Bytes kept by a row change are of the definitions before this one.
  struct TForget {
    TZYRDiskTableData& Table;
    ~TForget() { Table.ForgetMostUpdated(); }
  } forget{*this};
  ForgetMostUpdated();
  try {
    Body();
    ApplyAndFlush(Session);
  } catch (...) {
    // Nothing of a failed change waits for the session's next commit, and
    // the definitions in memory are again those of the file.
    TFirstFailure ignored;
    ignored.Step([&] { FPageManager->CancelChanges(Session); });
    if (Session != SystemSessionID) ignored.Step([&] { FPageManager->CancelChanges(SystemSessionID); });
    if (FStructureLoaded && FFieldManager && FConstraintManager && FIndexManager)
      ignored.Step([&] {
        ReadMetadata(Session);
        LoadMostUpdated(Session);
        if (FExclusive || FInTransaction) LoadPFSMap(Session);
      });
    throw;
  }
}

void TZYRDiskTableData::CreateRecordManager() {
  FRecordManager.reset();
  FRecordManager = std::make_unique<TZYRDiskRecordManager>(FTableListRecord.GetPFSMapPage(), GetRecordBufferSize(),
                                                           GetDiskRecordBufferSize(), FPageManager, this);
}

int32_t TZYRDiskTableData::GetDiskRecordBufferSize() const {
  const TZYRFieldDefs& fields = TZYRTableData::GetFieldDefs();
  if (fields.GetCount() == 0) throw EZYRException(10515, "Error creating table - no fields were specified");
  const TZYRFieldDef& last = *fields.GetItem(fields.GetCount() - 1);
  return last.GetDiskOffset() + last.GetDiskDataSize();
}

// ---- Definition files ----

void TZYRDiskTableData::ReadMetadata(int32_t Session) {
  TZYRMemoryStream stream;
  FMetadataFile->ReadToStream(Session, FTableListRecord.GetMetadataPage(), stream);
  FFieldManager->SetFormatVersion(FPageManager->GetHeader().Version());
  FFieldManager->LoadFromStream(stream);
  FConstraintManager->LoadFromStream(stream);
  TZYRFieldDefs& fields = FFieldManager->GetFieldDefs();
  fields.CalcRecordLayout();
  bool hasBLOBs = false;
  for (int32_t i = 0; i < fields.GetCount(); ++i) hasBLOBs |= IsBLOBType(fields.GetItem(i)->GetBaseType());
  FHasBLOBFields = hasBLOBs;
  FDropped = false;
}

void TZYRDiskTableData::WriteMetadata(int32_t Session) {
  // The definitions exist only while the structure is loaded.
  if (!FFieldManager || !FConstraintManager) throw EZYRException(10566, "Nil pointer occured");
  TZYRMemoryStream stream;
  FFieldManager->SetFormatVersion(FPageManager->GetHeader().Version());
  FFieldManager->SaveToStream(stream);
  FConstraintManager->SaveToStream(stream);
  FMetadataFile->WriteFromStream(Session, FTableListRecord.GetMetadataPage(), stream);
}

void TZYRDiskTableData::SaveMostUpdated(int32_t Session) {
  TZYRMemoryStream stream;
  SaveSequences(stream);
  FIndexManager->SaveToStream(stream);
  // The page list of the current chain, so the write reuses its pages.
  FMostUpdatedFile->ReadFile(Session);
  FMostUpdatedFile->SetBufferSize(int32_t(stream.Size()));
  stream.Seek(0, os::soBeginning);
  if (stream.Read(FMostUpdatedFile->GetBuffer(), stream.Size()) != stream.Size())
    throw EZYRException::CreateFmt(10668, "Error - invalid file size = %d", stream.Size());
  FMostUpdatedFile->WriteFile(Session);
}

void TZYRDiskTableData::LoadMostUpdated(int32_t Session) {
  FMostUpdatedFile->ReadFile(Session);
  TZYRMemoryStream stream;
  if (FMostUpdatedFile->GetSize() > 0) stream.Write(FMostUpdatedFile->GetBuffer(), FMostUpdatedFile->GetSize());
  stream.Seek(0, os::soBeginning);
  ApplyMostUpdated(stream);
}

void TZYRDiskTableData::ApplyMostUpdated(os::TStream& Stream) {
  ForgetMostUpdated();
  TZYRIndexDefs kept;
  kept.Assign(FIndexManager->GetIndexDefs());
  LoadSequences(Stream);
  FIndexManager->LoadFromStream(Stream);
  // Temporary indexes are not stored: they survive a reload from memory.
  TZYRIndexDefs& defs = FIndexManager->GetIndexDefs();
  for (int32_t i = 0; i < kept.GetCount(); ++i)
    if (kept.GetItem(i)->GetTemporary()) defs.AddIndexDef()->Assign(*kept.GetItem(i));
  // An open index keeps the root it was opened with: one that another
  // process emptied or gave its first page is opened again from the file.
  for (int32_t i = 0; i < kept.GetCount(); ++i) {
    const int32_t id = kept.GetItem(i)->GetObjectID();
    const TZYRIndexDef* now = defs.FindByObjectID(id);
    if (TZYRBTreeIndex* open = FIndexManager->FindOpenIndex(id))
      if (now == nullptr || open->GetRootPageNo() != now->GetRootPage()) FIndexManager->CloseIndex(id);
  }
}

int32_t TZYRDiskTableData::ReloadWorkingCopies(int32_t Session, bool Locked) {
  // A read in the middle of this table's own change (placing a cursor after
  // it, a cascade coming back) sees the change's copies: the write lock
  // keeps every other writer out, and the stored ones are about to go.
  if (FChangeDepth > 0) return -1;
  // Nothing was committed since the copies were last read: they are current.
  const int32_t stamp = Locked ? FPageManager->GetLockedStateCounter() : FPageManager->GetStateCounter();
  if (stamp == FWorkingCopiesStamp) return Locked ? stamp : -1;
  FWorkingCopiesStamp = -1;
  // Under the lock the maps and roots are read with the counter just found.
  const int32_t outer = FReadStamp;
  if (Locked) FReadStamp = stamp;
  try {
    LoadPFSMap(Session);
    if (FIndexManager != nullptr) {
      const TZYRIndexDefs& defs = FIndexManager->GetIndexDefs();
      for (int32_t i = 0; i < defs.GetCount(); ++i)
        if (!defs.GetItem(i)->GetTemporary()) {
          LoadMostUpdated(Session);
          break;
        }
    }
  } catch (...) {
    FReadStamp = outer;
    throw;
  }
  FReadStamp = outer;
  FWorkingCopiesStamp = stamp;
  return Locked ? stamp : -1;
}

void TZYRDiskTableData::LoadStructure() {
  ForgetMostUpdated();
  FStructureLoaded = true;
  FWorkingCopiesStamp = -1;
  FBatchCount = 0;
  try {
    const int32_t session = FCurrentSessionID;
    if (!FConstraintManager) FConstraintManager = std::make_unique<TZYRBaseConstraintManager>(this);
    if (!FSequenceManager) CreateSequenceManager();
    if (!FFieldManager) FFieldManager = std::make_unique<TZYRBaseFieldManager>(this, FSequenceManager.get());
    FIndexManager.reset();
    FIndexManager = std::make_unique<TZYRBaseIndexManager>(this);
    ReadMetadata(session);
    FMostUpdatedFile->OpenFile(FTableListRecord.GetMostUpdatedPage(), FExclusive);
    LoadMostUpdated(session);
    CreateRecordManager();
    if (FExclusive || FInTransaction) LoadPFSMap(session);
  } catch (...) {
    // A table that cannot be read is not left half loaded.
    FInTransaction = false;
    TFirstFailure ignored;
    ignored.Step([&] { FreeStructure(); });
    throw;
  }
}

void TZYRDiskTableData::FreeStructure() {
  TFirstFailure failure;
  if (FInTransaction && FRecordManager && FIndexManager) {
    failure.Step([&] { SaveMostUpdated(FCurrentSessionID); });
    failure.Step([&] { SavePFSMap(FCurrentSessionID); });
  }
  FRecordManager.reset();
  FSequenceManager.reset();
  if (FIndexManager) failure.Step([&] { FIndexManager->Close(); });
  FIndexManager.reset();
  FConstraintManager.reset();
  FFieldManager.reset();
  FSavedMapState.reset();
  ForgetMostUpdated();
  DetachBLOBStreams();
  FStructureLoaded = false;
  FKeptSession = -1;
  failure.Raise();
}

bool TZYRDiskTableData::KeptForTransaction(int32_t Session) const {
  return FStructureLoaded && FKeptSession >= 0 && FKeptSession == Session && GetCursorCount() == 0;
}

void TZYRDiskTableData::FreeKeptStructure() {
  if (!FStructureLoaded || FKeptSession < 0 || GetCursorCount() > 0) return;
  // Saved for the session that kept it, as its last close would have.
  const int32_t current = FCurrentSessionID;
  FCurrentSessionID = FKeptSession;
  TFirstFailure failure;
  failure.Step([&] { FreeStructure(); });
  FCurrentSessionID = current;
  failure.Raise();
}

void TZYRDiskTableData::LoadPFSMap(int32_t Session) {
  if (TZYRDiskRecordManager* rows = GetDiskRecordManager()) rows->LoadMap(Session);
}

void TZYRDiskTableData::SavePFSMap(int32_t Session) {
  if (TZYRDiskRecordManager* rows = GetDiskRecordManager()) rows->SaveMap(Session);
}

void TZYRDiskTableData::SavePFSMapState() {
  if (FSavedMapState) throw EZYRException(10841, "Stat already saved - cannot save it once more");
  if (TZYRDiskRecordManager* rows = GetDiskRecordManager()) FSavedMapState = rows->SaveMapState();
}

void TZYRDiskTableData::RestorePFSMapState() {
  if (TZYRDiskRecordManager* rows = GetDiskRecordManager(); rows && FSavedMapState)
    rows->RestoreMapState(FSavedMapState.get());
}

void TZYRDiskTableData::FreePFSMapState() { FSavedMapState.reset(); }

void TZYRDiskTableData::SaveLinkedParentMetadata(TZYRTableData& Parent, int32_t Session) {
  // The parents' side of a new table's keys is committed with the table
  // itself, so a failure or a kill leaves both or neither; saved on its own,
  // its commit would also carry the create's unfinished system-session pages.
  auto* disk = dynamic_cast<TZYRDiskTableData*>(&Parent);
  if (!FCreating || disk == nullptr || disk->FPageManager != FPageManager) return Parent.SaveMetadata(Session);
  std::lock_guard lock(disk->FLock);
  disk->WriteMetadata(SystemSessionID);
}

void TZYRDiskTableData::SaveMetadata(int32_t Session) {
  std::lock_guard lock(FLock);
  WriteMetadata(Session);
  ApplyAndFlush(Session);
}

// ---- Create, drop, empty, rename ----

void TZYRDiskTableData::CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                                    const TZYRConstraintDefs& ConstraintDefs) {
  std::lock_guard lock(FLock);
  if (FieldDefs.GetCount() == 0) throw EZYRException(10025, "Error creating table - no fields were specified");
  if (Cursor) FTableName = Cursor->GetTableName();
  // The table list keeps 255 bytes of a name: a longer one could never be
  // opened by the name it was created with.
  CheckObjectName(FTableName, "table name", TZYRTableListRecord::kMaxNameLength);
  ValidateDefinitions(FieldDefs, IndexDefs, ConstraintDefs);
  FreeKeptStructure();
  if (FStructureLoaded) throw EZYRException::CreateFmt(10779, kInUse, FTableName);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  bool exists = false;
  WithTableList(11503, 11504, [&] { exists = TableList().FindTable(FTableName, FTableListRecord); });
  // Creating replaces a table of the same name. The drop and the create are
  // one commit, so a process killed half-way leaves the old table or the new
  // one; the old table stays locked "X" until that commit is done or cancelled.
  const bool wasDropped = IsDropped();
  if (exists) DropTableStorage(session, true);
  auto unlockReplaced = [&] {
    if (!exists) return;
    FCurrentSessionID = session;
    if (!UnlockTableX()) throw EZYRException::CreateFmt(10784, kCannotUnlock, "X", FTableName);
  };
  try {
    CreateTableStorage(Cursor, FieldDefs, IndexDefs, ConstraintDefs);
  } catch (...) {
    TFirstFailure ignored;
    // The cancelled drop leaves the old table as it was.
    if (exists) ignored.Step([&] { FDropped = wasDropped; });
    ignored.Step(unlockReplaced);
    throw;
  }
  unlockReplaced();
}

void TZYRDiskTableData::CreateTableStorage(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs,
                                           const TZYRIndexDefs& IndexDefs, const TZYRConstraintDefs& ConstraintDefs) {
  // The table-locks file is written in place, its pages taken outside the
  // system session: a create cancelled gives them back itself.
  std::vector<int32_t> lockPages;
  auto cancel = [&] {
    FPageManager->CancelChanges(SystemSessionID);
    for (int32_t no : lockPages) FPageManager->FreePage(no);
  };
  WithTableList(10616, 10617, [&] {
    TZYRTableListRecord record;
    record.SetName(FTableName);
    const int32_t id = TableList().GetNextTableID();
    record.SetTableID(id);
    try {
      record.SetMetadataPage(FMetadataFile->CreateFile(SystemSessionID, id));
      record.SetMostUpdatedPage(FMostUpdatedFile->CreateFile(SystemSessionID, id));
      TZYRTablePFSMapFile map(FPageManager);
      record.SetPFSMapPage(map.CreateFile(id));
      TZYRTableLocksFile locks(FPageManager, FLockParams);
      record.SetTableLocksPage(locks.CreateFile(FDiskDatabaseData->GetMaxSessionCount(), id));
      lockPages = locks.GetPageList();
      // The id stays the one drawn above: the list's answer is its position,
      // which names another table once an earlier one was dropped.
      TableList().AddTable(record);
    } catch (...) {
      // Nothing of the new table reaches the file.
      cancel();
      throw;
    }
    FTableListRecord = record;
  });

  try {
    InstallDefinitions(FieldDefs, IndexDefs, ConstraintDefs, true);
    CreateRecordManager();
    if (Cursor) GetRecordLayout(*Cursor);
    if (FConstraintManager->GetConstraintDefs().GetHasForeignKeys()) {
      FCreating = true;
      try {
        LinkForeignKeys(Cursor);
      } catch (...) {
        FCreating = false;
        throw;
      }
      FCreating = false;
    }
    WriteMetadata(SystemSessionID);
    FMostUpdatedFile->OpenFile(FTableListRecord.GetMostUpdatedPage(), true);
    SaveMostUpdated(SystemSessionID);
    ApplyAndFlush(SystemSessionID);
  } catch (...) {
    // The record, the files and the definitions are one commit: cancelling
    // it leaves no table that could never be opened.
    TFirstFailure ignored;
    ignored.Step(cancel);
    FRecordManager.reset();
    FIndexManager.reset();
    FFieldManager.reset();
    FSequenceManager.reset();
    FConstraintManager.reset();
    throw;
  }
  // A created table is not open.
  FRecordManager.reset();
  FFieldManager.reset();
  FSequenceManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
}

void TZYRDiskTableData::DropTableStorage(int32_t Session, bool IgnoreForeignKeys, TZYRBaseSession* Owner) {
  const int32_t lockSession = Session >= 0 ? Session : SystemSessionID;
  // Opened before "X" is taken, which holds the file's mutex: the storage
  // goes while the lock is still held.
  TZYRTableLocksFile locks(FPageManager, FLockParams);
  locks.OpenFile(FTableListRecord.GetTableLocksPage());
  FCurrentSessionID = lockSession;
  if (!LockTableX()) throw EZYRException::CreateFmt(10783, kCannotLock, "X", FTableName);
  FCurrentSessionID = SystemSessionID;
  try {
    TFirstFailure failure;
    failure.Step([&] {
      LoadStructure();
      TFirstFailure base;
      base.Step([&] { TZYRTableData::DeleteTable(IgnoreForeignKeys ? Owner : nullptr, IgnoreForeignKeys, false); });
      base.Step([&] { FreeStructure(); });
      base.Raise();
    });
    failure.Raise();
    WithTableList(10785, 10786, [&] { TableList().DeleteTable(FTableName); });
    RemoveTableStorage(locks);
  } catch (...) {
    FCurrentSessionID = lockSession;
    TFirstFailure ignored;
    ignored.Step([&] { FPageManager->CancelChanges(SystemSessionID); });
    ignored.Step([&] {
      if (!UnlockTableX()) throw EZYRException::CreateFmt(10784, kCannotUnlock, "X", FTableName);
    });
    throw;
  }
  FCurrentSessionID = lockSession;
}

void TZYRDiskTableData::RemoveTableStorage(TZYRTableLocksFile& Locks) {
  FCurrentSessionID = SystemSessionID;
  LoadStructure();
  TFirstFailure inner;
  inner.Step([&] {
    if (FIndexManager->GetIndexDefs().GetCount() > 0) FIndexManager->DeleteAllIndexesOfDroppedTable(SystemSessionID);
    LoadPFSMap(SystemSessionID);
    GetDiskRecordManager()->EmptyTable(SystemSessionID);
    TZYRTablePFSMapFile map(FPageManager);
    map.DeleteFile(SystemSessionID, FTableListRecord.GetPFSMapPage());
  });
  inner.Step([&] { FreeStructure(); });
  inner.Raise();
  FMetadataFile->DeleteFile(SystemSessionID, FTableListRecord.GetMetadataPage());
  FMostUpdatedFile->DeleteFile(SystemSessionID, FTableListRecord.GetMostUpdatedPage());
  Locks.DeleteFile(SystemSessionID, FTableListRecord.GetTableLocksPage());
}

void TZYRDiskTableData::DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool /*Force*/) {
  std::lock_guard lock(FLock);
  FreeKeptStructure();
  if (FStructureLoaded) throw EZYRException::CreateFmt(10782, kInUse, FTableName);
  bool exists = false;
  WithTableList(10616, 10624, [&] { exists = TableList().FindTable(FTableName, FTableListRecord); });
  if (!exists) throw EZYRException::CreateFmt(10780, kMissing, FTableName, FDiskDatabaseData->GetDatabaseFileName());
  // The list record and the storage go in one commit: a process killed or a
  // commit failing half-way leaves the whole table or none of it.
  const int32_t session = Session ? Session->GetSessionID() : SystemSessionID;
  const bool wasDropped = IsDropped();
  DropTableStorage(session, IgnoreForeignKeys, Session);
  auto unlock = [&] {
    FCurrentSessionID = session;
    if (!UnlockTableX()) throw EZYRException::CreateFmt(10784, kCannotUnlock, "X", FTableName);
  };
  try {
    ApplyAndFlush(SystemSessionID);
  } catch (...) {
    TFirstFailure ignored;
    ignored.Step([&] { FPageManager->CancelChanges(SystemSessionID); });
    ignored.Step([&] { FDropped = wasDropped; });
    ignored.Step(unlock);
    throw;
  }
  unlock();
}

void TZYRDiskTableData::EmptyTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  FreeKeptStructure();
  if (FStructureLoaded) throw EZYRException::CreateFmt(10785, kInUse, FTableName);
  if (SessionInTransaction(Cursor)) throw EZYRException(10836, kInTransaction);
  OpenTable(Cursor);
  TFirstFailure failure;
  failure.Step([&] {
    const int32_t session = Cursor->GetSessionID();
    FCurrentSessionID = session;
    const TZYRConstraintDefs& constraints = FConstraintManager->GetConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i)
      if (const auto* action = dynamic_cast<const TZYRConstraintDefForeignKeyAction*>(constraints.GetItem(i));
          action != nullptr && constraints.GetItem(i)->GetKind() == ctForeignKeyAction &&
          action->GetOnDelete() != fkaNoAction)
        throw EZYRException::CreateFmt(
            11493, "Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists",
            FTableName);
    ChangeDefinitions(session, [&] {
      LoadPFSMap(session);
      GetDiskRecordManager()->EmptyTable(session);
      EmptyAllIndexes(session);
      SaveMostUpdated(session);
      SavePFSMap(session);
    });
  });
  failure.Step([&] { CloseTable(Cursor); });
  failure.Raise();
}

void TZYRDiskTableData::RenameTable(TZYRCursor* Cursor, const std::string& NewName) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  const std::string oldName = FTableName;
  FreeKeptStructure();
  if (FStructureLoaded) throw EZYRException::CreateFmt(10789, kInUse, FTableName);
  const bool wasExclusive = FExclusive;
  FExclusive = true;
  struct TExclusive {
    bool& Flag;
    bool Old;
    ~TExclusive() { Flag = Old; }
  } restoreExclusive{FExclusive, wasExclusive};
  WithTableList(10790, 10794, [&] {
    TZYRTableListRecord other;
    if (!TZYRTableListFile::SameName(oldName, NewName) && TableList().FindTable(NewName, other))
      throw EZYRException::CreateFmt(11490, "Cannot rename table '%s' to '%s' - table with such name already exists",
                                     oldName, NewName);
    if (!TableList().FindTable(oldName, FTableListRecord))
      throw EZYRException::CreateFmt(10791, kMissing, oldName, FDiskDatabaseData->GetDatabaseFileName());
  });
  if (!LockTableX()) throw EZYRException::CreateFmt(10792, kCannotLock, "X", FTableName);
  try {
    TFirstFailure failure;
    failure.Step([&] {
      LoadStructure();
      TZYRTableData::RenameTable(Cursor, NewName);
      // The keys at both ends of this table's foreign keys name it anew.
      FCreating = true;
      try {
        RenameReferencedTable(Cursor, oldName, NewName);
      } catch (...) {
        FCreating = false;
        throw;
      }
      FCreating = false;
      // The definitions naming the table anew (its own and the other
      // tables') and the table list's record are one commit: committed
      // apart, a process killed between them left the table under its old
      // name with constraints naming the new one.
      WithTableList(11507, 11508, [&] {
        WriteMetadata(SystemSessionID);
        TableList().RenameTable(oldName, NewName);
        ApplyAndFlush(session);
      });
    });
    failure.Step([&] { FreeStructure(); });
    FTableName = oldName;
    failure.Raise();
  } catch (...) {
    FTableName = oldName;
    TFirstFailure ignored;
    ignored.Step([&] { FPageManager->CancelChanges(session); });
    ignored.Step([&] { FPageManager->CancelChanges(SystemSessionID); });
    ignored.Step([&] { UnlockTableX(); });
    throw;
  }
  if (!UnlockTableX()) throw EZYRException::CreateFmt(10793, kCannotUnlock, "X", FTableName);
  FTableListRecord.SetName(NewName);
  FTableName = FTableListRecord.GetName();
}

// ---- Open and close ----

void TZYRDiskTableData::OpenTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  if (session < 0) throw EZYRException::CreateFmt(10669, "Error - invalid session ID = %d", session);
  // A structure kept for a transaction serves only that transaction's next
  // shared open; anything else loads afresh as after a close.
  if (FKeptSession >= 0 && GetCursorCount() == 0 &&
      (session != FKeptSession || Cursor->GetExclusive() || !SessionInTransaction(Cursor))) {
    FreeKeptStructure();
    FCurrentSessionID = session;
  }
  FKeptSession = -1;
  if (!FStructureLoaded) {
    FTableName = Cursor->GetTableName();
    bool exists = false;
    WithTableList(10796, 10798, [&] { exists = TableList().FindTable(FTableName, FTableListRecord); });
    if (!exists)
      throw EZYRException::CreateFmt(10797, kMissing, FTableName, FDiskDatabaseData->GetDatabaseFileName());
    FExclusive = Cursor->GetExclusive();
  } else if (FExclusive) {
    throw EZYRException::CreateFmt(10810, "Error - table '%s' is already opened in exclusive mode", FTableName);
  }
  const bool exclusive = Cursor->GetExclusive();
  if (exclusive ? !LockTableX() : !LockTableIS())
    throw EZYRException::CreateFmt(exclusive ? 10799 : 10800, kCannotLock, exclusive ? "X" : "IS", FTableName);
  try {
    // A table opened inside a transaction is locked for it as well.
    if (TZYRBaseSession* owner = Cursor->GetSession(); owner != nullptr && owner->InTransaction())
      if (TZYRTransaction* transaction = owner->GetTransaction()) transaction->AddTableLock(FTableName, exclusive);
    if (!FStructureLoaded) {
      FInTransaction = false;
      LoadStructure();
      if (SessionInTransaction(Cursor)) StartTransaction(session);
    }
    TZYRTableData::OpenTable(Cursor);
  } catch (...) {
    FCurrentSessionID = session;
    TFirstFailure ignored;
    if (FStructureLoaded && GetCursorCount() == 0) ignored.Step([&] { FreeStructure(); });
    ignored.Step([&] { exclusive ? UnlockTableX() : UnlockTableIS(); });
    throw;
  }
}

void TZYRDiskTableData::CloseTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!FStructureLoaded) return;
  bool attached = false;
  for (TZYRCursor* c : GetCursors()) attached |= c == Cursor;
  if (!attached) return;
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  TZYRTableData::CloseTable(Cursor);
  TFirstFailure failure;
  // Inside a transaction the table stays locked against other writers to
  // its end (the transaction's S lock): the structure is kept for the
  // session's next statement instead of being read again, and goes when the
  // transaction ends.
  if (GetCursorCount() == 0) {
    if (FInTransaction && !FExclusive && SessionInTransaction(Cursor)) {
      FKeptSession = session;
      DetachBLOBStreams();
    } else {
      failure.Step([&] { FreeStructure(); });
    }
  }
  if (session < 0) throw EZYRException::CreateFmt(10801, "Error - invalid session ID = %d", session);
  const bool exclusive = Cursor->GetExclusive();
  // A cursor closed in the middle of an edit gives its record back when no
  // other cursor of its session can still post it.
  const auto& left = GetCursors();
  if (std::none_of(left.begin(), left.end(), [&](TZYRCursor* c) { return c->GetSessionID() == session; }))
    failure.Step([&] { ReleaseEditLock(session, 10581, SessionInTransaction(Cursor)); });
  failure.Step([&] {
    if (exclusive ? !UnlockTableX() : !UnlockTableIS())
      throw EZYRException::CreateFmt(exclusive ? 10802 : 10803, kCannotUnlock, exclusive ? "X" : "IS", FTableName);
  });
  failure.Raise();
  if (GetCursorCount() == 0 && FBatchCount > 0)
    throw EZYRException::CreateFmt(
        11246, "UnlockTable was not called - table is still locked for read (mode s). Number of locks = %d",
        FBatchCount);
}

// ---- Definition changes ----

void TZYRDiskTableData::RenameField(TZYRCursor* Cursor, const std::string& OldName, const std::string& NewName) {
  std::lock_guard lock(FLock);
  if (!FStructureLoaded || !FExclusive) throw EZYRException::CreateFmt(10804, kNotExclusive, FTableName);
  if (SessionInTransaction(Cursor)) throw EZYRException(10837, kInTransaction);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  ChangeDefinitions(session, [&] {
    TZYRTableData::RenameField(Cursor, OldName, NewName);
    WriteMetadata(session);
  });
}

void TZYRDiskTableData::AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  if (!Cursor->GetExclusive()) throw EZYRException::CreateFmt(10609, kNotExclusive, FTableName);
  if (FInTransaction) throw EZYRException(10834, kInTransaction);
  ChangeDefinitions(session, [&] {
    TZYRTableData::AddIndex(Index, Cursor);
    SaveMostUpdated(session);
    WriteMetadata(session);
  });
}

void TZYRDiskTableData::DeleteIndex(int32_t IndexID, TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (Cursor == nullptr) return TZYRTableData::DeleteIndex(IndexID, nullptr);
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  if (!Cursor->GetExclusive()) throw EZYRException::CreateFmt(10610, kNotExclusive, FTableName);
  if (FInTransaction) throw EZYRException(10835, kInTransaction);
  // The freed index pages and the definitions without the index are one
  // commit: committed alone, the pages would be free while the stored
  // definitions still name them.
  ChangeDefinitions(session, [&] {
    RemoveIndex(IndexID, Cursor);
    SaveMostUpdated(session);
    WriteMetadata(session);
  });
}

void TZYRDiskTableData::DeleteAllIndexes(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  FCurrentSessionID = session;
  if (Cursor && !Cursor->GetExclusive()) throw EZYRException::CreateFmt(10611, kNotExclusive, FTableName);
  // Each index through the base, so its constraint goes with it; one commit for all.
  ChangeDefinitions(session, [&] {
    if (FIndexManager)
      while (FIndexManager->GetIndexDefs().GetCount() > 0)
        RemoveIndex(FIndexManager->GetIndexDefs().GetItem(0)->GetObjectID(), Cursor);
    SaveMostUpdated(session);
    WriteMetadata(session);
  });
}

// ---- Table locks ----

bool TZYRDiskTableData::LockMode(int32_t Mode) {
  TZYRTableLocksManager* locks = FDiskDatabaseData->GetTableLocksManager();
  if (locks == nullptr) return false;
  return locks->LockTableWithRetries(FLockParams, &FTableListRecord, FTableName, FCurrentSessionID,
                                     TZYRTableLockMode(Mode), nullptr);
}

bool TZYRDiskTableData::UnlockMode(int32_t Mode) {
  TZYRTableLocksManager* locks = FDiskDatabaseData->GetTableLocksManager();
  if (locks == nullptr) return false;
  return locks->UnlockTable(FTableName, FCurrentSessionID, TZYRTableLockMode(Mode), nullptr, false);
}

bool TZYRDiskTableData::IsPageVisible(int32_t Stamp) {
  if (FExclusive || (FPageManager != nullptr && FPageManager->IsExclusive())) return false;
  if (FInTransaction && Stamp >= FTransactionStartStamp) return false;
  int32_t trusted = 0;
  if (TrustedStateCounter(trusted)) return Stamp < trusted;
  return true;
}

bool TZYRDiskTableData::TrustedStateCounter(int32_t& Counter) {
  if (FReadStamp >= 0) {
    Counter = FReadStamp;
    return true;
  }
  if (FBatchCount > 0 && FBatchLocked) {
    Counter = FBatchStateCounter;
    return true;
  }
  // The transaction's S lock (or X) was granted before the counter of its
  // start was read, and keeps every writer of the table out to its end: a
  // page read meanwhile needs no header read of its own (pages read since
  // that counter are current for the transaction, see IsPageVisible).
  if (FInTransaction && !FExclusive) {
    Counter = FTransactionStartStamp;
    return true;
  }
  return false;
}

// ---- Record positions and numbers ----

int32_t TZYRDiskTableData::ItemBits() const {
  const TZYRDiskRecordManager* rows = GetDiskRecordManager();
  const uint32_t perPage = rows ? uint32_t(rows->GetRecordsPerPage()) & 0xFFFFu : 0;
  int32_t bits = 0;
  while ((perPage >> bits) != 0) ++bits;
  return bits;
}

int64_t TZYRDiskTableData::GetMaxRecordPosition() {
  std::lock_guard lock(FLock);
  uint32_t pages = 0;
  {
    Guard store(FPageManager->GetLock());
    if (!FPageManager->IsExclusive()) FPageManager->ReadHeader();
    pages = uint32_t(FPageManager->GetHeader().PageCount());
  }
  int32_t pageBits = 0;
  while ((pages >> pageBits) != 0) ++pageBits;
  return int64_t(1) << (ItemBits() + pageBits + 1);
}

int64_t TZYRDiskTableData::RecordIDToPosition(const TZYRRecordID& RecordID) {
  const int32_t bits = ItemBits();
  return (int64_t(RecordID.PageNo) << bits) + int64_t(RecordID.ItemNo & ((1u << bits) - 1));
}

TZYRRecordID TZYRDiskTableData::PositionToRecordID(int64_t Position) {
  const int32_t bits = ItemBits();
  return {int32_t(Position >> bits), uint16_t(Position & ((int64_t(1) << bits) - 1))};
}

int TZYRDiskTableData::CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) {
  if (A.PageNo == B.PageNo && A.ItemNo == B.ItemNo) return 0;
  if (A.PageNo != B.PageNo) return A.PageNo > B.PageNo ? 1 : -1;
  return A.ItemNo > B.ItemNo ? 1 : -1;
}

template <class F>
auto TZYRDiskTableData::UnderReadProtocol(TZYRCursor* Cursor, bool Locked, int32_t LockCode, int32_t UnlockCode,
                                          F&& Body) {
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  if (Locked && !LockTableS()) throw EZYRException::CreateFmt(LockCode, kCannotLock, "S", FTableName);
  bool setAside = false;
  std::vector<uint8_t> keptMostUpdated;  // the transaction's sequences and index roots
  const int32_t outerStamp = FReadStamp;  // of a read this one runs inside
  auto finish = [&](bool Raise) {
    FReadStamp = outerStamp;
    TFirstFailure failure;
    if (setAside) {
      failure.Step([&] { RestorePFSMapState(); });
      FreePFSMapState();
      failure.Step([&] {
        TZYRMemoryStream stream;
        if (!keptMostUpdated.empty()) stream.Write(keptMostUpdated.data(), int64_t(keptMostUpdated.size()));
        stream.Seek(0, os::soBeginning);
        ApplyMostUpdated(stream);
      });
    }
    FCurrentSessionID = session;
    if (Locked)
      failure.Step([&] {
        if (!UnlockTableS()) throw EZYRException::CreateFmt(UnlockCode, kCannotUnlock, "S", FTableName);
      });
    if (Raise) failure.Raise();
  };
  try {
    // The header is read once here; the pages the read fetches carry the
    // counter it found for as long as the S lock is held.
    if (Locked) FReadStamp = ReloadWorkingCopies(session, true);
    if (FInTransaction && !SessionInTransaction(Cursor)) {
      SavePFSMapState();
      setAside = true;
      LoadPFSMap(session);
      // The transaction's index roots may name pages it has not committed.
      keptMostUpdated = MostUpdatedBytes();
      LoadMostUpdated(session);
    }
    auto result = Body();
    finish(true);
    return result;
  } catch (...) {
    finish(false);
    throw;
  }
}

bool TZYRDiskTableData::RecordExists(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  const bool locked = !FInTransaction && !FExclusive && FBatchCount == 0;
  return UnderReadProtocol(Cursor, locked, 11281, 11282, [&] { return TZYRTableData::RecordExists(Cursor); });
}

bool TZYRDiskTableData::FindRecord(TZYRCursor* Cursor, TZYRExpression* Expression,
                                   const TZYRScanSearchCondition* Condition, bool FromEdge, bool Forward,
                                   TZYRRecordID* RecordID, TZYRRecordBitmap* Bitmap, bool Batch, bool AnyMatch) {
  std::lock_guard lock(FLock);
  auto search = [&](bool AsBatch, bool Any) {
    return TZYRTableData::FindRecord(Cursor, Expression, Condition, FromEdge, Forward, RecordID, Bitmap, AsBatch, Any);
  };
  // A batch around the search: the pages it reads under one state are reused.
  const bool ownBatch = Batch || (!FInTransaction && !FExclusive && FBatchCount == 0);
  if (ownBatch) BeginBatch(Cursor);
  TFirstFailure failure;
  bool found = false;
  failure.Step([&] {
    if (Batch) {
      found = search(true, AnyMatch);
    } else {
      found = UnderReadProtocol(Cursor, false, 0, 0, [&] { return search(true, false); });
    }
  });
  if (ownBatch) failure.Step([&] { EndBatch(Cursor); });
  failure.Raise();
  return found;
}

bool TZYRDiskTableData::LocateByExpression(TZYRCursor* Cursor, TZYRExpression* Expression) {
  std::lock_guard lock(FLock);
  TZYRTableLocksManager* locks = FDiskDatabaseData->GetTableLocksManager();
  if (FInTransaction || FExclusive || FBatchCount > 0 || Cursor == nullptr || Expression == nullptr ||
      locks == nullptr || FLockParams.RetryCount <= 0)
    return TZYRTableData::LocateByExpression(Cursor, Expression);
  // One attempt, without waiting: a refusal leaves the waits to the base's
  // steps, which ask for the lock as they always did.
  FCurrentSessionID = Cursor->GetSessionID();
  if (!locks->LockTable(0, FTableListRecord, FTableName, FCurrentSessionID, TableLockS, nullptr))
    return TZYRTableData::LocateByExpression(Cursor, Expression);
  TFirstFailure failure;
  bool found = false;
  bool batch = false;
  failure.Step([&] {
    OpenBatch(Cursor, FCurrentSessionID, true);  // under the S lock just taken
    batch = true;
    found = TZYRTableData::LocateByExpression(Cursor, Expression);
  });
  if (batch) failure.Step([&] { TZYRTableData::EndBatch(Cursor); });
  failure.Step([&] {
    FCurrentSessionID = Cursor->GetSessionID();
    if (!UnlockTableS()) throw EZYRException::CreateFmt(10813, kCannotUnlock, "S", FTableName);
  });
  failure.Raise();
  return found;
}

uint8_t TZYRDiskTableData::GetNextRecord(TZYRCursor* Cursor, uint8_t Mode) {
  std::lock_guard lock(FLock);
  const bool locked = !FInTransaction && !FExclusive && FBatchCount == 0;
  return UnderReadProtocol(Cursor, locked, 10812, 10813, [&] { return GetNextRecordLocked(Cursor, Mode); });
}

int64_t TZYRDiskTableData::GetRecordCount(TZYRCursor* Cursor, bool Locked) {
  std::lock_guard lock(FLock);
  if (Locked) return TZYRTableData::GetRecordCount(Cursor, Locked);
  const bool locked = !FInTransaction && !FExclusive;
  return UnderReadProtocol(Cursor, locked, 10589, 10590,
                           [&] { return TZYRTableData::GetRecordCount(Cursor, Locked); });
}

void TZYRDiskTableData::SetRecNo(TZYRCursor* Cursor, int64_t RecNo) {
  std::lock_guard lock(FLock);
  if (Cursor->NeedsBitmap()) return TZYRTableData::SetRecNo(Cursor, RecNo);
  const bool locked = !FInTransaction && !FExclusive;
  UnderReadProtocol(Cursor, locked, 10591, 10592, [&] {
    TZYRTableData::SetRecNo(Cursor, RecNo);
    return 0;
  });
}

int64_t TZYRDiskTableData::GetRecNo(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (Cursor->NeedsBitmap()) return TZYRTableData::GetRecNo(Cursor);
  const bool locked = !FInTransaction && !FExclusive;
  return UnderReadProtocol(Cursor, locked, 10593, 10594, [&] { return TZYRTableData::GetRecNo(Cursor); });
}

void TZYRDiskTableData::GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) {
  TZYRDiskRecordManager* rows = GetDiskRecordManager();
  if (rows == nullptr) throw EZYRException(10566, "Nil pointer occured");
  FCurrentSessionID = Cursor->GetSessionID();
  const TZYRRecordID id = rows->FindPhysicalRecNo(FCurrentSessionID, RecNo);
  if (id.PageNo == -1)
    throw EZYRException::CreateFmt(10580, "Error - cannot set RecNo = %d, TableName = '%s'", RecNo, FTableName);
  Cursor->SetRecordID(id);
}

int64_t TZYRDiskTableData::GetPhysicalRecNo(TZYRCursor* Cursor) {
  TZYRDiskRecordManager* rows = GetDiskRecordManager();
  if (rows == nullptr) throw EZYRException(10567, "Nil pointer occured");
  FCurrentSessionID = Cursor->GetSessionID();
  return rows->GetPhysicalRecNo(Cursor->GetRecordID(), FCurrentSessionID);
}

int64_t TZYRDiskTableData::GetTableRecordCount() {
  if (!FRecordManager) throw EZYRException(10560, "Nil pointer occured");
  if (FBatchCount > 0) return FCachedRecordCount;
  return FRecordManager->GetRecordCount();
}

// ---- BLOB streams ----

std::unique_ptr<TZYRLocalBLOBStream> TZYRDiskTableData::OpenBLOBStream(TZYRCursor* Cursor, bool Truncate,
                                                                      int32_t FieldNo, int Mode) {
  std::lock_guard lock(FLock);
  const uint8_t* record = Cursor ? Cursor->GetRecordBuffer().Data() : nullptr;
  const TZYRFieldDefs& fields = TZYRTableData::GetFieldDefs();
  const bool stored = Mode != TZYRLocalBLOBStream::bmWrite && record != nullptr && FieldNo >= 0 &&
                      FieldNo < fields.GetCount() && !IsBitSet(FieldNo, record) &&
                      !IsBLOBDataAssigned(record, *fields.GetItem(FieldNo));
  if (!stored) return TZYRTableData::OpenBLOBStream(Cursor, Truncate, FieldNo, Mode);
  return OpenStoredBLOBStream(Cursor, FieldNo, Mode);
}

void TZYRDiskTableData::FreeBLOBData(uint8_t* Record, int32_t FieldNo) {
  std::lock_guard lock(FLock);
  if (!FHasBLOBFields || Record == nullptr) return;
  const TZYRFieldDefs& fields = TZYRTableData::GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= fields.GetCount() || IsBitSet(FieldNo, Record)) return;
  const TZYRFieldDef& field = *fields.GetItem(FieldNo);
  // A stored reference belongs to its row; only the buffer forgets it.
  if (IsBLOBDataAssigned(Record, field)) return TZYRTableData::FreeBLOBData(Record, FieldNo);
  SetBitValue(true, FieldNo, Record);
}

std::unique_ptr<TZYRLocalBLOBStream> TZYRDiskTableData::OpenStoredBLOBStream(TZYRCursor* Cursor, int32_t FieldNo,
                                                                          int Mode) {
  std::lock_guard lock(FLock);
  const TZYRFieldDefs& fields = TZYRTableData::GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= fields.GetCount())
    throw EZYRException::CreateFmt(10317, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo,
                                   fields.GetCount());
  const TZYRFieldDef& field = *fields.GetItem(FieldNo);
  if (field.GetBLOBBlockSize() <= 0) throw EZYRException(10628, "Stream block size = 0 is not allowed");
  TZYRCompressedBLOBStreamHeader settings;
  settings.BlockSize = field.GetBLOBBlockSize();
  settings.CompressionAlgorithm = field.GetBLOBCompressionAlgorithm();
  settings.CompressionMode = field.GetBLOBCompressionMode();
  settings.StartPosition = 0;
  auto temporary = std::make_unique<TZYRTemporaryStream>();
  const int32_t session = Cursor->GetSessionID();
  FCurrentSessionID = session;
  if (!LockTableS()) throw EZYRException::CreateFmt(10629, kCannotLock, "S", FTableName);
  const int32_t outerStamp = FReadStamp;
  try {
    TZYRDiskRecordManager* rows = GetDiskRecordManager();
    const uint8_t* record = Cursor->GetRecordBuffer().Data();
    if (rows == nullptr || record == nullptr) throw EZYRException(10631, "Nil pointer occured");
    if (!FExclusive && !FInTransaction) {
      // One header read under the S lock serves the maps and the item's pages.
      if (FChangeDepth == 0) FReadStamp = FPageManager->GetLockedStateCounter();
      LoadPFSMap(session);
    }
    std::vector<uint8_t> stored;
    const TZYRDataItemHeader header =
        rows->ReadBlobItem(session, TZYRRecordID::Load(record + field.GetMemoryOffset()), stored);
    settings.BlockCount = header.BlockCount;
    settings.UncompressedSize = header.UncompressedSize;
    if (!stored.empty() && temporary->Write(stored.data(), int64_t(stored.size())) != int64_t(stored.size()))
      throw EZYRException(10631, "Nil pointer occured");
    temporary->Seek(0, os::soBeginning);
    auto bytes = std::make_unique<TZYRDetachableStream>(std::move(temporary), FTableName);
    std::erase_if(FHandedOutStreams, [](const auto& s) { return s.expired(); });
    FHandedOutStreams.push_back(bytes->GetState());
    auto compressed = std::make_unique<TZYRCompressedBLOBStream>(*bytes, false, settings);
    std::unique_ptr<TZYRLocalBLOBStream> stream =
        FDatabaseData->GetSQLServices().CreateBLOBStream(std::move(compressed), std::move(bytes), Cursor, Mode, FieldNo);
    FReadStamp = outerStamp;
    FCurrentSessionID = session;
    if (!UnlockTableS()) throw EZYRException::CreateFmt(10630, kCannotUnlock, "S", FTableName);
    return stream;
  } catch (...) {
    FReadStamp = outerStamp;
    FCurrentSessionID = session;
    TFirstFailure ignored;
    ignored.Step([&] { UnlockTableS(); });
    throw;
  }
}

void TZYRDiskTableData::DetachBLOBStreams() noexcept {
  for (const auto& handed : FHandedOutStreams)
    if (std::shared_ptr<TZYRDetachableStream::TState> state = handed.lock()) TZYRDetachableStream::Detach(*state);
  FHandedOutStreams.clear();
}

}  // namespace kv::engine
