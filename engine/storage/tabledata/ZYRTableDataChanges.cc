// TZYRTableData, record changes: validation, default values, the steps the
// storage kinds' insert, delete and update share, the bulk delete and
// update, and the BLOB fields of record buffers.
//
// Invariants:
// - a record is validated before anything changes; a failed check changes
//   nothing;
// - every row change (its foreign-key actions, row and index entries) runs
//   inside one statement of the table's page store: a failure at any step
//   puts back every page the change touched, so the next commit sees either
//   the whole change or none of it. A change made inside another's statement
//   (a cascade) belongs to the outer one. A cascade reaching a store of its
//   own (a memory table's index pages) leaves that store's statement open
//   until the outermost change ends (TZYRCascadeUndo), which keeps or rolls
//   back every one of them with the rows;
// - PRIMARY KEY and UNIQUE keys are checked again inside the step that
//   writes, under the table lock the storage kind holds while it writes, so
//   two sessions that both passed validation cannot store one key twice;
// - a BLOB block marked assigned belongs to its record buffer until the row
//   store takes it, or until the edit is abandoned or the row deleted.
#include <cstring>
#include <optional>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRCompressedBLOBStream.h"
#include "engine/base/streams/ZYRTemporaryStream.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "engine/storage/tabledata/ZYRCascadeUndo.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "engine/storage/tabledata/ZYRTableDataRows.h"

namespace kv::engine {

namespace {

// One statement of a page store for the session, begun unless one runs
// already (the outer change then owns it); rolled back unless kept.
class TStatementScope {
 public:
  TStatementScope(TZYRPageManager* Pages, int32_t Session) : FPages(Pages), FSession(Session) {
    if (FPages != nullptr && !FPages->InStatement(Session)) {
      FPages->BeginStatement(Session);
      FOwn = true;
    }
  }
  TStatementScope(const TStatementScope&) = delete;
  TStatementScope& operator=(const TStatementScope&) = delete;
  ~TStatementScope() {
    if (!FOwn) return;
    try {
      FPages->RollbackStatement(FSession);
    } catch (...) {
      // The failure that brought us here is the one the caller hears of.
    }
  }
  void Keep() {
    if (!FOwn) return;
    if (TZYRCascadeUndo* log = TZYRCascadeUndo::Active()) {
      // Part of a cascade: the outermost change ends the statement.
      TZYRPageManager* pages = FPages;
      const int32_t session = FSession;
      log->Add([pages, session] { pages->RollbackStatement(session); },
               [pages, session] { pages->EndStatement(session); });
    } else {
      FPages->EndStatement(FSession);
    }
    FOwn = false;
  }

 private:
  TZYRPageManager* FPages;  // nil: a store without statements
  int32_t FSession;
  bool FOwn = false;        // this scope began the statement
};

bool ActiveBitmap(const TZYRCursor& Cursor) {
  return Cursor.GetRecordBitmap() != nullptr && Cursor.GetRecordBitmap()->GetActive();
}

bool HasIndexes(const TZYRTableData& Table) {
  return Table.GetIndexManager() != nullptr && Table.GetIndexManager()->GetIndexDefs().GetCount() > 0;
}

// The records a cursor sees: its bitmap's in bitmap order, else every row in
// physical order (the count taken once, before the loop).
std::vector<TZYRRecordID> RecordsOf(TZYRTableData& Table, TZYRCursor& Cursor) {
  std::vector<TZYRRecordID> ids;
  const TZYRRecordBitmap* bitmap = Cursor.GetRecordBitmap();
  if (bitmap != nullptr && bitmap->GetActive()) {
    for (int64_t n = 1; n <= bitmap->GetCount(); ++n) ids.push_back(bitmap->GetRecordID(n));
    return ids;
  }
  const int64_t total = Table.GetTableRecordCount();
  if (total <= 0) return ids;
  TZYRMemoryBlock buffer(Table.GetRecordBufferSize(), true);
  ForEachTableRow(Table, Cursor.GetSessionID(), buffer.Data(), [&](const TZYRRecordID& ID) {
    ids.push_back(ID);
    return int64_t(ids.size()) < total;
  });
  return ids;
}

// The buffer the thread's last delete stepped to its neighbour in, for the
// next (a delete per row would otherwise allocate one each; a nested delete
// finds none and makes its own).
thread_local TZYRMemoryBlock tSpareRow;

// The record next to the cursor's (else the one before) in the cursor's
// order; false when there is none. Stepping reads it into Row (a buffer of
// the record's size, left empty when the bitmap names it).
bool FindNeighbour(TZYRTableData& Table, TZYRCursor& Cursor, TZYRRecordID& Neighbour, TZYRMemoryBlock& Row) {
  const TZYRRecordID id = Cursor.GetRecordID();
  if (const TZYRRecordBitmap* bitmap = Cursor.GetRecordBitmap(); bitmap != nullptr && bitmap->GetActive()) {
    const int64_t n = bitmap->GetRecNo(id);
    if (n < 1) return false;
    if (n < bitmap->GetCount()) {
      Neighbour = bitmap->GetRecordID(n + 1);
      return true;
    }
    if (n > 1) {
      Neighbour = bitmap->GetRecordID(n - 1);
      return true;
    }
    return false;
  }
  const int64_t size = Table.GetRecordBufferSize();
  TZYRMemoryBlock buffer =
      tSpareRow.Data() != nullptr && tSpareRow.Size() >= size ? std::move(tSpareRow) : TZYRMemoryBlock(size, true);
  std::memcpy(buffer.Data(), Cursor.GetRecordBuffer().Data(), size_t(size));
  Row = std::move(buffer);
  for (uint8_t mode : {nmNext, nmPrior}) {
    TZYRNavigationInfo info;
    info.SessionID = Cursor.GetSessionID();
    info.Mode = mode;
    info.RecordID = id;
    info.RecordBuffer = Row.Data();
    info.IndexID = Cursor.GetIndexID();
    if (info.IndexID != -1 && Table.GetIndexManager() != nullptr)
      Table.GetIndexManager()->GetNextRecord(Cursor.GetSessionID(), info);
    else
      TableRows(Table).GetNextRecord(info);
    if (info.Status == nsRead) {
      Neighbour = info.RecordID;
      return true;
    }
  }
  return false;
}

// The delete of the cursor's row: the referenced side's actions, its index
// entries and the row, as one statement.
void DeleteRow(TZYRTableData& Table, TZYRCursor& Cursor) {
  const int32_t session = Cursor.GetSessionID();
  TStatementScope statement(Table.GetPageManager(), session);
  const bool actions =
      Table.GetConstraintManager() && Table.GetConstraintManager()->GetConstraintDefs().HasDeleteActions();
  std::optional<TZYRCascadeUndoScope> undo;
  if (actions) {
    undo.emplace();
    Table.ApplyForeignKeyActions(&Cursor, false);
  }
  if (HasIndexes(Table)) {
    // The keys that go are those of the stored row, read into the buffer.
    TZYRBaseIndexManager& indexes = *Table.GetIndexManager();
    TableRows(Table).DeleteStoredRecord(Cursor.GetRecordID(), session, Cursor.GetRecordBuffer().Data(),
                                        indexes.KeysUseOutOfRowFields(), [&] { indexes.DeleteRecordKeys(&Cursor); });
  } else {
    TableRows(Table).DeleteRecord(Cursor.GetRecordID(), session);
  }
  if (undo) undo->Keep();
  statement.Keep();
}

// The update of the cursor's row from its old-record buffer to its current
// one, as one statement; the keys are checked again first.
void UpdateRow(TZYRTableData& Table, TZYRCursor& Cursor) {
  const int32_t session = Cursor.GetSessionID();
  uint8_t* record = Cursor.GetRecordBuffer().Data();
  const uint8_t* old = Cursor.GetOldRecordBuffer().Data();
  if (record == nullptr || old == nullptr) throw EZYRException(10006, "Nil pointer occured");
  if (Table.GetConstraintManager())
    Table.GetConstraintManager()->ValidateKeys(session, Cursor.GetRecordID(), false, old, record);
  TStatementScope statement(Table.GetPageManager(), session);
  const bool actions =
      Table.GetConstraintManager() && Table.GetConstraintManager()->GetConstraintDefs().HasUpdateActions();
  std::optional<TZYRCascadeUndoScope> undo;
  if (actions) {
    undo.emplace();
    Table.ApplyForeignKeyActions(&Cursor, true);
  }
  if (HasIndexes(Table)) Table.GetIndexManager()->UpdateRecord(&Cursor);
  TableRows(Table).UpdateRecord(record, Cursor.GetRecordID(), session);
  if (undo) undo->Keep();
  statement.Keep();
}

// The old-record buffer a bulk update lends the cursor, given back after.
class TOldRecordScope {
 public:
  explicit TOldRecordScope(TZYRCursor& Cursor) : FCursor(Cursor), FSaved(std::move(Cursor.GetOldRecordBuffer())) {
    Cursor.GetOldRecordBuffer() = Cursor.AllocRecordBuffer();
  }
  TOldRecordScope(const TOldRecordScope&) = delete;
  TOldRecordScope& operator=(const TOldRecordScope&) = delete;
  ~TOldRecordScope() { FCursor.GetOldRecordBuffer() = std::move(FSaved); }

 private:
  TZYRCursor& FCursor;
  TZYRMemoryBlock FSaved;
};

const TZYRFieldDef& BLOBField(const TZYRTableData& Table, int32_t FieldNo) {
  const TZYRFieldDefs& fields = Table.GetFieldDefs();
  if (FieldNo < 0 || FieldNo >= fields.GetCount())
    throw EZYRException::CreateFmt(10000, "Invalid field number %d", FieldNo);
  return *fields.GetItem(FieldNo);
}

}  // namespace

// ---- Validation and default values ----

void TZYRTableData::ValidateRecord(TZYRCursor* Cursor, int32_t Session, bool SkipForeignKeys,
                                   const TZYRRecordID& RecordID, bool IsInsert, const uint8_t* OldRecord,
                                   const uint8_t* NewRecord) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (FConstraintManager)
    FConstraintManager->ValidateRecord(Cursor, Session, SkipForeignKeys, RecordID, IsInsert, OldRecord, NewRecord);
}

void TZYRTableData::ApplyDefaultValues(TZYRCursor* Cursor, uint8_t* Buffer, bool AssignAutoInc) {
  std::lock_guard lock(FLock);
  if (!FFieldManager) throw EZYRException(10015, "Nil pointer occured");
  FFieldManager->ApplyDefaultValues(Cursor ? Cursor->GetSession() : nullptr, Buffer, AssignAutoInc);
}

bool TZYRTableData::HasDuplicateKey(int32_t Session, int32_t IndexID, const TZYRRecordID& /*RecordID*/,
                                    bool IsInsert, const uint8_t* OldRecord, const uint8_t* NewRecord) {
  if (GetTableRecordCount() == 0) return false;
  if (!FIndexManager) throw EZYRException(10380, "Nil pointer occured");
  TZYRBTreeIndex& index = FIndexManager->GetIndex(IndexID);
  if (IsInsert || OldRecord == nullptr) return !index.IsKeyFree(Session, NewRecord);
  return !index.CanUpdateKey(Session, OldRecord, NewRecord);
}

// ---- Steps of the storage kinds ----

void TZYRTableData::InsertRecordSteps(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  uint8_t* record = Cursor->GetRecordBuffer().Data();
  if (record == nullptr) throw EZYRException(10006, "Nil pointer occured");
  const int32_t session = Cursor->GetSessionID();
  const std::unique_ptr<TZYRCursorPosition> before = Cursor->SavePosition();
  if (FConstraintManager) FConstraintManager->ValidateKeys(session, Cursor->GetRecordID(), true, nullptr, record);
  TStatementScope statement(GetPageManager(), session);
  TZYRRecordID id;
  TableRows(*this).InsertRecord(record, id, session);
  Cursor->SetRecordID(id);
  if (HasIndexes(*this)) FIndexManager->InsertRecord(Cursor);
  statement.Keep();
  Cursor->SetBeforeFirst(false);
  Cursor->SetAfterLast(false);
  if (ActiveBitmap(*Cursor)) PositionAfterInsert(Cursor, *before);
}

void TZYRTableData::DeleteRecordSteps(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  const TZYRRecordID id = Cursor->GetRecordID();
  TZYRRecordID neighbour;
  TZYRMemoryBlock neighbourRow;
  const bool hasNeighbour = FindNeighbour(*this, *Cursor, neighbour, neighbourRow);
  // Blocks of an edit in progress go first: the delete reads the stored row into the buffer.
  FreeChangedBLOBData(Cursor);
  // Only foreign-key actions change rows other than the one deleted: without
  // them the neighbour read before is the neighbour now.
  const bool actions = FConstraintManager && FConstraintManager->GetConstraintDefs().HasDeleteActions();
  DeleteRow(*this, *Cursor);
  if (TZYRRecordBitmap* bitmap = Cursor->GetRecordBitmap(); bitmap != nullptr && bitmap->GetActive() &&
                                                            bitmap->Contains(id))
    bitmap->Remove(id);
  const bool read = hasNeighbour && neighbourRow.Data() != nullptr && !actions;
  if (read) std::memcpy(Cursor->GetRecordBuffer().Data(), neighbourRow.Data(), size_t(GetRecordBufferSize()));
  if (neighbourRow.Data() != nullptr) tSpareRow = std::move(neighbourRow);
  if (read || (hasNeighbour && ReadTableRow(*this, Cursor->GetSessionID(), neighbour, Cursor->GetRecordBuffer().Data()))) {
    Cursor->SetRecordID(neighbour);
    Cursor->SetBeforeFirst(false);
    Cursor->SetAfterLast(false);
  } else {
    Cursor->SetToBegin();
  }
}

void TZYRTableData::UpdateRecordSteps(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  UpdateRow(*this, *Cursor);
  if (ActiveBitmap(*Cursor)) PositionAfterUpdate(Cursor);
}

// ---- The cursor's bitmap and position after a change ----
//
// A cursor with a range or filters sees exactly its bitmap, in its order;
// the row just stored (or changed) joins it, moves in it or leaves it here,
// so the cursor's view stays the one a rebuild would give. Whatever stands
// in the bitmap stays a record the cursor saw: a change is placed after
// the nearest earlier member, never beside a record the bitmap lacks.
// Steps here are the base's own: they run inside the storage kind's change,
// where its read protocol (locks, reloaded working copies) must not.

void TZYRTableData::PositionAfterInsert(TZYRCursor* Cursor, const TZYRCursorPosition& Saved) {
  std::lock_guard lock(FLock);
  TZYRRecordBitmap& bitmap = *Cursor->GetRecordBitmap();
  if (!IsRecordVisible(Cursor)) {
    Cursor->RestorePosition(Saved);
    if (!Cursor->GetBeforeFirst() && !Cursor->GetAfterLast()) TZYRTableData::GetNextRecord(Cursor, nmCurrent);
    return;
  }
  if (Cursor->HasCurrentIndex() && !Cursor->GetUnorderedBitmap()) {
    InsertIntoBitmapInOrder(Cursor);
    return;
  }
  InsertIntoBitmapInIDOrder(*Cursor, bitmap);
}

void TZYRTableData::PositionAfterUpdate(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  TZYRRecordBitmap& bitmap = *Cursor->GetRecordBitmap();
  const TZYRRecordID id = Cursor->GetRecordID();
  if (IsRecordVisible(Cursor)) {
    if (!bitmap.Contains(id)) {
      // Visible only since this change (the bitmap was built before it).
      if (Cursor->HasCurrentIndex() && !Cursor->GetUnorderedBitmap())
        InsertIntoBitmapInOrder(Cursor);
      else
        InsertIntoBitmapInIDOrder(*Cursor, bitmap);
      return;
    }
    if (!Cursor->HasCurrentIndex() || Cursor->GetUnorderedBitmap()) return;
    const uint8_t* old = Cursor->GetOldRecordBuffer().Data();
    if (old == nullptr ||
        FIndexManager->CompareRecordKeys(Cursor->GetIndexID(), Cursor->GetRecordBuffer().Data(), 0, old) == 0)
      return;
    bitmap.Remove(id);
    InsertIntoBitmapInOrder(Cursor);
    return;
  }
  if (!bitmap.Contains(id)) return;
  const std::unique_ptr<TZYRCursorPosition> here = Cursor->SavePosition();
  if (TZYRTableData::GetNextRecord(Cursor, nmNext) != nsRead) {
    // The step ran off the end: the one before is taken from the record itself.
    Cursor->RestorePosition(*here);
    TZYRTableData::GetNextRecord(Cursor, nmPrior);
  }
  bitmap.Remove(id);
  // The last member gone: the cursor stands before the first record.
  if (bitmap.GetCount() == 0) Cursor->SetToBegin();
}

void TZYRTableData::InsertIntoBitmapInOrder(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  TZYRRecordBitmap& bitmap = *Cursor->GetRecordBitmap();
  const TZYRRecordID id = Cursor->GetRecordID();
  const size_t size = size_t(GetRecordBufferSize());
  uint8_t* work = GetWorkRecordBuffer();
  uint8_t* record = Cursor->GetRecordBuffer().Data();
  if (work == nullptr || record == nullptr) throw EZYRException(10006, "Nil pointer occured");
  std::memcpy(work, record, size);
  const std::unique_ptr<TZYRCursorPosition> saved = Cursor->SavePosition();
  struct TRestore {
    TZYRCursor& Cursor;
    const TZYRCursorPosition& Saved;
    uint8_t* Work;
    size_t Size;
    ~TRestore() {
      std::memcpy(Cursor.GetRecordBuffer().Data(), Work, Size);
      Cursor.RestorePosition(Saved);
    }
  } restore{*Cursor, *saved, work, size};
  // Backwards through the cursor's index to the nearest record it sees.
  for (;;) {
    if (StepRecord(Cursor, nmPrior) != nsRead) {
      bitmap.Insert(id, id, false, true);
      return;
    }
    const TZYRRecordID before = Cursor->GetRecordID();
    if (before != id && bitmap.Contains(before) && IsRecordVisible(Cursor)) {
      bitmap.Insert(id, before, false, false);
      return;
    }
  }
}

void TZYRTableData::InsertIntoBitmapInIDOrder(TZYRCursor& Cursor, TZYRRecordBitmap& Bitmap) {
  const TZYRRecordID id = Cursor.GetRecordID();
  if (Cursor.GetUnorderedBitmap() || Bitmap.GetCount() == 0 ||
      CompareRecordIDs(Bitmap.GetRecordID(Bitmap.GetCount()), id) < 0) {
    Bitmap.Insert(id, id, true, false);
    return;
  }
  // A reused slot: its place among the lower ids, as a rebuild would put it.
  for (int64_t n = Bitmap.GetCount(); n >= 1; --n) {
    const TZYRRecordID before = Bitmap.GetRecordID(n);
    if (CompareRecordIDs(before, id) < 0) {
      Bitmap.Insert(id, before, false, false);
      return;
    }
  }
  Bitmap.Insert(id, id, false, true);
}

// ---- Bulk changes ----

void TZYRTableData::DeleteAllRecords(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  PrepareRecordBitmap(Cursor);
  Cursor->SetBeforeFirst(false);
  Cursor->SetAfterLast(false);
  const bool cascades = FConstraintManager && FConstraintManager->GetConstraintDefs().HasDeleteActions();
  for (const TZYRRecordID& id : RecordsOf(*this, *Cursor)) {
    if (!ReadTableRow(*this, Cursor->GetSessionID(), id, Cursor->GetRecordBuffer().Data())) {
      // A cascade of an earlier row of this loop may have taken it already.
      if (cascades) continue;
      throw EZYRException::CreateFmt(11466, "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'",
                                     id.PageNo, id.ItemNo, FTableName);
    }
    Cursor->SetRecordID(id);
    DeleteRow(*this, *Cursor);
  }
}

void TZYRTableData::UpdateAllRecords(TZYRCursor* Cursor, const std::vector<std::string>& FieldNames,
                                     bool SkipForeignKeys, int32_t LastValueIndex,
                                     const std::vector<const TZYRVariant*>& Values) {
  const int32_t count = LastValueIndex + 1;
  if (count < 1 || size_t(count) != FieldNames.size() || size_t(count) > Values.size())
    throw EZYRException::CreateFmt(11448, "Invalid item number - ItemNo = %d, ItemCount = %d", count,
                                   int32_t(FieldNames.size()));
  std::lock_guard lock(FLock);
  CheckNotDropped();
  PrepareRecordBitmap(Cursor);
  Cursor->SetBeforeFirst(false);
  Cursor->SetAfterLast(false);
  const std::vector<TZYRRecordID> ids = RecordsOf(*this, *Cursor);
  if (ids.empty()) return;
  std::vector<int32_t> fieldNos;
  for (const std::string& name : FieldNames) {
    const int32_t no = Cursor->GetProjectedFieldDefs().IndexOfName(name);
    if (no < 0) throw EZYRException::CreateFmt(11447, "Cannot find field %s in table %s", name, FTableName);
    fieldNos.push_back(no);
  }
  const bool cascades = FConstraintManager && FConstraintManager->GetConstraintDefs().GetIsReferenced();
  TOldRecordScope old(*Cursor);
  const int32_t session = Cursor->GetSessionID();
  uint8_t* record = Cursor->GetRecordBuffer().Data();
  for (const TZYRRecordID& id : ids) {
    if (!ReadTableRow(*this, session, id, record)) {
      if (cascades) continue;
      throw EZYRException::CreateFmt(11449, "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'",
                                     id.PageNo, id.ItemNo, FTableName);
    }
    Cursor->SetRecordID(id);
    std::memcpy(Cursor->GetOldRecordBuffer().Data(), record, size_t(GetRecordBufferSize()));
    for (size_t i = 0; i < fieldNos.size(); ++i) Cursor->CursorSetFieldValue(*Values[i], fieldNos[i], nullptr, false);
    ValidateRecord(Cursor, session, SkipForeignKeys, id, false, Cursor->GetOldRecordBuffer().Data(), record);
    UpdateRow(*this, *Cursor);
  }
}

// ---- BLOB fields of record buffers ----

void TZYRTableData::UnlockRecord(TZYRCursor* Cursor) { FreeChangedBLOBData(Cursor); }

std::unique_ptr<TZYRLocalBLOBStream> TZYRTableData::OpenBLOBStream(TZYRCursor* Cursor, bool /*Truncate*/,
                                                                   int32_t FieldNo, int Mode) {
  std::lock_guard lock(FLock);
  const TZYRFieldDef& field = BLOBField(*this, FieldNo);
  if (field.GetBLOBBlockSize() == 0) throw EZYRException(10420, "Stream block size = 0 is not allowed");
  auto temporary = std::make_unique<TZYRTemporaryStream>();
  TZYRCompressedStreamSettings settings;
  settings.BlockSize = field.GetBLOBBlockSize();
  settings.CompressionAlgorithm = field.GetBLOBCompressionAlgorithm();
  settings.CompressionMode = field.GetBLOBCompressionMode();
  const uint8_t* record = Cursor ? Cursor->GetRecordBuffer().Data() : nullptr;
  bool empty = Mode == TZYRLocalBLOBStream::bmWrite || record == nullptr || IsBitSet(FieldNo, record);
  if (!empty) {
    const TZYRMemoryBlock* block = FBLOBDataBlocks.Find(TZYRBLOBDataBlocks::GetHandle(record, field));
    if (block == nullptr) throw EZYRException(10112, "Nil pointer occured");
    const TZYRBLOBDataHeader header = TZYRBLOBDataBlocks::ReadHeader(*block);
    const auto stored = TZYRBLOBDataBlocks::StoredBytes(*block);
    if (!stored.empty()) temporary->Write(stored.data(), int64_t(stored.size()));
    temporary->Seek(0, os::soBeginning);
    settings.BlockCount = header.BlockCount;
    settings.UncompressedSize = header.UncompressedSize;
  }
  auto compressed = std::make_unique<TZYRCompressedBLOBStream>(*temporary, empty, settings);
  if (FDatabaseData == nullptr) throw EZYRException(10112, "Nil pointer occured");
  return FDatabaseData->GetSQLServices().CreateBLOBStream(std::move(compressed), std::move(temporary), Cursor, Mode,
                                                          FieldNo);
}

void TZYRTableData::CloseBLOBStream(TZYRCursor* Cursor, int32_t FieldNo, TZYRLocalBLOBStream& Stream) {
  std::lock_guard lock(FLock);
  if (!Stream.GetModified()) return;
  const TZYRFieldDef& field = BLOBField(*this, FieldNo);
  uint8_t* record = Cursor->GetRecordBuffer().Data();
  if (record == nullptr) throw EZYRException(10112, "Nil pointer occured");
  auto freeOld = [&] {
    if (!IsBitSet(FieldNo, record) && IsBLOBDataAssigned(record, field))
      FBLOBDataBlocks.Free(TZYRBLOBDataBlocks::GetHandle(record, field));
    TZYRBLOBDataBlocks::SetHandle(record, field, TZYRBLOBDataBlocks::NoHandle);
  };
  TZYRCompressedBLOBStream* compressed = Stream.GetCompressedStream();
  os::TStream* stored = Stream.GetUnderlyingStream();
  if (Stream.Size() == 0 || compressed == nullptr || stored == nullptr) {
    freeOld();
    SetBitValue(true, FieldNo, record);
    return;
  }
  const int64_t size = stored->Size();
  TZYRMemoryBlock block(size_t(blobdata::kHeaderSize + size), true);
  stored->Seek(0, os::soBeginning);
  const int64_t read = stored->Read(block.Data() + blobdata::kHeaderSize, size);
  if (read != size)
    throw EZYRException::CreateFmt(10117,
                                   "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
                                   "Bytes Read = %d",
                                   0, size, size, read);
  TZYRBLOBDataHeader header{int32_t(compressed->Settings().BlockCount), compressed->Settings().UncompressedSize};
  const uint32_t handle = FBLOBDataBlocks.Add(header, {block.Data() + blobdata::kHeaderSize, size_t(size)});
  freeOld();
  TZYRBLOBDataBlocks::SetHandle(record, field, handle);
  SetBLOBDataMark(true, record, field);
  SetBitValue(false, FieldNo, record);
}

void TZYRTableData::FreeBLOBData(uint8_t* Record, int32_t FieldNo) {
  std::lock_guard lock(FLock);
  if (!FHasBLOBFields || IsBitSet(FieldNo, Record)) return;
  const TZYRFieldDef& field = BLOBField(*this, FieldNo);
  const uint32_t handle = TZYRBLOBDataBlocks::GetHandle(Record, field);
  if (FBLOBDataBlocks.Find(handle) == nullptr) throw EZYRException(10118, "Nil pointer occured");
  FBLOBDataBlocks.Free(handle);
  TZYRBLOBDataBlocks::SetHandle(Record, field, TZYRBLOBDataBlocks::NoHandle);
  SetBitValue(true, FieldNo, Record);
}

void TZYRTableData::FreeAllBLOBData(uint8_t* Record) {
  if (!FHasBLOBFields || Record == nullptr) return;
  const TZYRFieldDefs& fields = GetFieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (IsBLOBType(fields.GetItem(i)->GetBaseType())) FreeBLOBData(Record, i);
}

void TZYRTableData::FreeChangedBLOBData(TZYRCursor* Cursor) {
  uint8_t* record = Cursor ? Cursor->GetRecordBuffer().Data() : nullptr;
  if (!FHasBLOBFields || record == nullptr) return;
  std::lock_guard lock(FLock);
  const TZYRFieldDefs& fields = GetFieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    if (IsBLOBType(f.GetBaseType()) && !IsBitSet(i, record) && IsBLOBDataAssigned(record, f)) FreeBLOBData(record, i);
  }
}

void TZYRTableData::MarkBLOBFields(bool Assigned, TZYRCursor* Cursor) {
  uint8_t* record = Cursor ? Cursor->GetRecordBuffer().Data() : nullptr;
  if (!FHasBLOBFields || record == nullptr) return;
  const TZYRFieldDefs& fields = GetFieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    if (IsBLOBType(f.GetBaseType()) && !IsBitSet(i, record)) SetBLOBDataMark(Assigned, record, f);
  }
}

}  // namespace kv::engine
