// TZYRTableData, foreign keys: the two sides of a key (the FOREIGN KEY of
// the referencing table, the action definition of the referenced one) kept
// together, child rows checked against their parent, and the referenced
// side's actions when a parent row is deleted or its key updated.
//
// Invariants:
// - parent rows and referencing child rows are found by the other table's
//   own search for the key's expression (through an internal cursor free of
//   the caller's filters), so its indexes on the key's columns serve;
// - an update acts on child rows only when the parent's key really changed;
// - one outermost delete or update and all the actions it sets off form one
//   cascade: a row already being deleted in it is never deleted (or counted
//   as a referencing row) again, so self-references and cycles end, and
//   actions nested deeper than CascadeDepthLimit raise 11459 instead of
//   exhausting the stack. The cascade lives in the thread running it.
// - another table is reached through an internal cursor of the SQL layer,
//   closed on every path.
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include <tuple>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRFirstFailure.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/base/values/ZYRVariantConvert.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRRecordFields.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "engine/storage/sqlapi/ZYRExpression.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "engine/storage/tabledata/ZYRTableDataRows.h"

namespace kv::engine {

namespace {

// Actions nested deeper than this raise: a chain of cascades this long is
// far beyond any real schema and would otherwise only end with the stack.
constexpr int CascadeDepthLimit = 200;

constexpr std::string_view TempNamePrefix = "ZYRFKTNP_";

// The rows whose delete runs in this thread's outermost row change, those
// whose key update is running its actions (still stored with the old key,
// written once the actions end), and how deep the actions are nested.
struct TCascade {
  using TRow = std::tuple<const TZYRTableData*, int32_t, uint16_t>;
  std::set<TRow> Deleting;
  std::multiset<TRow> Rekeying;
  int Depth = 0;
  bool IsDeleting(const TZYRTableData& Table, const TZYRRecordID& ID) const {
    return Deleting.count({&Table, ID.PageNo, ID.ItemNo}) != 0;
  }
  // The row's stored key is one no row will have once the change ends.
  bool IsLeaving(const TZYRTableData& Table, const TZYRRecordID& ID) const {
    return IsDeleting(Table, ID) || Rekeying.count({&Table, ID.PageNo, ID.ItemNo}) != 0;
  }
};

thread_local TCascade* tCascade = nullptr;

// One level of actions; the outermost level owns the cascade.
class TCascadeLevel {
 public:
  explicit TCascadeLevel(const std::string& TableName) {
    if (tCascade == nullptr) {
      tCascade = &FOwn;
      FOwner = true;
    }
    if (tCascade->Depth >= CascadeDepthLimit) {
      if (FOwner) tCascade = nullptr;
      throw EZYRException::CreateFmt(11459, "Error - foreign key actions nested more than %d levels deep in table '%s'",
                                     CascadeDepthLimit, TableName);
    }
    ++tCascade->Depth;
  }
  TCascadeLevel(const TCascadeLevel&) = delete;
  TCascadeLevel& operator=(const TCascadeLevel&) = delete;
  ~TCascadeLevel() {
    --tCascade->Depth;
    if (FOwner) tCascade = nullptr;
  }
  TCascade& Get() { return *tCascade; }

 private:
  TCascade FOwn;
  bool FOwner = false;
};

// An internal cursor of the SQL layer on another table, open from a session
// (nil: the database's own view of its tables), closed when it goes.
// OpenReferencedCursor takes the session and in-memory flag of a calling
// cursor (missing table: 11435), OpenReferencedCursorForSession is given
// them (11487).
class TReferencedCursor {
 public:
  // CheckExists false: the table is the caller's own, open already.
  TReferencedCursor(TZYRDatabaseData& Database, TZYRBaseSession* Session, bool InMemory, bool Exclusive,
                    const std::string& Table, int32_t MissingCode, const std::string& KeyName,
                    const std::string& ThisTable, bool CheckExists = true) {
    const bool exists = !CheckExists || (Session ? Session->TableExists(Table) : Database.TableExists(Table));
    if (!exists)
      throw EZYRException::CreateFmt(MissingCode,
                                     "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does "
                                     "not exist",
                                     KeyName, ThisTable, Table);
    FCursor = Database.GetSQLServices().CreateLocalCursor();
    FCursor->SetSession(Session);
    FCursor->SetInMemory(InMemory);
    FCursor->SetTableName(Table);
    (void)Exclusive;  // the cursor's table locks are the SQL layer's; storage only reads and changes through it
    FCursor->Open(nullptr, nullptr, nullptr);
    FOpen = true;
    FCursor->InitFieldDefs();
    if (FCursor->GetTableData() == nullptr) throw EZYRException(10015, "Nil pointer occured");
  }
  TReferencedCursor(TZYRDatabaseData& Database, TZYRCursor* Calling, bool Exclusive, const std::string& Table,
                    int32_t MissingCode, const std::string& KeyName, const std::string& ThisTable,
                    bool CheckExists = true)
      : TReferencedCursor(Database, Calling ? Calling->GetSession() : nullptr, Calling && Calling->GetInMemory(),
                          Exclusive, Table, MissingCode, KeyName, ThisTable, CheckExists) {}
  TReferencedCursor(const TReferencedCursor&) = delete;
  TReferencedCursor& operator=(const TReferencedCursor&) = delete;
  ~TReferencedCursor() {
    if (!FOpen) return;
    try {
      FCursor->Close();
    } catch (...) {
      // Closing an internal cursor never hides the failure being handled.
    }
  }
  TZYRTableData& Table() { return *FCursor->GetTableData(); }
  TZYRCursor& Cursor() { return FCursor->GetCursor(); }

 private:
  std::unique_ptr<TZYRInternalCursor> FCursor;
  bool FOpen = false;
};

// A column of the key names no field of its table.
[[noreturn]] void ThrowInvalidKeyColumn(int32_t Code, const std::string& KeyName, const std::string& Table,
                                        int32_t Column, int32_t FieldID) {
  throw EZYRException::CreateFmt(Code,
                                 "Error checking constraint foreign key '%s' in table '%s' - invalid column "
                                 "definition, column index = %d, column object id = %d",
                                 KeyName, Table, Column, FieldID);
}

const TZYRIndexDef* PrimaryIndexOf(const TZYRTableData& Table) {
  if (Table.GetIndexManager() == nullptr) return nullptr;
  const TZYRIndexDefs& defs = Table.GetIndexManager()->GetIndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetItem(i)->GetPrimary()) return defs.GetItem(i);
  return nullptr;
}

// The parent's primary index, which must cover the key's columns: NotFound
// (11424, 11457) without one, TooFew (11425, 11458) when it has
// fewer columns; named are the key, the referencing table and the parent.
const TZYRIndexDef& CoveringPrimaryIndex(const TZYRTableData& Parent, int32_t KeyColumns, int32_t NotFound,
                                         int32_t TooFew, const std::string& KeyName, const std::string& ChildTable) {
  const TZYRIndexDef* primary = PrimaryIndexOf(Parent);
  if (primary == nullptr)
    throw EZYRException::CreateFmt(NotFound,
                                   "Error checking constraint foreign key '%s' in table '%s' - primary key not found "
                                   "in referenced table '%s'",
                                   KeyName, ChildTable, Parent.GetTableName());
  if (primary->GetColumnCount() < KeyColumns)
    throw EZYRException::CreateFmt(TooFew,
                                   "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has "
                                   "invalid number of columns in referenced table '%s'",
                                   KeyName, ChildTable, primary->GetName(), Parent.GetTableName());
  return *primary;
}

// Writes Value into field No of Record as the field's own type (NULL for a null value).
void WriteFieldValue(const TZYRFieldDefs& Fields, int32_t No, const TZYRVariant& Value, uint8_t* Record) {
  if (Value.IsNull()) {
    SetBitValue(true, No, Record);
    return;
  }
  SetRecordFieldValue(No, Fields, Value, Record);
}

void ReadFieldValue(const TZYRFieldDefs& Fields, int32_t No, const uint8_t* Record, TZYRVariant& Value) {
  const TZYRFieldDef& f = *Fields.GetItem(No);
  if (IsBitSet(No, Record)) {
    Value.Clear(f.GetBaseType());
    return;
  }
  Value.SetBuffer(Record + f.GetMemoryOffset(), f.GetMemoryDataSize(), true, f.GetBaseType());
}

// The key's columns as field numbers of the referencing table (by object id)
// and of the parent's primary index (by name).
struct TKeyColumns {
  std::vector<int32_t> Child;
  std::vector<int32_t> Parent;
};

TKeyColumns KeyColumnsOf(const TZYRConstraintDefForeignKeyAction& Key, const TZYRFieldDefs& ChildFields,
                         const TZYRIndexDef& Primary, const TZYRFieldDefs& ParentFields, const std::string& ChildTable,
                         int32_t ColumnCode) {
  TKeyColumns k;
  const TZYRConstraintColumns& columns = Key.GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const int32_t child = ChildFields.IndexOfObjectID(columns.GetColumn(i).FieldID);
    const int32_t parent =
        i < Primary.GetColumnCount() ? ParentFields.IndexOfName(Primary.GetColumn(i).GetFieldName()) : -1;
    if (child < 0 || parent < 0)
      ThrowInvalidKeyColumn(ColumnCode, Key.GetName(), ChildTable, i, columns.GetColumn(i).FieldID);
    k.Child.push_back(child);
    k.Parent.push_back(parent);
  }
  return k;
}

// A record buffer lent to a cursor for a while (its own comes back after),
// so that an expression built from the cursor reads that record.
class TLentBuffer {
 public:
  TLentBuffer(TZYRMemoryBlock& Slot, TZYRMemoryBlock& Lent) : FSlot(Slot), FLent(Lent) { std::swap(FSlot, FLent); }
  TLentBuffer(const TLentBuffer&) = delete;
  TLentBuffer& operator=(const TLentBuffer&) = delete;
  ~TLentBuffer() { std::swap(FSlot, FLent); }

 private:
  TZYRMemoryBlock& FSlot;
  TZYRMemoryBlock& FLent;
};

TZYRConstraintDef* FindConstraint(TZYRTableData& Table, const std::string& Name) {
  return Table.GetConstraintManager() ? Table.GetConstraintManager()->GetConstraintDefs().FindByName(Name) : nullptr;
}

// The counterpart of Def (a foreign key or its action) in Other, the table
// at Def's other end; ThisTable is Def's own table. The stored form keeps no
// partner name, so a definition read back from a file finds its partner as
// the other kind that names ThisTable and has the same columns.
TZYRConstraintDef* FindPartner(TZYRTableData& Other, const TZYRConstraintDef& Def, const std::string& ThisTable) {
  if (!Def.GetReference(2).Name.empty()) return FindConstraint(Other, Def.GetReference(2).Name);
  if (!Other.GetConstraintManager()) return nullptr;
  const int wanted = Def.GetKind() == ctForeignKey ? ctForeignKeyAction : ctForeignKey;
  const auto& columns = static_cast<const TZYRConstraintDefForeignKeyAction&>(Def).GetColumns();
  TZYRConstraintDefs& defs = Other.GetConstraintManager()->GetConstraintDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    TZYRConstraintDef& candidate = *defs.GetItem(i);
    if (candidate.GetKind() != wanted || !SameObjectName(candidate.GetReference(1).Name, ThisTable)) continue;
    const auto& theirs = static_cast<const TZYRConstraintDefForeignKeyAction&>(candidate).GetColumns();
    bool same = theirs.GetCount() == columns.GetCount();
    for (int32_t c = 0; same && c < columns.GetCount(); ++c)
      same = SameObjectName(theirs.GetColumn(c).FieldName, columns.GetColumn(c).FieldName);
    if (same) return &candidate;
  }
  return nullptr;
}

}  // namespace

// ---- Names ----

std::string TZYRTableData::StripForeignKeyTempName(const std::string& Name) {
  if (Name.size() < TempNamePrefix.size() || !SameObjectName(std::string_view(Name).substr(0, TempNamePrefix.size()),
                                                             TempNamePrefix))
    return Name;
  if (Name.size() < TempNamePrefix.size() + 1)
    throw EZYRException::CreateFmt(11585, "Invalid foreign key tempoaray name = %s", Name);
  return Name.substr(TempNamePrefix.size());
}

void TZYRTableData::StripForeignKeyTempNames(TZYRConstraintDef& Def) {
  Def.SetName(StripForeignKeyTempName(Def.GetName()));
  Def.SetReference(2, StripForeignKeyTempName(Def.GetReference(2).Name), Def.GetReference(2).ObjectID);
}

// ---- Checks ----

bool TZYRTableData::CheckForeignKeyNulls(const uint8_t* ChildRecord, const TZYRConstraintDefForeignKeyAction& Key,
                                         bool& AlwaysViolated) const {
  AlwaysViolated = false;
  const TZYRFieldDefs& fields = GetFieldDefs();
  int32_t nulls = 0;
  const TZYRConstraintColumns& columns = Key.GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const int32_t no = fields.IndexOfObjectID(columns.GetColumn(i).FieldID);
    if (no < 0)
      ThrowInvalidKeyColumn(11422, Key.GetName(), FTableName, i, columns.GetColumn(i).FieldID);
    nulls += IsBitSet(no, ChildRecord) ? 1 : 0;
  }
  const int32_t count = columns.GetCount();
  switch (Key.GetMatch()) {
    case fkmNotSpecified: return nulls > 0;
    case fkmFull:
      if (nulls > 0 && nulls < count) AlwaysViolated = true;
      return nulls == count && count > 0;
    case fkmPartial: return nulls == count && count > 0;
  }
  throw EZYRException::CreateFmt(11421, "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d",
                                 Key.GetName(), FTableName, int(Key.GetMatch()));
}

std::unique_ptr<TZYRExpression> TZYRTableData::CreateParentKeyExpression(
    TZYRTableData& Parent, TZYRCursor* ParentCursor, TZYRCursor* Child, const TZYRConstraintDefForeignKeyAction& Key) {
  const TZYRIndexDef& primary =
      CoveringPrimaryIndex(Parent, Key.GetColumns().GetCount(), 11424, 11425, Key.GetName(), FTableName);
  std::unique_ptr<TZYRExpression> e = FDatabaseData->GetSQLServices().CreateExpression();
  e->InitForCursor(ParentCursor, Child, Key, primary);
  return e;
}

bool TZYRTableData::ParentRecordExists(TZYRTableData& Parent, TZYRCursor& ParentCursor, TZYRCursor& Child,
                                       const TZYRConstraintDefForeignKeyAction& Key) {
  std::lock_guard lock(Parent.GetLock());
  ParentCursor.SetToBegin();
  TZYRRecordID id;
  // A key whose columns all hold values of their parent column's own type
  // is looked up as an equality bound on the primary index, which is the
  // search the key's expression comes down to without building and taking
  // it apart again for every row.
  const TZYRIndexDef& primary =
      CoveringPrimaryIndex(Parent, Key.GetColumns().GetCount(), 11424, 11425, Key.GetName(), FTableName);
  TZYRMemoryBlock bound(Parent.GetRecordBufferSize(), true);
  if (CopyParentKey(Parent, primary, Child, Key, bound.Data())) {
    TZYRScanSearchCondition condition;
    condition.Kind = ckEqual;
    condition.RecordBuffer = bound.Data();
    condition.ColumnCount = Key.GetColumns().GetCount();
    condition.IndexID = primary.GetObjectID();
    if (!Parent.FindRecord(&ParentCursor, nullptr, &condition, true, true, &id, nullptr, false, true))
      return false;
  } else {
    const std::unique_ptr<TZYRExpression> e = CreateParentKeyExpression(Parent, &ParentCursor, &Child, Key);
    // Any parent row with the key will do: the search's own index finds it first.
    if (!Parent.FindRecord(&ParentCursor, e.get(), nullptr, true, true, &id, nullptr, false, true)) return false;
  }
  // The key is the parent's primary key, so this is the only row with it: a
  // row the running change deletes, or moves to another key, holds it no more.
  return tCascade == nullptr || !tCascade->IsLeaving(Parent, id);
}

bool TZYRTableData::CopyParentKey(TZYRTableData& Parent, const TZYRIndexDef& Primary, TZYRCursor& Child,
                                  const TZYRConstraintDefForeignKeyAction& Key, uint8_t* Bound) {
  const uint8_t* record = Child.GetRecordBuffer().Data();
  if (record == nullptr) return false;
  // The columns as the key's expression finds them: the child's by object
  // id among its cursor's fields, the parent's by the primary index's names.
  const TZYRFieldDefs& childFields = Child.GetFieldDefs();
  const TZYRFieldDefs& parentFields = Parent.GetFieldDefs();
  const TZYRConstraintColumns& columns = Key.GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const int32_t c = childFields.IndexOfObjectID(columns.GetColumn(i).FieldID);
    const int32_t p = parentFields.IndexOfName(Primary.GetColumn(i).GetFieldName());
    if (c < 0 || p < 0 || IsBitSet(c, record)) return false;  // the expression's own errors and NULL rules
    const TZYRFieldDef& cf = *childFields.GetItem(c);
    const TZYRFieldDef& pf = *parentFields.GetItem(p);
    if (cf.GetBaseType() != pf.GetBaseType() || cf.GetMemoryDataSize() != pf.GetMemoryDataSize() ||
        IsBLOBType(cf.GetBaseType()))
      return false;  // a value that would need converting
    std::memcpy(Bound + pf.GetMemoryOffset(), record + cf.GetMemoryOffset(), size_t(cf.GetMemoryDataSize()));
    SetBitValue(false, p, Bound);
  }
  return true;
}

bool TZYRTableData::IsForeignKeyViolated(TZYRCursor* Child, const TZYRConstraintDefForeignKeyAction& Key) {
  const uint8_t* record = Child ? Child->GetRecordBuffer().Data() : nullptr;
  if (record == nullptr) throw EZYRException(10006, "Nil pointer occured");
  bool always = false;
  if (CheckForeignKeyNulls(record, Key, always)) return false;
  if (always) return true;
  const std::string& parentName = Key.GetReference(1).Name;
  const bool self = SameObjectName(parentName, FTableName);
  std::unique_ptr<TReferencedCursor> parent;
  try {
    // A self-reference searches through a cursor of its own, free of the child cursor's filters.
    parent = std::make_unique<TReferencedCursor>(*FDatabaseData, Child, false, parentName, 11435, Key.GetName(),
                                                 FTableName, !self);
  } catch (const EZYRException& e) {
    throw EZYRException::CreateFmt(11423,
                                   "Error checking constraint foreign key '%s' in table '%s' - cannot open referenced "
                                   "table due to error: %s",
                                   Key.GetName(), FTableName, std::string(e.what()));
  }
  return !ParentRecordExists(parent->Table(), parent->Cursor(), *Child, Key);
}

std::vector<TZYRRecordID> TZYRTableData::ReferencingRecords(TZYRTableData& ChildTable, TZYRCursor& Child,
                                                            TZYRCursor& Parent, bool IsUpdate,
                                                            const TZYRConstraintDefForeignKeyAction& Action) {
  const std::string& childName = ChildTable.GetTableName();
  const TZYRIndexDef& primary = CoveringPrimaryIndex(*this, Action.GetColumns().GetCount(), 11457, 11458,
                                                     Action.GetReference(2).Name, childName);
  std::unique_ptr<TZYRExpression> e = FDatabaseData->GetSQLServices().CreateExpression();
  {
    // An update's key values are the ones before the edit.
    std::optional<TLentBuffer> old;
    if (IsUpdate) old.emplace(Parent.GetRecordBuffer(), Parent.GetOldRecordBuffer());
    e->InitForCursorMode(&Child, &Parent, Action, primary);
  }
  // A key of no known value (a parent row without one) is referred to by nothing.
  if (e->IsEmpty()) return {};
  // The child's search finds them, through an index on the key's columns
  // when the child has one; the filter and bitmap go again afterwards.
  std::lock_guard lock(ChildTable.GetLock());
  Child.SetSecondFilterExpression(std::move(e));
  Child.SetRecordBitmap(nullptr);
  struct TReset {
    TZYRCursor& Cursor;
    ~TReset() {
      Cursor.SetRecordBitmap(nullptr);
      Cursor.SetSecondFilterExpression(nullptr);
    }
  } reset{Child};
  // One batch around the search: a disk table open shared (the child a
  // parent's action opened, or one reopened after its key was added) has no
  // current row maps until a read loads them, and would look empty.
  ChildTable.BeginBatch(&Child);
  TZYRFirstFailure search;
  search.Step([&] { ChildTable.BuildRecordBitmap(&Child); });
  search.Step([&] { ChildTable.EndBatch(&Child); });
  search.Raise();
  const TZYRRecordBitmap& bitmap = *Child.GetRecordBitmap();
  std::vector<TZYRRecordID> ids;
  ids.reserve(size_t(bitmap.GetCount()));
  for (int64_t n = 1; n <= bitmap.GetCount(); ++n) ids.push_back(bitmap.GetRecordID(n));
  if (Action.GetMatch() != fkmPartial || ids.empty()) return ids;
  // A PARTIAL key's NULL columns match anything; with every column NULL a row refers to nothing.
  const TKeyColumns columns =
      KeyColumnsOf(Action, ChildTable.GetFieldDefs(), primary, GetFieldDefs(), childName, 11458);
  TZYRMemoryBlock row(ChildTable.GetRecordBufferSize(), true);
  std::erase_if(ids, [&](const TZYRRecordID& ID) {
    if (!ReadTableRow(ChildTable, Child.GetSessionID(), ID, row.Data())) return true;
    for (int32_t c : columns.Child)
      if (!IsBitSet(c, row.Data())) return false;
    return true;
  });
  return ids;
}

bool TZYRTableData::HasNoReferencingRecords(TZYRTableData& ChildTable, TZYRCursor* Child, TZYRCursor* Parent,
                                            bool IsUpdate, const TZYRConstraintDefForeignKeyAction& Action) {
  if (Child == nullptr || Parent == nullptr) throw EZYRException(10006, "Nil pointer occured");
  std::lock_guard lock(FLock);
  return ReferencingRecords(ChildTable, *Child, *Parent, IsUpdate, Action).empty();
}

void TZYRTableData::ValidateForeignKeyReference(const TZYRConstraintDefForeignKeyAction& Key, TZYRTableData& Parent) {
  const std::string& parentName = Parent.GetTableName();
  const TZYRIndexDef* primary = PrimaryIndexOf(Parent);
  if (primary == nullptr)
    throw EZYRException::CreateFmt(11442,
                                   "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no "
                                   "primary key",
                                   Key.GetName(), FTableName, parentName);
  if (primary->GetColumnCount() != Key.GetColumns().GetCount())
    throw EZYRException::CreateFmt(11443,
                                   "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has "
                                   "primary key that does not correspond foreign key by number of fields",
                                   Key.GetName(), FTableName, parentName);
  for (int32_t i = 0; i < Key.GetColumns().GetCount(); ++i) {
    const std::string& name = Key.GetColumns().GetColumn(i).FieldName;
    const TZYRFieldDef* child = GetFieldDefs().FindByName(name);
    if (child == nullptr)
      throw EZYRException::CreateFmt(11444,
                                     "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist",
                                     Key.GetName(), FTableName, name);
    const std::string& keyName = primary->GetColumn(i).GetFieldName();
    const TZYRFieldDef* parent = Parent.GetFieldDefs().FindByName(keyName);
    if (parent == nullptr)
      throw EZYRException::CreateFmt(11445,
                                     "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does "
                                     "not exist in referenced table '%s'",
                                     Key.GetName(), FTableName, keyName, parentName);
    if (CommonBaseType(child->GetBaseType(), parent->GetBaseType()) == 0 ||
        !IsSimpleAdvancedType(child->GetAdvancedType()) || !IsSimpleAdvancedType(parent->GetAdvancedType()))
      throw EZYRException::CreateFmt(11446,
                                     "Invalid foreign key '%s' definition in table '%s' - types of foreign key field "
                                     "'%s' and primary key field '%s' of the referenced table '%s' mismatches",
                                     Key.GetName(), FTableName, name, keyName, parentName);
  }
}

// ---- The two sides ----

TZYRConstraintDefForeignKeyAction* TZYRTableData::CreateForeignKeyAction(
    TZYRTableData& Parent, const TZYRConstraintDefForeignKeyAction& ForeignKey) {
  if (!Parent.GetConstraintManager()) Parent.SetConstraintDefs(TZYRConstraintDefs());
  return Parent.GetConstraintManager()->CreateForeignKeyAction(ForeignKey, FTableName, GetTableID());
}

void TZYRTableData::AddForeignKey(TZYRCursor* Cursor, const TZYRConstraintDefForeignKey& ForeignKey) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (!FConstraintManager) SetConstraintDefs(TZYRConstraintDefs());
  const std::string parentName = ForeignKey.GetReference(1).Name;
  const bool self = SameObjectName(parentName, FTableName);
  std::unique_ptr<TReferencedCursor> other;
  if (!self)
    other = std::make_unique<TReferencedCursor>(*FDatabaseData, Cursor, true, parentName, 11435, ForeignKey.GetName(),
                                                FTableName);
  TZYRTableData& parent = self ? *this : other->Table();
  std::lock_guard parentLock(parent.GetLock());
  TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
  if (defs.FindByName(ForeignKey.GetName()) != nullptr)
    throw EZYRException::CreateFmt(11588,
                                   "Cannot create foreign key '%s' in table '%s' - constraint with such name already "
                                   "exists",
                                   ForeignKey.GetName(), FTableName);
  TZYRConstraintDefForeignKey key;
  key.Assign(ForeignKey);
  for (int32_t i = 0; i < key.GetColumns().GetCount(); ++i) {
    const std::string& name = key.GetColumns().GetColumn(i).FieldName;
    const TZYRFieldDef* f = GetFieldDefs().FindByName(name);
    if (f == nullptr)
      throw EZYRException::CreateFmt(11587, "Cannot create foreign key '%s' - column '%s' does not exist in table '%s'",
                                     key.GetName(), name, FTableName);
    key.GetColumns().SetFieldID(i, f->GetObjectID());
  }
  ValidateForeignKeyReference(key, parent);
  // Every row there is must satisfy the new key, each one searched for in
  // the parent through cursors of their own (free of the caller's filters).
  if (FRecordManager && GetTableRecordCount() > 0) {
    // The calling cursor reads the rows, through a buffer lent for the walk:
    // a cursor of our own would reopen this table, refused when it is open
    // exclusively (10810).
    std::optional<TReferencedCursor> rows;
    TZYRCursor* reader = Cursor;
    if (reader == nullptr || !SameObjectName(reader->GetTableName(), FTableName)) {
      rows.emplace(*FDatabaseData, Cursor, false, FTableName, 11435, key.GetName(), FTableName, false);
      reader = &rows->Cursor();
    }
    TZYRCursor& child = *reader;
    TZYRMemoryBlock scratch(GetRecordBufferSize(), true);
    TLentBuffer lent(child.GetRecordBuffer(), scratch);
    TReferencedCursor parents(*FDatabaseData, Cursor, false, parent.GetTableName(), 11435, key.GetName(), FTableName,
                              false);
    ForEachTableRow(*this, child.GetSessionID(), child.GetRecordBuffer().Data(), [&](const TZYRRecordID&) {
      bool always = false;
      if (CheckForeignKeyNulls(child.GetRecordBuffer().Data(), key, always)) return true;
      if (always || !ParentRecordExists(parents.Table(), parents.Cursor(), child, key))
        throw EZYRException::CreateFmt(11586, "Constraint foreign key '%s' violated in table '%s'", key.GetName(),
                                       FTableName);
      return true;
    });
  }
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  if (FDatabaseData && key.GetObjectID() <= 0) key.SetObjectID(FDatabaseData->NewObjectID());
  TZYRConstraintDefForeignKeyAction* action = CreateForeignKeyAction(parent, key);
  if (action == nullptr) throw EZYRException(10015, "Nil pointer occured");
  key.SetReference(2, action->GetName(), action->GetObjectID());
  key.SetReference(1, parent.GetTableName(), key.GetReference(1).ObjectID);
  if (!self) parent.SaveMetadata(session);
  defs.AddForeignKey()->Assign(key);
}

void TZYRTableData::DeleteConstraint(TZYRCursor* Cursor, const std::string& Name, bool Force, bool KeepPartner) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  TZYRConstraintDef* def = FindConstraint(*this, Name);
  if (def == nullptr)
    throw EZYRException::CreateFmt(11482, "Error - constraint '%s' does not exist in table '%s'", Name, FTableName);
  const int kind = def->GetKind();
  const std::string name = def->GetName();
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  if ((kind == ctForeignKey || kind == ctForeignKeyAction) && !KeepPartner) {
    const std::string otherName = def->GetReference(1).Name;
    if (SameObjectName(otherName, FTableName)) {
      if (const TZYRConstraintDef* partner = FindPartner(*this, *def, FTableName))
        DeleteConstraint(Cursor, partner->GetName(), false, true);
    } else {
      TReferencedCursor other(*FDatabaseData, Cursor, true, otherName, 11435, name, FTableName);
      if (const TZYRConstraintDef* partner = FindPartner(other.Table(), *def, FTableName)) {
        other.Table().DeleteConstraint(&other.Cursor(), partner->GetName(), false, true);
        other.Table().SaveMetadata(session);
      }
    }
  }
  TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
  if (kind != ctPrimaryKey) {
    const int32_t at = defs.IndexOfName(name);
    if (at >= 0) defs.Delete(at);
    return;
  }
  if (defs.GetIsReferenced()) {
    if (!Force)
      throw EZYRException::CreateFmt(11483,
                                     "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) "
                                     "referencing this table exists",
                                     name, FTableName);
    std::vector<std::string> actions;
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (defs.GetItem(i)->GetKind() == ctForeignKeyAction) actions.push_back(defs.GetItem(i)->GetName());
    for (const std::string& action : actions)
      if (FindConstraint(*this, action)) DeleteConstraint(Cursor, action, true, false);
  }
  const TZYRConstraintDef* primary = FindConstraint(*this, name);
  if (primary != nullptr) DeleteIndex(primary->GetReference(2).ObjectID, Cursor);
}

void TZYRTableData::RenameTableInForeignKeys(TZYRCursor* /*Cursor*/, const std::string& OldName,
                                             const std::string& NewName) {
  std::lock_guard lock(FLock);
  if (!FConstraintManager) return;
  TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    TZYRConstraintDef& def = *defs.GetItem(i);
    if (def.GetKind() != ctForeignKey && def.GetKind() != ctForeignKeyAction) continue;
    if (SameObjectName(def.GetReference(1).Name, OldName)) def.SetReference(1, NewName, def.GetReference(1).ObjectID);
    StripForeignKeyTempNames(def);
  }
}

void TZYRTableData::LinkForeignKeys(TZYRCursor* Cursor) {
  std::lock_guard lock(FLock);
  if (!FConstraintManager || !FConstraintManager->GetConstraintDefs().GetHasForeignKeys()) return;
  TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
  // One internal cursor per other table, kept until every key is linked.
  std::vector<std::pair<std::string, std::unique_ptr<TReferencedCursor>>> others;
  auto parentOf = [&](const TZYRConstraintDef& Key) -> TZYRTableData& {
    const std::string& name = Key.GetReference(1).Name;
    if (SameObjectName(name, FTableName)) return *this;
    for (auto& [table, cursor] : others)
      if (SameObjectName(table, name)) return cursor->Table();
    others.emplace_back(name, std::make_unique<TReferencedCursor>(*FDatabaseData, Cursor, true, name, 11435,
                                                                   Key.GetName(), FTableName));
    return others.back().second->Table();
  };
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    if (defs.GetItem(i)->GetKind() != ctForeignKey) continue;
    auto& key = static_cast<TZYRConstraintDefForeignKeyAction&>(*defs.GetItem(i));
    TZYRTableData& parent = parentOf(key);
    ValidateForeignKeyReference(key, parent);
    TZYRConstraintDefForeignKeyAction* action = CreateForeignKeyAction(parent, key);
    if (action == nullptr) throw EZYRException(10015, "Nil pointer occured");
    key.SetReference(2, action->GetName(), action->GetObjectID());
  }
  const int32_t session = Cursor ? Cursor->GetSessionID() : SystemSessionID;
  for (auto& [table, cursor] : others) SaveLinkedParentMetadata(cursor->Table(), session);
}

void TZYRTableData::RenameReferencedTable(TZYRCursor* Cursor, const std::string& OldName, const std::string& NewName) {
  std::lock_guard lock(FLock);
  if (!FConstraintManager) return;
  const TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
  if (!defs.GetHasForeignKeys() && !defs.GetIsReferenced()) return;
  std::vector<std::string> others;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRConstraintDef& def = *defs.GetItem(i);
    if (def.GetKind() != ctForeignKey && def.GetKind() != ctForeignKeyAction) continue;
    const std::string& name = def.GetReference(1).Name;
    if (SameObjectName(name, OldName) || SameObjectName(name, NewName)) continue;
    bool seen = false;
    for (const std::string& o : others) seen = seen || SameObjectName(o, name);
    if (!seen) others.push_back(name);
  }
  // The definitions change in memory; each other table saves its own the
  // way a new table's parents do (a disk table in the same file within the
  // caller's commit), and this table's go with the caller's.
  for (const std::string& name : others) {
    TReferencedCursor other(*FDatabaseData, Cursor, true, name, 11435, name, FTableName);
    other.Table().TZYRTableData::RenameTableInForeignKeys(&other.Cursor(), OldName, NewName);
    SaveLinkedParentMetadata(other.Table(), Cursor ? Cursor->GetSessionID() : SystemSessionID);
  }
  TZYRTableData::RenameTableInForeignKeys(Cursor, OldName, NewName);
}

void TZYRTableData::DeletePartnerConstraints(TZYRBaseSession* Session) {
  std::lock_guard lock(FLock);
  if (!FConstraintManager) return;
  const TZYRConstraintDefs& defs = FConstraintManager->GetConstraintDefs();
  if (!defs.GetHasForeignKeys() && !defs.GetIsReferenced()) return;
  // Copied first: a partner's removal may reach this table again.
  std::vector<std::pair<std::string, std::string>> keys;  // (other table, our key's name)
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRConstraintDef& def = *defs.GetItem(i);
    if (def.GetKind() != ctForeignKey && def.GetKind() != ctForeignKeyAction) continue;
    if (SameObjectName(def.GetReference(1).Name, FTableName)) continue;
    keys.emplace_back(def.GetReference(1).Name, def.GetName());
  }
  const int32_t session = Session ? Session->GetSessionID() : SystemSessionID;
  for (const auto& [table, name] : keys) {
    // A table that is gone keeps no partner to remove.
    if (!(Session ? Session->TableExists(table) : FDatabaseData->TableExists(table))) continue;
    const TZYRConstraintDef* ours = FindConstraint(*this, name);
    if (ours == nullptr) continue;
    TReferencedCursor other(*FDatabaseData, Session, FIsMemoryTable, true, table, 11487, name, FTableName);
    const TZYRConstraintDef* partner = FindPartner(other.Table(), *ours, FTableName);
    if (partner == nullptr) continue;
    const std::string partnerName = partner->GetName();
    other.Table().DeleteConstraint(&other.Cursor(), partnerName, false, true);
    other.Table().SaveMetadata(session);
  }
}

// ---- The referenced side's actions ----

void TZYRTableData::ApplyForeignKeyActions(TZYRCursor* Parent, bool IsUpdate) {
  std::lock_guard lock(FLock);
  if (!FConstraintManager || !FConstraintManager->GetConstraintDefs().GetIsReferenced()) return;
  uint8_t* current = Parent->GetRecordBuffer().Data();
  const uint8_t* before = IsUpdate ? Parent->GetOldRecordBuffer().Data() : current;
  if (current == nullptr || before == nullptr) throw EZYRException(10006, "Nil pointer occured");
  TCascadeLevel level(FTableName);
  TCascade& cascade = level.Get();
  const TCascade::TRow row{this, Parent->GetRecordID().PageNo, Parent->GetRecordID().ItemNo};
  if (!IsUpdate) cascade.Deleting.insert(row);
  // An updated row keeps its old key while its actions run: marked for them only.
  struct TRekeyMark {
    TCascade& Cascade;
    const TCascade::TRow& Row;
    bool Marked = false;
    void Mark() {
      if (!Marked) Cascade.Rekeying.insert(Row);
      Marked = true;
    }
    ~TRekeyMark() {
      if (Marked) Cascade.Rekeying.erase(Cascade.Rekeying.find(Row));
    }
  } rekey{cascade, row};
  const int32_t session = Parent->GetSessionID();
  // The definitions are copied: a child's actions may reach this table again.
  TZYRConstraintDefs actions;
  actions.Assign(FConstraintManager->GetConstraintDefs());
  for (int32_t a = 0; a < actions.GetCount(); ++a) {
    if (actions.GetItem(a)->GetKind() != ctForeignKeyAction) continue;
    const auto& def = static_cast<const TZYRConstraintDefForeignKeyAction&>(*actions.GetItem(a));
    const uint8_t action = IsUpdate ? def.GetOnUpdate() : def.GetOnDelete();
    if (action == fkaNoAction) continue;
    const std::string& keyName = def.GetReference(2).Name;
    const std::string& childName = def.GetReference(1).Name;
    const TZYRIndexDef* primary =
        &CoveringPrimaryIndex(*this, def.GetColumns().GetCount(), 11457, 11458, keyName, childName);
    // An update that leaves the key as it was concerns no child row.
    if (IsUpdate && FIndexManager->CompareRecordKeys(primary->GetObjectID(), before, 0, current) == 0) continue;
    if (IsUpdate) rekey.Mark();
    TReferencedCursor child(*FDatabaseData, Parent, false, childName, 11435, keyName, FTableName);
    TZYRTableData& childTable = child.Table();
    std::lock_guard childLock(childTable.GetLock());
    const TKeyColumns columns =
        KeyColumnsOf(def, childTable.GetFieldDefs(), *primary, GetFieldDefs(), childName, 11458);
    TZYRCursor& cursor = child.Cursor();
    std::vector<TZYRRecordID> rows = ReferencingRecords(childTable, cursor, *Parent, IsUpdate, def);
    // Rows this cascade is deleting refer to nothing any more.
    std::erase_if(rows, [&](const TZYRRecordID& ID) { return cascade.IsDeleting(childTable, ID); });
    if (rows.empty()) continue;
    switch (action) {
      case fkaNotSpecified:
        if (IsUpdate)
          throw EZYRException::CreateFmt(11454,
                                         "Cannot update record(s) in table '%s' - constraint foreign key '%s' in table "
                                         "'%s' violated",
                                         FTableName, keyName, childName);
        throw EZYRException::CreateFmt(11455,
                                       "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table "
                                       "'%s' violated",
                                       FTableName, keyName, childName);
      case fkaCascade:
        if (!IsUpdate) {
          for (const TZYRRecordID& id : rows) {
            // An earlier row's cascade may have deleted this one already.
            if (cascade.IsDeleting(childTable, id) ||
                !ReadTableRow(childTable, session, id, cursor.GetRecordBuffer().Data()))
              continue;
            cursor.SetRecordID(id);
            childTable.DeleteRecord(&cursor);
          }
          break;
        }
        [[fallthrough]];
      case fkaSetNull:
      case fkaSetDefault: {
        // The values every referencing row takes.
        std::vector<std::unique_ptr<TZYRVariant>> values;
        for (size_t i = 0; i < columns.Child.size(); ++i) {
          auto v = std::make_unique<TZYRVariant>();
          const TZYRFieldDef& f = *childTable.GetFieldDefs().GetItem(columns.Child[i]);
          if (action == fkaCascade)
            ReadFieldValue(GetFieldDefs(), columns.Parent[i], current, *v);
          else if (action == fkaSetDefault && !f.GetDefaultValue().IsNull())
            v->Assign(f.GetDefaultValue(), true);
          else
            v->Clear(f.GetBaseType());
          values.push_back(std::move(v));
        }
        TZYRMemoryBlock saved = std::move(cursor.GetOldRecordBuffer());
        cursor.GetOldRecordBuffer() = cursor.AllocRecordBuffer();
        struct TRestore {
          TZYRCursor& Cursor;
          TZYRMemoryBlock& Saved;
          ~TRestore() { Cursor.GetOldRecordBuffer() = std::move(Saved); }
        } restore{cursor, saved};
        uint8_t* record = cursor.GetRecordBuffer().Data();
        const size_t size = size_t(childTable.GetRecordBufferSize());
        for (const TZYRRecordID& id : rows) {
          if (&childTable == this && id == Parent->GetRecordID()) {
            // The row refers to itself: the parent's own update, which
            // writes after its actions, carries the new values.
            for (size_t i = 0; i < columns.Child.size(); ++i)
              WriteFieldValue(GetFieldDefs(), columns.Child[i], *values[i], current);
            ValidateRecord(Parent, session, action == fkaCascade, id, false, before, current);
            continue;
          }
          if (cascade.IsDeleting(childTable, id) || !ReadTableRow(childTable, session, id, record)) continue;
          cursor.SetRecordID(id);
          std::memcpy(cursor.GetOldRecordBuffer().Data(), record, size);
          for (size_t i = 0; i < columns.Child.size(); ++i)
            WriteFieldValue(childTable.GetFieldDefs(), columns.Child[i], *values[i], record);
          childTable.ValidateRecord(&cursor, session, action == fkaCascade, id, false,
                                    cursor.GetOldRecordBuffer().Data(), record);
          childTable.UpdateRecord(&cursor);
        }
        break;
      }
      default:
        throw EZYRException::CreateFmt(11456,
                                       "Error - invalid foreign key action (%d) in table '%s' referencing foreign key "
                                       "'%s' in table '%s'",
                                       int(action), FTableName, keyName, childName);
    }
  }
}

}  // namespace kv::engine
