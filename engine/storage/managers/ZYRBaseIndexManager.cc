#include "engine/storage/managers/ZYRBaseIndexManager.h"

#include <exception>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRBTreePage.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

// An open index: its object id and tree.
struct TZYRBaseIndexManager::TOpenIndex {
  int32_t ID;
  std::unique_ptr<TZYRBTreeIndex> Index;
};

TZYRBaseIndexManager::TZYRBaseIndexManager(TZYRTableData* TableData)
    : FTableData(TableData), FPageManager(TableData ? TableData->GetPageManager() : nullptr) {}

TZYRBaseIndexManager::~TZYRBaseIndexManager() {
  try {
    Close();
  } catch (...) {
    // Close has released everything it could; the pages of temporary indexes
    // go with the temporary store.
  }
}

void TZYRBaseIndexManager::Close() {
  std::exception_ptr first;
  if (FTemporaryPageManager) {
    try {
      DeleteTemporaryIndexes(SystemSessionID);
    } catch (...) {
      first = std::current_exception();
    }
  }
  FOpenIndexes.clear();
  if (first) std::rethrow_exception(first);
}

void TZYRBaseIndexManager::LoadFromStream(os::TStream& Stream) {
  FIndexDefs.LoadFromStream(Stream);
  if (FPageManager) FPageManager->LoadFromStream(Stream);
}

void TZYRBaseIndexManager::SaveToStream(os::TStream& Stream) {
  FIndexDefs.SaveToStream(Stream);
  if (FPageManager) FPageManager->SaveToStream(Stream);
}

TZYRTemporaryPageManager& TZYRBaseIndexManager::GetTemporaryPageManager() {
  if (!FTemporaryPageManager) FTemporaryPageManager = std::make_unique<TZYRTemporaryPageManager>();
  return *FTemporaryPageManager;
}

void TZYRBaseIndexManager::AssignIndexDefs(const TZYRIndexDefs& Defs) { FIndexDefs.Assign(Defs); }

TZYRBaseRecordManager& TZYRBaseIndexManager::Rows() const {
  TZYRBaseRecordManager* rows = FTableData ? FTableData->GetRecordManager() : nullptr;
  if (rows == nullptr) throw EZYRException(10015, "Nil pointer occured");
  return *rows;
}

TZYRPageManager& TZYRBaseIndexManager::GetPageManagerFor(const TZYRIndexDef& Def) {
  if (Def.GetTemporary()) return GetTemporaryPageManager();
  if (FPageManager == nullptr) throw EZYRException(10015, "Nil pointer occured");
  return *FPageManager;
}

std::unique_ptr<TZYRBTreeIndex> TZYRBaseIndexManager::MakeIndex(const TZYRIndexDef& Def) {
  TZYRBTreeKeyRef keyRef;
  keyRef.Init(Def, FTableData ? &FTableData->GetFieldDefs() : nullptr);
  auto index = std::make_unique<TZYRBTreeIndex>(GetPageManagerFor(Def), std::move(keyRef), Def.GetRootPage());
  index->SetUnique(Def.GetUnique() || Def.GetPrimary());
  // Temporary index pages belong to this manager alone: nobody else changes them.
  if (!Def.GetTemporary()) index->SetVisibility(FTableData);
  return index;
}

TZYRBTreeIndex* TZYRBaseIndexManager::FindOpenIndex(int32_t ID) const {
  for (const auto& open : FOpenIndexes)
    if (open->ID == ID) return open->Index.get();
  return nullptr;
}

TZYRBTreeIndex& TZYRBaseIndexManager::GetIndex(int32_t ID) {
  if (TZYRBTreeIndex* index = FindOpenIndex(ID)) return *index;
  return OpenIndex(ID);
}

TZYRBTreeIndex& TZYRBaseIndexManager::OpenIndex(int32_t ID) {
  const TZYRIndexDef* def = FIndexDefs.FindByObjectID(ID);
  if (def == nullptr) throw EZYRException(20018, "Index not found");
  auto open = std::make_unique<TOpenIndex>(TOpenIndex{ID, MakeIndex(*def)});
  TZYRBTreeIndex& index = *open->Index;
  FOpenIndexes.push_back(std::move(open));
  return index;
}

void TZYRBaseIndexManager::CloseIndex(int32_t ID) {
  for (auto it = FOpenIndexes.begin(); it != FOpenIndexes.end(); ++it)
    if ((*it)->ID == ID) {
      FOpenIndexes.erase(it);
      return;
    }
}

int32_t TZYRBaseIndexManager::AddIndex(int32_t Session, TZYRIndexDef& Def) {
  if (FTableData && FTableData->GetDatabaseData()) Def.SetObjectID(FTableData->GetDatabaseData()->NewObjectID());
  TZYRIndexDef* added = FIndexDefs.AddIndexDef();
  added->Assign(Def);
  BuildIndex(Session, Def);
  return Def.GetObjectID();
}

namespace {
[[noreturn]] void RaiseDuplicateKey(const TZYRIndexDef& Def) {
  if (Def.GetPrimary())
    throw EZYRException::CreateFmt(30319, "Primary Key constraint '%s' violated. Duplicate found.", Def.GetName());
  throw EZYRException::CreateFmt(30320, "Constraint unique '%s' violated. Duplicate found.", Def.GetName());
}
}  // namespace

void TZYRBaseIndexManager::BuildIndex(int32_t Session, TZYRIndexDef& Def) {
  std::unique_ptr<TZYRBTreeIndex> index;
  try {
    index = MakeIndex(Def);
    index->CreateRoot(Session);
    Def.SetRootPage(index->GetRootPageNo());
    // Every row in physical order, into a buffer of our own.
    TZYRBaseRecordManager& rows = Rows();
    const bool checkKeys = !FTableData->IsTemporaryTable();
    TZYRMemoryBlock record(FTableData->GetRecordBufferSize(), true);
    TZYRNavigationInfo info;
    info.SessionID = Session;
    info.Mode = nmNext;
    info.BeforeFirst = true;
    info.RecordBuffer = record.Data();
    for (;;) {
      rows.GetNextRecord(info);
      if (info.Status != nsRead) break;
      // A key index over rows that already share a key would break the
      // constraint it implies from the first insert on: refused, as a
      // change making the duplicate would be. Temporary tables take no
      // constraint from their indexes.
      if (checkKeys && !index->IsKeyFree(Session, record.Data())) RaiseDuplicateKey(Def);
      index->InsertRecordKey(Session, record.Data(), info.RecordID);
      info.BeforeFirst = info.AfterLast = false;
    }
    if (TZYRIndexDef* own = FIndexDefs.FindByObjectID(Def.GetObjectID())) own->Assign(Def);
  } catch (...) {
    // Neither the definition nor the pages of a half-built tree stay behind.
    if (index) {
      try {
        index->Drop(Session);
      } catch (...) {
      }
    }
    Def.SetRootPage(-1);
    const int32_t n = FIndexDefs.IndexOfObjectID(Def.GetObjectID());
    if (n >= 0) FIndexDefs.Delete(n);
    throw;
  }
}

void TZYRBaseIndexManager::EmptyIndex(int32_t Session, int32_t ID) {
  GetIndex(ID).Drop(Session);
  if (TZYRIndexDef* def = FIndexDefs.FindByObjectID(ID)) def->SetRootPage(-1);
  CloseIndex(ID);
}

void TZYRBaseIndexManager::DeleteIndex(int32_t Session, int32_t ID) {
  EmptyIndex(Session, ID);
  const int32_t n = FIndexDefs.IndexOfObjectID(ID);
  if (n >= 0) FIndexDefs.Delete(n);
}

void TZYRBaseIndexManager::EmptyAllIndexes(int32_t Session) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) EmptyIndex(Session, FIndexDefs.GetItem(i)->GetObjectID());
}

void TZYRBaseIndexManager::DeleteAllIndexes(int32_t Session) {
  while (FIndexDefs.GetCount() > 0) DeleteIndex(Session, FIndexDefs.GetItem(0)->GetObjectID());
}

void TZYRBaseIndexManager::DeleteAllIndexesOfDroppedTable(int32_t Session) {
  while (FIndexDefs.GetCount() > 0) {
    const int32_t id = FIndexDefs.GetItem(0)->GetObjectID();
    bool sound = true;
    try {
      GetIndex(id).CheckIntegrity(Session);
    } catch (...) {
      sound = false;
    }
    if (sound) {
      DeleteIndex(Session, id);
      continue;
    }
    CloseIndex(id);
    FIndexDefs.Delete(0);
  }
}

void TZYRBaseIndexManager::DeleteTemporaryIndexes(int32_t Session) {
  for (int32_t i = FIndexDefs.GetCount() - 1; i >= 0; --i)
    if (FIndexDefs.GetItem(i)->GetTemporary()) DeleteIndex(Session, FIndexDefs.GetItem(i)->GetObjectID());
}

void TZYRBaseIndexManager::ApplyTemporaryChanges(const TZYRIndexedRow& Row) {
  if (Row.InTransaction || !FTemporaryPageManager) return;
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i)
    if (FIndexDefs.GetItem(i)->GetTemporary()) {
      FTemporaryPageManager->ApplyChanges(Row.SessionID);
      return;
    }
}

void TZYRBaseIndexManager::InsertRecord(const TZYRIndexedRow& Row) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TZYRIndexDef& def = *FIndexDefs.GetItem(i);
    TZYRBTreeIndex& index = GetIndex(def.GetObjectID());
    index.InsertRecordKey(Row.SessionID, Row.Record, Row.RecordID);
    // The first row of an empty index gives it its root.
    if (index.GetRootPageNo() != def.GetRootPage()) def.SetRootPage(index.GetRootPageNo());
  }
  ApplyTemporaryChanges(Row);
}

void TZYRBaseIndexManager::UpdateRecord(const TZYRIndexedRow& Row) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TZYRIndexDef& def = *FIndexDefs.GetItem(i);
    TZYRBTreeIndex& index = GetIndex(def.GetObjectID());
    index.UpdateRecordKey(Row.SessionID, Row.OldRecord, Row.Record, Row.RecordID);
    if (index.GetRootPageNo() != def.GetRootPage()) def.SetRootPage(index.GetRootPageNo());
  }
  ApplyTemporaryChanges(Row);
}

void TZYRBaseIndexManager::DeleteRecord(const TZYRIndexedRow& Row) {
  // The keys removed are those of the stored row, not of the caller's buffer.
  TZYRNavigationInfo info;
  info.SessionID = Row.SessionID;
  info.Mode = nmCurrent;
  info.RecordID = Row.RecordID;
  info.RecordBuffer = Row.Record;
  Rows().GetNextRecord(info);
  if (info.Status == nsNotFound) return;
  DeleteRecordKeys(Row);
}

bool TZYRBaseIndexManager::KeysUseOutOfRowFields() {
  const TZYRFieldDefs& fields = FTableData->GetFieldDefs();
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i)
    for (const TZYRBTreeKeyColumn& c : GetIndex(FIndexDefs.GetItem(i)->GetObjectID()).GetKeyRef().Columns)
      if (fields.GetItem(int32_t(c.FieldNo))->IsOutOfRow()) return true;
  return false;
}

void TZYRBaseIndexManager::DeleteRecordKeys(const TZYRIndexedRow& Row) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i)
    GetIndex(FIndexDefs.GetItem(i)->GetObjectID()).DeleteRecordKey(Row.SessionID, Row.Record, Row.RecordID);
  ApplyTemporaryChanges(Row);
}

// A step resumes from the entry of the cursor's row, found again by the
// row's key and record id, and accepts only an entry strictly beyond that
// (key, record id) in the step's direction whose row still carries the
// entry's key. So the pairs successive steps answer rise (fall) strictly
// and a crafted or stale index cannot send a cursor round in a cycle
// across calls: an entry that repeats or goes back in that order, or whose
// row's key differs from its own, is passed over. The walk of one call is
// bounded by the tree's walk budget.
void TZYRBaseIndexManager::GetNextRecord(int32_t Session, TZYRNavigationInfo& Info) {
  TZYRBTreeIndex& index = GetIndex(Info.IndexID);
  if (Info.Mode == nmCurrent) throw EZYRException(20053, "Invalid get record mode for index: grmCurrent");
  const TZYRBTreeKeyRef& keyRef = index.GetKeyRef();
  TZYRMemoryBlock from = keyRef.AllocKey(), entry = keyRef.AllocKey(), row = keyRef.AllocKey();
  const bool fromRow = !Info.BeforeFirst && !Info.AfterLast;
  const TZYRRecordID fromID = Info.RecordID;
  TZYRKeyPath path;
  // A step from where the last one ended starts from its entry as kept;
  // otherwise the index needs the current row's key to find its entry.
  const bool kept = fromRow && index.TakeStepPath(Session, fromID, path, from.Data());
  if (fromRow && !kept) {
    TZYRNavigationInfo current = Info;
    current.Status = nsRead;
    current.Mode = nmCurrent;
    Rows().GetNextRecord(current);
    if (current.Status == nsNotFound) {
      // Reported, not hidden: the buffer holds no row the caller can trust.
      Info.Status = nsNotFound;
      return;
    }
    keyRef.MakeKey(Info.RecordBuffer, from.Data());
  }
  const bool forward = Info.Mode == nmNext;
  auto runOff = [&] {
    Info.Status = forward ? nsAfterLast : nsBeforeFirst;
    Info.AfterLast = forward;
    Info.BeforeFirst = !forward;
  };
  if (index.GetRootPageNo() == -1) {
    runOff();
    return;
  }
  // A step further past the edge the cursor stands beyond stays there.
  if (forward ? Info.AfterLast && !Info.BeforeFirst : Info.BeforeFirst && !Info.AfterLast) {
    runOff();
    return;
  }
  bool found;
  if (Info.BeforeFirst)
    found = index.First(Session, path);
  else if (Info.AfterLast)
    found = index.Last(Session, path);
  else {
    if (!kept && !index.FindKeyPath(Session, from.Data(), fromID, path)) {
      Info.Status = nsNotFound;
      return;
    }
    found = forward ? index.Next(Session, path) : index.Prior(Session, path);
  }
  const uint8_t mode = Info.Mode;
  struct TModeBack {
    TZYRNavigationInfo& Info;
    uint8_t Mode;
    ~TModeBack() { Info.Mode = Mode; }
  } modeBack{Info, mode};
  for (; found; found = forward ? index.Next(Session, path) : index.Prior(Session, path)) {
    TZYRRecordID id;
    index.ReadEntry(Session, path, entry.Data(), &id);
    if (fromRow) {
      int c = keyRef.CompareKeys(entry.Data(), from.Data());
      if (c == 0) c = TZYRBTreePage::CompareRecordIDs(id, fromID);
      if (forward ? c <= 0 : c >= 0) continue;
    }
    Info.RecordID = id;
    Info.Status = nsRead;
    Info.BeforeFirst = Info.AfterLast = false;
    Info.Mode = nmCurrent;
    Rows().GetNextRecord(Info);
    if (Info.Status != nsRead) return;
    keyRef.MakeKey(Info.RecordBuffer, row.Data());
    if (keyRef.CompareKeys(row.Data(), entry.Data()) == 0) {
      index.KeepStepPath(Session, id, path, entry.Data());
      return;
    }
    // The entry does not describe its row: not a place a cursor may stand.
  }
  runOff();
}

int TZYRBaseIndexManager::CompareRecordKeys(int32_t ID, const uint8_t* RecordA, int32_t ColumnCount,
                                            const uint8_t* RecordB) {
  const TZYRIndexDef* def = FIndexDefs.FindByObjectID(ID);
  if (def == nullptr) throw EZYRException::CreateFmt(11497, "Cannot find index by ID = %d", ID);
  if (ColumnCount == 0) ColumnCount = def->GetColumnCount();
  const bool wasOpen = FindOpenIndex(ID) != nullptr;
  const int result = GetIndex(ID).CompareRecordKeys(RecordA, RecordB, ColumnCount);
  if (!wasOpen) CloseIndex(ID);
  return result;
}

int32_t TZYRBaseIndexManager::FindIndexForFields(const std::vector<std::string>* FieldNames,
                                                 const std::vector<std::string>* Orders,
                                                 const std::vector<std::string>* Cases) const {
  return FIndexDefs.FindIndexForFields(FieldNames, Orders, Cases);
}

void TZYRBaseIndexManager::ReservedOperation1(TZYRCursor*, int32_t) {
  throw EZYRException(11389, "Error - operation is not supported");
}

void TZYRBaseIndexManager::ReservedOperation2(TZYRCursor*, int32_t) {
  throw EZYRException(11390, "Error - operation is not supported");
}

}  // namespace kv::engine
