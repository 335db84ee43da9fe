#include "engine/sql/cursor/ZYRLocalCursor.h"

#include <cstring>
#include <mutex>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/cursor/ZYRLocalBLOBStream.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine::sql {

namespace {

// The database data lock for a scope (re-entrant).
class TDatabaseLock {
 public:
  explicit TDatabaseLock(TZYRDatabaseData& Data) : FData(Data) { FData.Lock(); }
  ~TDatabaseLock() { FData.Unlock(); }
  TDatabaseLock(const TDatabaseLock&) = delete;
  TDatabaseLock& operator=(const TDatabaseLock&) = delete;

 private:
  TZYRDatabaseData& FData;
};

// Table handles that statements keep open go before a table is changed or
// taken exclusively, which they would otherwise hold up.
void ReleaseKeptHandles(TZYRBaseSession* Session) {
  if (auto* local = dynamic_cast<TZYRLocalSession*>(Session)) local->ReleaseKeptHandles();
}

// Key violations keep their own text in the cursor's status.
bool IsKeyViolation(const EZYRException& E) { return E.NativeError() == 30319 || E.NativeError() == 30320; }

}  // namespace

TZYRLocalCursor::TZYRLocalCursor() = default;

TZYRLocalCursor::~TZYRLocalCursor() {
  try {
    Close();
  } catch (...) {
    // A destructor never raises; the table's own checks report leftovers.
  }
}

TZYRDatabaseData& TZYRLocalCursor::DatabaseData() {
  if (auto* session = dynamic_cast<TZYRLocalSession*>(GetSession()); session != nullptr) {
    if (TZYRDatabaseData* data = session->GetDatabaseData()) FDatabaseData = data;
  }
  if (FDatabaseData == nullptr) throw EZYRException(10523, "Nil pointer occured");
  return *FDatabaseData;
}

TZYRTableData& TZYRLocalCursor::Table() const {
  if (FTableData == nullptr) throw EZYRException(10015, "Nil pointer occured");
  return *FTableData;
}

bool TZYRLocalCursor::IsTemporaryTable() const { return FTableData != nullptr && FTableData->IsTemporaryTable(); }

void TZYRLocalCursor::CopyDefinitions() {
  GetCursorIndexDefs().Assign(FTableData->GetIndexDefs());
  if (TZYRBaseConstraintManager* m = FTableData->GetConstraintManager(); m != nullptr && !FInternal)
    GetConstraintDefs().Assign(m->GetConstraintDefs());
  else
    GetConstraintDefs().Clear();
  SetIndexName(GetIndexName());
}

// ---- Opening and closing ----

void TZYRLocalCursor::Open(const TZYRFieldDefs* FieldDefs, const TZYRIndexDefs* IndexDefs,
                           const TZYRConstraintDefs* ConstraintDefs) {
  DiscardSavedRecord();
  if (GetIsOpen()) return;
  FLocateCondition.reset();
  if (GetExclusive()) ReleaseKeptHandles(GetSession());
  TZYRDatabaseData& data = DatabaseData();
  {
    TDatabaseLock lock(data);
    TZYRTableData* table = nullptr;
    bool made = false;
    if (GetInMemory() || GetTemporary()) {
      table = data.FindTableData(*this);
      if (table == nullptr && GetInMemory()) {
        if (FieldDefs == nullptr) throw EZYRException::CreateFmt(10028, "Table not found, table name = %s", GetTableName());
        table = data.OpenTableData(*this);
        made = true;
        const TZYRIndexDefs noIndexes;
        const TZYRConstraintDefs noConstraints;
        try {
          table->CreateTable(this, *FieldDefs, IndexDefs ? *IndexDefs : noIndexes,
                             ConstraintDefs ? *ConstraintDefs : noConstraints);
        } catch (...) {
          data.ExtractTableData(*table);
          throw;
        }
      }
    } else {
      made = data.FindTableData(*this) == nullptr;
      if (made && !data.TableExists(GetTableName()))
        throw EZYRException::CreateFmt(10028, "Table not found, table name = %s", GetTableName());
      table = data.OpenTableData(*this);
    }
    if (table == nullptr) throw EZYRException::CreateFmt(10028, "Table not found, table name = %s", GetTableName());
    try {
      table->OpenTable(this);
    } catch (...) {
      // A table object made for this open and never opened goes again.
      if (made && table->GetCursorCount() == 0) data.ExtractTableData(*table);
      throw;
    }
    FTableData = table;
  }
  SetToBegin();
  CopyDefinitions();
  GetBLOBStreams().clear();
  SetRecordBitmap(std::make_unique<TZYRRecordBitmap>(FTableData));
  SetIsOpen(true);
  FAttached = false;
}

TZYRLocalCursor& TZYRLocalCursor::AttachTableData(TZYRTableData& TableData) {
  DiscardSavedRecord();
  FLocateCondition.reset();
  FTableData = &TableData;
  SetToBegin();
  CopyDefinitions();
  GetBLOBStreams().clear();
  InitFieldDefs();
  SetRecordBitmap(std::make_unique<TZYRRecordBitmap>(FTableData));
  SetIsOpen(true);
  FAttached = true;
  return *this;
}

void TZYRLocalCursor::InitFieldDefs() {
  TZYRTableData& table = Table();
  FLocateCondition.reset();
  GetFieldDefs().Assign(table.GetFieldDefs());
  if (GetFieldDefs().GetMemoryRecordSize() == 0) GetFieldDefs().CalcRecordLayout();
  SetRecordSizes(GetFieldDefs().GetMemoryRecordSize(), GetFieldDefs().GetNullBitmapSize());
  if (!FKeepVisibleFieldDefs) {
    GetProjectedFieldDefs().Clear();
    for (int32_t i = 0; i < GetFieldDefs().GetCount(); ++i) {
      TZYRFieldDef* f = GetProjectedFieldDefs().AddFieldDef();
      f->Assign(*GetFieldDefs().GetItem(i));
      f->SetMemoryOffset(GetFieldDefs().GetItem(i)->GetMemoryOffset());
      f->SetSourceFieldNo(i);
    }
  }
  // (The constraint definitions were copied by Open, AttachTableData or RefreshDefs.)
  // A buffer of the new layout, unless the owner keeps one of that size.
  if (GetRecordBuffer().Data() == nullptr || GetRecordBuffer().Size() < GetRecordBufferSize()) {
    GetRecordBuffer() = AllocRecordBuffer();
    CursorClearRecordBuffer(GetRecordBuffer().Data());
  }
}

void TZYRLocalCursor::RefreshDefs() {
  if (!GetIsOpen() || FTableData == nullptr) return;
  CopyDefinitions();
  InitFieldDefs();
}

void TZYRLocalCursor::Close() {
  DiscardSavedRecord();
  FLocateCondition.reset();
  FreeBLOBs(false);
  TZYRTableData* table = FTableData;
  FTableData = nullptr;
  SetRecordBitmap(nullptr);
  SetFirstFilterExpression(nullptr);
  SetSecondFilterExpression(nullptr);
  if (table != nullptr && !FAttached) table->CloseTable(this);
  FAttached = false;
}

void TZYRLocalCursor::InitRecord(uint8_t* Buffer, bool ApplyDefaults) {
  if (Buffer == nullptr) return;
  std::memset(Buffer, 0xFF, size_t(GetFieldDefs().GetNullBitmapSize()));
  if (ApplyDefaults && FTableData != nullptr && !IsTemporaryTable()) FTableData->ApplyDefaultValues(this, Buffer, true);
}

// ---- Table-level operations ----

template <class F>
void TZYRLocalCursor::WithTableForChange(int32_t TransactionCode, int32_t MissingCode, F&& Work) {
  Close();
  ReleaseKeptHandles(GetSession());
  TZYRDatabaseData& data = DatabaseData();
  TDatabaseLock lock(data);
  if (GetInMemory() || GetTemporary()) {
    TZYRTableData* table = data.FindTableData(*this);
    if (table == nullptr) throw EZYRException::CreateFmt(MissingCode, "Table not found, table name = %s", GetTableName());
    Work(*table, false);
    return;
  }
  if (TransactionCode != 0 && GetSession() != nullptr && GetSession()->InTransaction())
    throw EZYRException(TransactionCode, "Cannot perform this operation inside a transaction");
  // A table open elsewhere is the one to change; otherwise a fresh object
  // that lives for this operation only.
  if (TZYRTableData* open = data.FindTableData(*this)) {
    Work(*open, false);
    return;
  }
  if (!data.TableExists(GetTableName()))
    throw EZYRException::CreateFmt(MissingCode, "Table not found, table name = %s", GetTableName());
  std::unique_ptr<TZYRTableData> fresh = data.CreateTableData(*this);
  if (!fresh) throw EZYRException::CreateFmt(MissingCode, "Table not found, table name = %s", GetTableName());
  Work(*fresh, true);
}

void TZYRLocalCursor::CreateTable(const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                                  const TZYRConstraintDefs& ConstraintDefs) {
  Close();
  ReleaseKeptHandles(GetSession());
  TZYRDatabaseData& data = DatabaseData();
  TDatabaseLock lock(data);
  if ((GetInMemory() || GetTemporary()) && data.FindTableData(*this) != nullptr) DeleteTable(false);
  TZYRTableData* table = data.OpenTableData(*this);
  if (table == nullptr) throw EZYRException(10523, "Nil pointer occured");
  TZYRIndexDefs indexes;
  indexes.Assign(IndexDefs);
  for (int32_t i = 0; i < indexes.GetCount(); ++i) indexes.GetItem(i)->SetRootPage(-1);
  try {
    table->CreateTable(this, FieldDefs, indexes, ConstraintDefs);
  } catch (...) {
    if (table->GetCursorCount() == 0 && table->GetFieldManager() == nullptr) data.ExtractTableData(*table);
    throw;
  }
}

void TZYRLocalCursor::DeleteTable(bool IgnoreForeignKeys) {
  WithTableForChange(10838, 10027, [&](TZYRTableData& Table, bool Fresh) {
    Table.DeleteTable(GetSession(), IgnoreForeignKeys, false);
    // A table object that stays in the database goes with its table.
    if (!Fresh) DatabaseData().ExtractTableData(Table);
  });
}

void TZYRLocalCursor::EmptyTable() {
  WithTableForChange(0, 10073, [&](TZYRTableData& Table, bool Fresh) {
    if (!Fresh) {
      Table.EmptyTable(this);
      return;
    }
    Table.OpenTable(this);
    try {
      Table.EmptyTable(this);
    } catch (...) {
      Table.CloseTable(this);
      throw;
    }
    Table.CloseTable(this);
  });
}

void TZYRLocalCursor::RenameTable(const std::string& NewName) {
  WithTableForChange(10839, 10151, [&](TZYRTableData& Table, bool) { Table.RenameTable(this, NewName); });
  SetTableName(NewName);
}

void TZYRLocalCursor::RenameField(const std::string& OldName, const std::string& NewName) {
  WithTableForChange(11165, 11166, [&](TZYRTableData& Table, bool) {
    Table.OpenTable(this);
    try {
      Table.RenameField(this, OldName, NewName);
    } catch (...) {
      Table.CloseTable(this);
      throw;
    }
    Table.CloseTable(this);
  });
}

void TZYRLocalCursor::AddForeignKey(const TZYRConstraintDefForeignKey& ForeignKey) {
  if (FTableData == nullptr) throw EZYRException::CreateFmt(11582, "Table not found, table name = %s", GetTableName());
  if (!GetExclusive())
    throw EZYRException::CreateFmt(11583, "Error - table '%s' is not opened in exclusive mode", GetTableName());
  FTableData->AddForeignKey(this, ForeignKey);
  CopyDefinitions();
}

void TZYRLocalCursor::DeleteConstraint(const std::string& Name, bool Force, bool KeepPartner) {
  if (FTableData == nullptr) throw EZYRException::CreateFmt(11484, "Table not found, table name = %s", GetTableName());
  if (!GetExclusive())
    throw EZYRException::CreateFmt(11486, "Error - table '%s' is not opened in exclusive mode", GetTableName());
  FTableData->DeleteConstraint(this, Name, Force, KeepPartner);
  CopyDefinitions();
}

void TZYRLocalCursor::LoadFromStream(os::TStream& Stream) {
  Close();
  ReleaseKeptHandles(GetSession());
  TZYRDatabaseData& data = DatabaseData();
  TDatabaseLock lock(data);
  FLoading = true;
  SetKeepTable(1);
  try {
    TZYRTableData* table = data.OpenTableData(*this);
    if (table == nullptr) throw EZYRException::CreateFmt(10154, "Table not found, table name = %s", GetTableName());
    table->LoadFromStream(Stream);
    SetTableName(table->GetTableName());
  } catch (...) {
    FLoading = false;
    SetKeepTable(0);
    throw;
  }
  FLoading = false;
  SetKeepTable(0);
}

void TZYRLocalCursor::SaveToStream(os::TStream& Stream) {
  Close();
  TZYRDatabaseData& data = DatabaseData();
  TDatabaseLock lock(data);
  TZYRTableData* table = data.FindTableData(*this);
  if (table == nullptr) throw EZYRException::CreateFmt(10154, "Table not found, table name = %s", GetTableName());
  table->SaveToStream(Stream);
}

// ---- Indexes ----

TZYRIndexDefs& TZYRLocalCursor::GetIndexDefs() {
  if (FTableData != nullptr) GetCursorIndexDefs().Assign(FTableData->GetIndexDefs());
  return GetCursorIndexDefs();
}

void TZYRLocalCursor::AddIndex(const TZYRIndexDef& IndexDef) {
  if (GetCursorIndexDefs().FindByName(IndexDef.GetName()) != nullptr)
    throw EZYRException::CreateFmt(20022, "Cannot create index '%s'. Index already exists", IndexDef.GetName());
  TZYRIndexDefs copy;
  copy.Assign(GetCursorIndexDefs());
  TZYRIndexDef& def = *copy.AddIndexDef();
  def.Assign(IndexDef);
  Table().AddIndex(def, this);
  CopyDefinitions();
}

void TZYRLocalCursor::DeleteIndex(const std::string& IndexName) {
  const TZYRIndexDef* def = GetCursorIndexDefs().FindByName(IndexName);
  if (def == nullptr) throw EZYRException::CreateFmt(20021, "Cannot delete index '%s'. Index not found", IndexName);
  // Another data set reading the table in this index's order would be left
  // on an index that is gone: the drop is refused before anything changes.
  for (const TZYRCursor* other : Table().GetCursors())
    if (other != this && other->GetIndexID() == def->GetObjectID())
      throw EZYRException::CreateFmt(20026, "Cannot delete index '%s'. Index is in use by another dataset", IndexName);
  Table().DeleteIndex(def->GetObjectID(), this);
  CopyDefinitions();
}

void TZYRLocalCursor::DeleteAllIndexes() {
  Table().DeleteAllIndexes(this);
  CopyDefinitions();
}

std::string TZYRLocalCursor::GetIndexNameForFields(const std::vector<std::string>& FieldNames,
                                                   const std::vector<std::string>& Directions,
                                                   const std::vector<std::string>& Cases) {
  return Table().FindIndexNameForFields(this, FieldNames, Directions, Cases);
}

// ---- Rows ----

bool TZYRLocalCursor::RecordExists() { return Table().RecordExists(this); }
int64_t TZYRLocalCursor::GetRecordCount() { return Table().GetRecordCount(this, false); }
int32_t TZYRLocalCursor::GetNextRecord(int32_t Mode) {
  const int32_t result = Table().GetNextRecord(this, uint8_t(Mode));
  if (result == grOK) WriteRecordID(GetRecordBuffer().Data(), false);
  return result;
}
void TZYRLocalCursor::SetRecNo(int64_t RecNo) { Table().SetRecNo(this, RecNo); }
int64_t TZYRLocalCursor::GetRecNo() { return Table().GetRecNo(this); }

void TZYRLocalCursor::ReadRecordID(const uint8_t* Buffer) {
  const uint8_t* p = Buffer + GetRecordIDOffset();
  TZYRRecordID id;
  id.PageNo = int32_t(LoadLE32(p));
  id.ItemNo = LoadLE16(p + 4);
  SetRecordID(id);
}

void TZYRLocalCursor::WriteRecordID(uint8_t* Buffer, bool Inserted) {
  if (Buffer == nullptr) return;
  uint8_t* p = Buffer + GetRecordIDOffset();
  StoreLE32(p, uint32_t(GetRecordID().PageNo));
  StoreLE16(p + 4, GetRecordID().ItemNo);
  if (Inserted) p[6] = InsertedFlag;
}

void TZYRLocalCursor::Edit() {
  SetStatus(lsOK);
  if (IsTemporaryTable()) {
    SetStatus(lsTemporaryEdit);
    return;
  }
  Table().LockRecordForEdit(this);
  // The values before the edit, against which Post checks changed keys.
  if (GetOldRecordBuffer().Data() == nullptr || GetOldRecordBuffer().Size() < GetRecordBufferSize())
    GetOldRecordBuffer() = AllocRecordBuffer();
  if (GetRecordBuffer().Data() != nullptr)
    std::memcpy(GetOldRecordBuffer().Data(), GetRecordBuffer().Data(), size_t(GetRecordBufferSize()));
}

void TZYRLocalCursor::Cancel(bool) {
  SetStatus(lsOK);
  if (IsTemporaryTable()) {
    SetStatus(lsTemporaryCancel);
    return;
  }
  FreeBLOBs(true);
  Table().UnlockRecord(this);
}

void TZYRLocalCursor::Post(bool IsInsert) {
  SetStatus(lsOK);
  SetStatusMessage({});
  TZYRTableData& table = Table();
  uint8_t* record = GetRecordBuffer().Data();
  if (record == nullptr) throw EZYRException(10006, "Nil pointer occured");
  if (!IsInsert) ReadRecordID(record);
  try {
    table.ValidateRecord(this, GetSessionID(), false, GetRecordID(), IsInsert,
                         IsInsert ? nullptr : GetOldRecordBuffer().Data(), record);
  } catch (const EZYRException& e) {
    SetStatus(lsValidationFailed);
    SetStatusMessage(std::string(e.what()));
    return;
  }
  FreeBLOBs(true);
  try {
    if (IsInsert)
      table.InsertRecord(this);
    else
      table.UpdateRecord(this);
  } catch (const EZYRException& e) {
    SetStatus(IsInsert ? lsInsertFailed : lsUpdateFailed);
    SetStatusMessage(IsKeyViolation(e) ? std::string(e.what()) : IsInsert ? "Error adding record" : "Error updating record");
    return;
  }
  if (IsInsert) WriteRecordID(GetRecordBuffer().Data(), true);
}

void TZYRLocalCursor::Delete() {
  SetStatus(lsOK);
  SetStatusMessage({});
  if (IsTemporaryTable()) {
    SetStatus(lsTemporaryDelete);
    return;
  }
  TZYRTableData& table = Table();
  ReadRecordID(GetRecordBuffer().Data());
  try {
    table.DeleteRecord(this);
  } catch (const EZYRException& e) {
    SetStatus(lsDeleteFailed);
    SetStatusMessage(std::string(e.what()));
  }
}

void TZYRLocalCursor::DeleteAllRecords() { Table().DeleteAllRecords(this); }

void TZYRLocalCursor::UpdateAllRecords(const std::vector<std::string>& FieldNames,
                                       const std::vector<const TZYRVariant*>& Values, bool SkipForeignKeys) {
  Table().UpdateAllRecords(this, FieldNames, SkipForeignKeys, int32_t(Values.size()) - 1, Values);
}

// ---- Filters, ranges, projection ----

void TZYRLocalCursor::ResetFilterBitmap() {
  if (TZYRRecordBitmap* bitmap = GetRecordBitmap()) bitmap->Reset(false);
}

void TZYRLocalCursor::SetProjection(const std::vector<std::string>& FieldNames,
                                    const std::vector<std::string>& DisplayNames) {
  if (FieldNames.size() != DisplayNames.size())
    throw EZYRException::CreateFmt(10321, "Error - different lists length. L1 = %d, L2 = %d", FieldNames.size(),
                                   DisplayNames.size());
  if (FieldNames.empty()) throw EZYRException(10322, "No fields were specified while setting projection");
  TZYRFieldDefs projected;
  for (size_t i = 0; i < FieldNames.size(); ++i) {
    const int32_t no = GetFieldDefs().IndexOfName(FieldNames[i]);
    if (no < 0) throw EZYRException::CreateFmt(10323, "Cannot find field %s", FieldNames[i]);
    TZYRFieldDef* f = projected.AddFieldDef();
    f->Assign(*GetFieldDefs().GetItem(no));
    f->SetMemoryOffset(GetFieldDefs().GetItem(no)->GetMemoryOffset());
    f->SetSourceFieldNo(no);
    if (!DisplayNames[i].empty()) f->SetName(DisplayNames[i].substr(0, 255));
  }
  GetProjectedFieldDefs().Clear();
  for (int32_t i = 0; i < projected.GetCount(); ++i) {
    TZYRFieldDef* f = GetProjectedFieldDefs().AddFieldDef();
    f->Assign(*projected.GetItem(i));
    f->SetMemoryOffset(projected.GetItem(i)->GetMemoryOffset());
    f->SetSourceFieldNo(projected.GetItem(i)->GetSourceFieldNo());
  }
  SetProjectionKept(true);
}

void TZYRLocalCursor::SetFilter(const std::string& FilterText, bool CaseInsensitive, bool PartialCompare) {
  SetFirstFilterExpression(nullptr);
  auto e = std::make_unique<TZYRExpression>();
  e->ParseText(this, FilterText, CaseInsensitive, PartialCompare);
  e->BindCursor(this);
  SetFirstFilterExpression(std::move(e));
  ResetFilterBitmap();
}

void TZYRLocalCursor::ClearFilter() {
  SetFirstFilterExpression(nullptr);
  ResetFilterBitmap();
}

void TZYRLocalCursor::SetFilterExpression(std::unique_ptr<engine::TZYRExpression> Expression) {
  if (auto* e = dynamic_cast<TZYRExpression*>(Expression.get()); e != nullptr) e->BindCursor(this);
  SetSecondFilterExpression(std::move(Expression));
}

void TZYRLocalCursor::ClearRange() {
  GetRangeStartKey() = TZYRMemoryBlock();
  GetRangeEndKey() = TZYRMemoryBlock();
  ResetFilterBitmap();
}

void TZYRLocalCursor::SetRange() { ResetFilterBitmap(); }

bool TZYRLocalCursor::Locate(const std::vector<std::string>& FieldNames, const std::vector<const TZYRVariant*>& Values,
                             bool CaseInsensitive, bool PartialKey) {
  std::string names;
  for (size_t i = 0; i < FieldNames.size(); ++i) names += (i ? ";" : "") + FieldNames[i];
  TZYRTableData& table = Table();
  const bool same = FLocateCondition && names == FLocateNames && CaseInsensitive == FLocateCaseInsensitive &&
                    PartialKey == FLocatePartialKey && FLocateCondition->SetKeyValues(Values);
  if (!same) {
    FLocateCondition.reset();
    auto condition = std::make_unique<TZYRExpression>();
    condition->CreateKeyCondition(this, names, Values, CaseInsensitive, PartialKey);
    FLocateCondition = std::move(condition);
    FLocateNames = std::move(names);
    FLocateCaseInsensitive = CaseInsensitive;
    FLocatePartialKey = PartialKey;
  }
  bool found = false;
  try {
    found = table.LocateByExpression(this, FLocateCondition.get());
  } catch (...) {
    FLocateCondition.reset();  // a failed search may leave its tree taken apart
    throw;
  }
  if (!found) return false;
  WriteRecordID(GetRecordBuffer().Data(), false);
  return true;
}

bool TZYRLocalCursor::LocateByScanCondition(int32_t Kind) { return Table().LocateByScanCondition(this, uint8_t(Kind)); }

// ---- BLOB streams ----

engine::TZYRLocalBLOBStream* TZYRLocalCursor::OpenBLOB(bool IsNewRecord, int32_t FieldNo, int Mode) {
  if (FieldNo < 0 || FieldNo >= GetFieldDefs().GetCount())
    throw EZYRException::CreateFmt(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo,
                                   GetFieldDefs().GetCount());
  if (Mode != TZYRLocalBLOBStream::bmRead)
    for (const TZYRCursorBLOBStream& s : GetBLOBStreams()) {
      if (!s.Stream) throw EZYRException(10114, "Nil pointer occured");
      auto* open = static_cast<TZYRLocalBLOBStream*>(s.Stream.get());
      if (s.FieldNo == FieldNo && open->IsWritable())
        throw EZYRException::CreateFmt(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s", FieldNo,
                                       GetFieldDefs().GetItem(FieldNo)->GetName());
    }
  std::unique_ptr<engine::TZYRLocalBLOBStream> stream = Table().OpenBLOBStream(this, IsNewRecord, FieldNo, Mode);
  if (!stream) return nullptr;
  GetBLOBStreams().push_back({FieldNo, std::move(stream)});
  return static_cast<TZYRLocalBLOBStream*>(GetBLOBStreams().back().Stream.get());
}

void TZYRLocalCursor::CloseBLOB(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= GetFieldDefs().GetCount())
    throw EZYRException::CreateFmt(10118, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo,
                                   GetFieldDefs().GetCount());
  auto& streams = GetBLOBStreams();
  for (size_t i = 0; i < streams.size();) {
    if (!streams[i].Stream) throw EZYRException(10120, "Nil pointer occured");
    if (streams[i].FieldNo != FieldNo) {
      ++i;
      continue;
    }
    // Out of the list first: whatever happens next, it is freed once.
    std::unique_ptr<engine::TZYRLocalBLOBStream> stream = std::move(streams[i].Stream);
    streams.erase(streams.begin() + ptrdiff_t(i));
    auto* local = static_cast<TZYRLocalBLOBStream*>(stream.get());
    if (TZYRBLOBStreamOwner* owner = local->GetOwner()) owner->StreamDetached();
    if (local->IsWritable() && FTableData != nullptr) FTableData->CloseBLOBStream(this, FieldNo, *stream);
  }
}

void TZYRLocalCursor::FreeBLOBs(bool OnlyWritable) {
  auto& streams = GetBLOBStreams();
  for (size_t i = 0; i < streams.size();) {
    if (!streams[i].Stream) throw EZYRException(10121, "Nil pointer occured");
    auto* local = static_cast<TZYRLocalBLOBStream*>(streams[i].Stream.get());
    if (OnlyWritable && !local->IsWritable()) {
      ++i;
      continue;
    }
    if (TZYRBLOBStreamOwner* owner = local->GetOwner()) {
      // The owner writes its value back through CloseBLOB, which frees the
      // stream and tells the owner; a stream still listed is then dropped.
      const size_t before = streams.size();
      local->SetOwner(nullptr);
      owner->CloseStream();
      owner->StreamDetached();
      if (streams.size() < before) continue;
    }
    streams.erase(streams.begin() + ptrdiff_t(i));
  }
}

// ---- Sequences and batches ----

int64_t TZYRLocalCursor::GetLastAutoIncValue(int32_t FieldNo) { return Table().GetLastAutoIncValue(FieldNo, this); }
void TZYRLocalCursor::SetAutoIncValue(int32_t FieldNo, int64_t Value) { Table().SetAutoIncValue(FieldNo, this, Value); }
void TZYRLocalCursor::BeginBatch() { Table().BeginBatch(this); }
void TZYRLocalCursor::EndBatch() { Table().EndBatch(this); }

// ---- Table locks ----

void TZYRLocalCursor::LockSlot(bool (TZYRTableData::*Op)(), int32_t Code, const char* Mode, bool Unlock) {
  if (GetSession() != nullptr && GetSession()->InTransaction()) return;
  if (!(Table().*Op)())
    throw EZYRException::CreateFmt(Code,
                                   Unlock ? "Error - cannot unlock table in '%s' mode, table name = '%s'"
                                          : "Error - cannot lock table in '%s' mode, table name = '%s'",
                                   Mode, GetTableName());
}

bool TZYRLocalCursor::TryLockSlot(bool (TZYRTableData::*Op)()) {
  if (GetSession() != nullptr && GetSession()->InTransaction()) return true;
  return (Table().*Op)();
}

void TZYRLocalCursor::LockTableS(int32_t Code) { LockSlot(&TZYRTableData::LockTableS, Code, "S", false); }
void TZYRLocalCursor::UnlockTableS(int32_t Code) { LockSlot(&TZYRTableData::UnlockTableS, Code, "S", true); }
void TZYRLocalCursor::LockTableIRW(int32_t Code) { LockSlot(&TZYRTableData::LockTableIRW, Code, "IRW", false); }
void TZYRLocalCursor::UnlockTableIRW(int32_t Code) { LockSlot(&TZYRTableData::UnlockTableIRW, Code, "IRW", true); }
void TZYRLocalCursor::LockTableRW(int32_t Code) { LockSlot(&TZYRTableData::LockTableRW, Code, "RW", false); }
void TZYRLocalCursor::UnlockTableRW(int32_t Code) { LockSlot(&TZYRTableData::UnlockTableRW, Code, "RW", true); }
bool TZYRLocalCursor::TryLockTableS() { return TryLockSlot(&TZYRTableData::LockTableS); }
bool TZYRLocalCursor::TryUnlockTableS() { return TryLockSlot(&TZYRTableData::UnlockTableS); }
bool TZYRLocalCursor::TryLockTableIRW() { return TryLockSlot(&TZYRTableData::LockTableIRW); }
bool TZYRLocalCursor::TryUnlockTableIRW() { return TryLockSlot(&TZYRTableData::UnlockTableIRW); }
bool TZYRLocalCursor::TryLockTableRW() { return TryLockSlot(&TZYRTableData::LockTableRW); }
bool TZYRLocalCursor::TryUnlockTableRW() { return TryLockSlot(&TZYRTableData::UnlockTableRW); }

}  // namespace kv::engine::sql
