#include "engine/storage/temporary/ZYRTemporaryTableData.h"

#include <exception>
#include <mutex>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "engine/storage/temporary/ZYRTemporaryRecordManager.h"

namespace kv::engine {

namespace {

bool HasIndexes(const TZYRTableData& Table) {
  return Table.GetIndexManager() != nullptr && Table.GetIndexManager()->GetIndexDefs().GetCount() > 0;
}

}  // namespace

TZYRTemporaryTableData::TZYRTemporaryTableData(TZYRDatabaseData* DatabaseData, int32_t WriteBufferRecords,
                                               int32_t MemoryGrowStep, int64_t MemoryLimit, int32_t IndexMemoryPages)
    : TZYRTableData(DatabaseData),
      FWriteBufferRecords(WriteBufferRecords),
      FMemoryGrowStep(MemoryGrowStep),
      FMemoryLimit(MemoryLimit),
      FIndexMemoryPages(IndexMemoryPages),
      FPageManager(std::make_unique<TZYRTemporaryPageManager>(IndexMemoryPages)) {
  FIsTemporaryTable = true;
}

TZYRTemporaryTableData::~TZYRTemporaryTableData() {
  // The indexes refer to the page store and the rows: they go first. The
  // store, the rows and both files are then simply released; their files
  // have no names to delete.
  FIndexManager.reset();
  FRecordManager.reset();
  FBLOBFile.reset();
}

TZYRTemporaryRecordManager* TZYRTemporaryTableData::GetTemporaryRecordManager() const {
  return static_cast<TZYRTemporaryRecordManager*>(FRecordManager.get());
}

void TZYRTemporaryTableData::CreateRecordManager() {
  FRecordManager.reset();
  FRecordManager = std::make_unique<TZYRTemporaryRecordManager>(GetRecordBufferSize(), FWriteBufferRecords,
                                                                FMemoryGrowStep, FMemoryLimit);
}

void TZYRTemporaryTableData::FreeSelf() {
  if (FDatabaseData == nullptr) return;
  // The owner hands this object back; destroying it is the last thing done.
  std::unique_ptr<TZYRTableData> self = FDatabaseData->ExtractTableData(*this);
}

void TZYRTemporaryTableData::DropContents(int32_t Session) {
  if (HasIndexes(*this)) {
    FIndexManager->DeleteAllIndexes(Session);
    FPageManager->ApplyChanges(Session);
  }
  if (FRecordManager) FRecordManager->EmptyTable(Session);
  FBLOBFile.reset();
}

// ---- Create, drop, empty ----

void TZYRTemporaryTableData::CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs,
                                         const TZYRIndexDefs& IndexDefs, const TZYRConstraintDefs& ConstraintDefs) {
  std::lock_guard lock(FLock);
  if (FieldDefs.GetCount() == 0) throw EZYRException(10132, "Error creating table - no fields were specified");
  const std::string oldName = FTableName;
  if (Cursor) FTableName = Cursor->GetTableName();
  try {
    // Everything is checked before anything is installed.
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
      const int kind = ConstraintDefs.GetItem(i)->GetKind();
      if (kind == ctForeignKey || kind == ctForeignKeyAction)
        throw EZYRException(11426, "Foreign keys are not supported in temporary tables");
    }
    ValidateDefinitions(FieldDefs, IndexDefs, ConstraintDefs);
  } catch (...) {
    FTableName = oldName;
    throw;
  }
  // A table created again lets go of what it held.
  if (FFieldManager) DropContents(Cursor ? Cursor->GetSessionID() : SystemSessionID);
  InstallDefinitions(FieldDefs, IndexDefs, ConstraintDefs, false);
  CreateRecordManager();
  if (Cursor) GetRecordLayout(*Cursor);
  CreateBLOBFile();
}

void TZYRTemporaryTableData::DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool Force) {
  bool keep;
  std::exception_ptr failed;
  {
    std::lock_guard lock(FLock);
    // Cursors a forced drop detaches still point here: the object stays for
    // them to be refused by, emptied.
    keep = Force && !FCursors.empty();
    TZYRTableData::DeleteTable(Session, IgnoreForeignKeys, Force);
    // Index pages a damaged tree cannot give back one by one go with the
    // table's own page store: a table being freed is freed all the same.
    try {
      DropContents(Session ? Session->GetSessionID() : SystemSessionID);
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (!keep) FreeSelf();
  else if (failed) std::rethrow_exception(failed);
}

void TZYRTemporaryTableData::EmptyTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  // The refusal comes before anything goes, so a refused empty keeps every BLOB.
  if (!FCursors.empty())
    throw EZYRException::CreateFmt(10072, "Cannot delete table '%s'. Table is open by another dataset", FTableName);
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  TZYRTableData::EmptyTable(Cursor);
  if (FRecordManager) FRecordManager->EmptyTable(session);
  FPageManager->ApplyChanges(SystemSessionID);
  if (session != SystemSessionID) FPageManager->ApplyChanges(session);
  CreateBLOBFile();
}

// ---- Open, close, indexes ----

void TZYRTemporaryTableData::OpenTable(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  FTableName = Cursor->GetTableName();
  TZYRTableData::OpenTable(Cursor);
}

void TZYRTemporaryTableData::CloseTable(TZYRCursor* Cursor) {
  bool attached = false;
  bool last = false;
  {
    std::lock_guard lock(FLock);
    for (TZYRCursor* c : FCursors) attached |= c == Cursor;
    // A cursor that is not attached changes nothing, also not the table's life.
    if (!attached) return;
    TZYRTableData::CloseTable(Cursor);
    last = FCursors.empty();
  }
  if (last && Cursor->GetKeepTable() == 0) DeleteTable(Cursor->GetSession(), true, false);
}

void TZYRTemporaryTableData::AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  TZYRTableData::AddIndex(Index, Cursor);
  FPageManager->ApplyChanges(Cursor->GetSessionID());
}

// ---- Record positions and numbers ----

int64_t TZYRTemporaryTableData::RecordIDToPosition(const TZYRRecordID& RecordID) {
  return TZYRTemporaryRecordManager::RecordIDToPosition(RecordID);
}

TZYRRecordID TZYRTemporaryTableData::PositionToRecordID(int64_t Position) {
  return TZYRTemporaryRecordManager::PositionToRecordID(Position);
}

int TZYRTemporaryTableData::CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) {
  const int64_t a = RecordIDToPosition(A), b = RecordIDToPosition(B);
  return a == b ? 0 : a > b ? 1 : -1;
}

void TZYRTemporaryTableData::GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) {
  if (!FRecordManager) throw EZYRException(10136, "Nil pointer occured");
  Cursor->SetRecordID(PositionToRecordID(RecNo < 2 ? 0 : RecNo - 1));
}

int64_t TZYRTemporaryTableData::GetPhysicalRecNo(TZYRCursor* Cursor) {
  if (!FRecordManager) throw EZYRException(10137, "Nil pointer occured");
  return RecordIDToPosition(Cursor->GetRecordID()) + 1;
}

int64_t TZYRTemporaryTableData::GetTableRecordCount() {
  if (!FRecordManager) throw EZYRException(10133, "Nil pointer occured");
  return FRecordManager->GetRecordCount();
}

// ---- Row changes ----

void TZYRTemporaryTableData::InsertRecord(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  TZYRTemporaryRecordManager* rows = GetTemporaryRecordManager();
  if (rows == nullptr) throw EZYRException(10134, "Nil pointer occured");
  uint8_t* record = Cursor->GetRecordBuffer().Data();
  // A load may have given the table longer records than the cursor's buffer.
  if (record == nullptr || Cursor->GetRecordBuffer().Size() < GetRecordBufferSize())
    throw EZYRException(10135, "Nil pointer occured");
  const std::unique_ptr<TZYRCursorPosition> saved = Cursor->SavePosition();
  const int32_t session = Cursor->GetSessionID();
  const bool indexed = HasIndexes(*this);
  TZYRRecordID id;
  rows->InsertRecord(record, id, -1);
  Cursor->SetRecordID(id);
  if (indexed) {
    // The row and its index entries go in together or not at all.
    FPageManager->BeginStatement(session);
    try {
      FIndexManager->InsertRecord(Cursor);
      FPageManager->EndStatement(session);
      FPageManager->ApplyChanges(session);
    } catch (...) {
      try {
        FPageManager->RollbackStatement(session);
      } catch (...) {
      }
      rows->TakeBackLastRecord();
      Cursor->RestorePosition(*saved);
      throw;
    }
  }
  Cursor->SetBeforeFirst(false);
  Cursor->SetAfterLast(false);
  if (TZYRRecordBitmap* bitmap = Cursor->GetRecordBitmap(); bitmap != nullptr && bitmap->GetActive())
    PositionAfterInsert(Cursor, *saved);
}

void TZYRTemporaryTableData::DeleteRecord(TZYRCursor* Cursor) { RaiseNotSupported(Cursor); }

void TZYRTemporaryTableData::UpdateRecord(TZYRCursor* Cursor) { RaiseNotSupported(Cursor); }

void TZYRTemporaryTableData::DeleteAllRecords(TZYRCursor*) {
  throw EZYRException(11301, "Error - operation is not supported");
}

}  // namespace kv::engine
