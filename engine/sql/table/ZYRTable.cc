// The table component's properties, its cursor and the definitions read
// through it. The table-level operations, keys and ranges, and master-detail
// live beside it (ZYRTableOperations.cc, ZYRTableKeys.cc,
// ZYRTableMasterDetail.cc).
#include "engine/sql/table/ZYRTable.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/definitions/ZYRFieldDefConversions.h"
#include "engine/sql/definitions/ZYRIndexDefConversions.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/sql/table/ZYRTableOperationScope.h"
#include "engine/storage/database/ZYRDatabaseData.h"

namespace kv::engine::sql {

// The callbacks capture this, which is sound because the link is a member and ends with the table.
TZYRTable::TZYRTable(TZYREngine& Engine) : TZYRDataSet(Engine), FMasterLink(*this) {
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TZYRTable::~TZYRTable() {
  // Observers hear of the end while the table is still whole. The link is then detached so that
  // events of the master cannot start range work during the close, and Close runs here because the
  // overrides of this class are out of reach once the base destructor runs.
  NotifyDestroying();
  FMasterLink.SetDataSet(nullptr);
  try {
    Close();
  } catch (...) {
    // A destructor never raises; the data set's own end frees the rest.
  }
}

// ---- properties

void TZYRTable::CheckTableName() const {
  if (FTableName.empty()) DatabaseError("Missing TableName property");
}

void TZYRTable::SetTableName(const std::string& Name) {
  // Setting the same name again is accepted on an open table; only a real change requires it to be
  // closed.
  if (Name == FTableName) return;
  CheckInactive();
  FTableName = Name;
  FIndexDefsUpdated = false;
}

void TZYRTable::SetExclusive(bool V) {
  CheckInactive();
  FExclusive = V;
}

void TZYRTable::SetTemporary(bool V) {
  CheckInactive();
  FTemporary = V;
  // Setting false leaves the database name as it is.
  if (V) SetDatabaseName(TemporaryDatabaseName);
}

// On an open table the cursor switches before the properties are stored, so an unknown field list
// or a failed switch raises with the old index text still in place. The master range is applied
// again because its keys belong to the index fields, and Resync comes last, once cursor and
// properties agree. On a closed table the text is just stored and is resolved at opening.
void TZYRTable::SetIndex(const std::string& Text, bool ByFields) {
  if (GetActive()) CheckBrowseMode();
  if (Text == FIndexText && ByFields == FIndexByFields) return;
  if (GetActive()) {
    SwitchToIndex(ResolveIndexName(Text, ByFields));
    ApplyMasterRange();
  }
  FIndexText = Text;
  FIndexByFields = ByFields;
  if (GetActive()) Resync();
}

std::string TZYRTable::ResolveIndexName(const std::string& Text, bool ByFields) {
  if (Text.empty()) return {};
  // The definitions are read afresh, since the lookup by fields below depends on them.
  FIndexDefsUpdated = false;
  UpdateIndexDefs();
  // A name is returned unchecked; CreateHandle tests after setting it whether the cursor has such
  // an index.
  if (!ByFields) return Text;
  const TIndexDef* def = GetIndexDefs().FindIndexForFields(Text);
  if (def == nullptr) DatabaseError("No index for fields '" + Text + "'");
  return def->Name;
}

// ---- the cursor

std::unique_ptr<TZYRLocalCursor> TZYRTable::NewCursor(int32_t Code) {
  TZYRDatabase* db = GetDatabase();
  if (db == nullptr) throw EZYRException(10915, "Nil pointer occured");
  // The caller's code tells which operation could not get its cursor; a missing database component
  // has its own error above.
  if (!db->GetLocalDatabase() || !db->GetHandle()) throw EZYRException(Code, "Error - cannot create cursor");
  auto cursor = std::make_unique<TZYRLocalCursor>();
  cursor->SetSession(db->GetHandle().get());
  cursor->SetTableName(FTableName);
  cursor->SetTemporary(FTemporary);
  cursor->SetInMemory(GetInMemory());
  return cursor;
}

std::unique_ptr<TZYRLocalCursor> TZYRTable::CreateCursor() {
  std::unique_ptr<TZYRLocalCursor> cursor = NewCursor(10916);
  cursor->SetExclusive(FExclusive);
  cursor->SetReadOnly(GetReadOnly());
  cursor->SetMemoryTableAllocStep(FMemoryTableAllocBy);
  // Only an in-memory table that does not exist yet is made from the
  // definitions; a table that exists keeps its own.
  TZYRDataSetDefs& defs = GetDefs();
  // Indexes count only together with fields, so a disk table, or an in-memory one without field
  // definitions, passes nil for all three arguments of Open.
  const bool withFields = GetInMemory() && defs.FieldDefs.GetCount() > 0;
  const bool withIndexes = withFields && defs.IndexDefs.GetCount() > 0;
  if (withFields) FieldDefsToEngine(defs.FieldDefs, defs.EngineFieldDefs);
  if (withIndexes) {
    IndexDefsToEngine(defs.IndexDefs, defs.EngineIndexDefs, &defs.FieldDefs, &defs.AdvFieldDefs);
    defs.RestructureIndexDefs.Assign(defs.IndexDefs);
  }
  cursor->Open(withFields ? &defs.EngineFieldDefs : nullptr, withIndexes ? &defs.EngineIndexDefs : nullptr,
               withFields ? &defs.ConstraintDefs : nullptr);
  cursor->InitFieldDefs();
  return cursor;
}

// Opens the cursor and selects the index before anything is handed over. Until the release at the
// end the cursor is owned here, so an error such as 10325 for an unknown index also frees it.
TZYRLocalCursor* TZYRTable::CreateHandle() {
  CheckTableName();
  FIndexDefsUpdated = false;
  std::unique_ptr<TZYRLocalCursor> cursor = CreateCursor();
  // The new cursor is passed explicitly because it has not been returned to the data set yet.
  UpdateIndexDefsFrom(cursor.get());
  const std::string index = ResolveIndexName(FIndexText, FIndexByFields);
  if (!index.empty()) {
    cursor->SetIndexName(index);
    if (!cursor->HasCurrentIndex()) throw EZYRException::CreateFmt(10325, "Cannot find index %s", index);
  }
  // Read-only on either side wins: a table asked for as writable becomes read-only when its cursor
  // reports so.
  SetReadOnly(GetReadOnly() || cursor->GetReadOnly());
  return cursor.release();
}

// ---- definitions

void TZYRTable::UpdateIndexDefs() { UpdateIndexDefsFrom(GetCursor()); }

void TZYRTable::UpdateIndexDefsFrom(TZYRLocalCursor* Open) {
  if (FIndexDefsUpdated) return;
  // Declared before the temporary cursor and so destroyed after it: the cursor is gone before the
  // scope ends, also when an error is raised.
  TZYRTableOperationScope scope(*this, 5);
  std::unique_ptr<TZYRLocalCursor> made;
  TZYRLocalCursor* cursor = Open;
  if (cursor == nullptr) {
    CheckTableName();
    made = CreateCursor();
    cursor = made.get();
  } else {
    // An open cursor may hold older definitions, so it reloads them before they are copied.
    cursor->RefreshDefs();
  }
  TZYRDataSetDefs& defs = GetDefs();
  IndexDefsFromEngine(cursor->GetIndexDefs(), defs.IndexDefs);
  defs.EngineIndexDefs.Assign(cursor->GetIndexDefs());
  defs.RestructureIndexDefs.Assign(defs.IndexDefs);
  // Set last, so a read that fails part-way is repeated by the next call.
  FIndexDefsUpdated = true;
}

void TZYRTable::UpdateFieldDefs() {
  if (GetCursor() != nullptr) {
    InitDefsFromCursor(*GetCursor());
    return;
  }
  CheckTableName();
  TZYRTableOperationScope scope(*this, 4);
  // A closed table is read through a cursor that lives only for this call and ends before the
  // scope above it.
  std::unique_ptr<TZYRLocalCursor> cursor = CreateCursor();
  InitDefsFromCursor(*cursor, true);
}

// Asks the nearest database component available: the table's own, then one of that name in the
// session, then one opened for the question. An empty table name or an unknown session gives false
// instead of an error.
bool TZYRTable::GetExists() {
  if (FTableName.empty()) return false;
  if (TZYRDatabase* db = GetDatabase()) return db->TableExists(FTableName);
  TZYRSession* session = GetEngine().GetSessionList().FindSession(GetSessionName());
  if (session == nullptr) return false;
  // A component of that name answers itself (and connects only for the
  // question); otherwise one made for the question goes again.
  if (TZYRDatabase* db = session->FindDatabase(GetDatabaseName())) return db->TableExists(FTableName);
  TZYRDatabase* db = session->OpenDatabase(GetDatabaseName());
  if (db == nullptr) return false;
  try {
    const bool exists = db->TableExists(FTableName);
    // Only the component opened here is closed, on success and on error alike; those found above
    // stay as they were.
    session->CloseDatabase(*db);
    return exists;
  } catch (...) {
    session->CloseDatabase(*db);
    throw;
  }
}

// ---- posting

void TZYRTable::Post() {
  // In this state the edits sit in a key buffer, so no record is posted.
  if (GetState() == TZYRDataSetState::SetKey) {
    PostKeyBuffer(true);
    return;
  }
  TZYRDataSet::Post();
}

void TZYRTable::DoProgress(double Progress, TZYRTableOperation Operation, bool& Abort) {
  // Without a handler Abort keeps the caller's value, so a copy that passes false runs on.
  if (OnProgress) OnProgress(*this, Progress, Operation, Abort);
}

}  // namespace kv::engine::sql
