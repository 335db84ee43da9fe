/*
 * Binds a table's constraint definitions to its fields and indexes, and tests records against
 * them. ResolveConstraint turns the names in a definition into object ids, and the key, NOT NULL
 * and CHECK tests look things up by those ids, so a definition has to be resolved before
 * ValidateRecord or ValidateKeys meets it. Both walk FConstraintDefs in order and share CheckKey;
 * a violation leaves as an exception, so the first one found ends the walk. Reference 2 changes
 * meaning with the kind: the index of a key, the field of a NOT NULL or CHECK, the foreign key of
 * an action.
 */
#include "engine/storage/managers/ZYRBaseConstraintManager.h"

#include <random>
#include <string>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/sqlapi/ZYRSQLServices.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

namespace {

// Gives 0 to Bound - 1, so Bound must be at least 1. The generator is seeded once per thread, so
// concurrent callers share no state. Numbers can repeat, which is why callers test the finished
// name for a clash.
int32_t RandomBelow(int32_t Bound) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, Bound - 1)(generator);
}

// The column list of the kinds that have one; nil for the others.
TZYRConstraintColumns* ColumnsOf(TZYRConstraintDef& Def) {
  if (auto* u = dynamic_cast<TZYRConstraintDefUnique*>(&Def)) return &u->GetColumns();
  // Definitions of kind ctForeignKey are handled through this class too, so this cast serves both
  // foreign key kinds.
  if (auto* f = dynamic_cast<TZYRConstraintDefForeignKeyAction*>(&Def)) return &f->GetColumns();
  return nullptr;
}

// The field a constraint names by object id, with its number; Code when gone.
const TZYRFieldDef& FieldByID(const TZYRFieldDefs& Fields, int32_t ID, int32_t Code, int32_t& FieldNo) {
  // The position found here is also the field's number in a record's null bits, which is why
  // callers get it back along with the definition.
  FieldNo = Fields.IndexOfObjectID(ID);
  if (FieldNo < 0) throw EZYRException::CreateFmt(Code, "Field #%d not found", ID);
  return *Fields.GetItem(FieldNo);
}

}  // namespace

TZYRBaseConstraintManager::TZYRBaseConstraintManager(TZYRTableData* TableData) : FTableData(TableData) {}

TZYRBaseConstraintManager::~TZYRBaseConstraintManager() = default;

void TZYRBaseConstraintManager::ResolveConstraint(TZYRConstraintDef& Def) {
  const bool bound = FTableData != nullptr;
  // A missing table or manager goes in as nil, and a lookup in a nil list fails as not found with
  // the code of the constraint's kind.
  ResolveConstraint(Def, bound && FTableData->GetFieldManager() ? &FTableData->GetFieldDefs() : nullptr,
                    bound && FTableData->GetIndexManager() ? &FTableData->GetIndexDefs() : nullptr);
}

void TZYRBaseConstraintManager::ResolveConstraint(TZYRConstraintDef& Def, const TZYRFieldDefs* FieldDefs,
                                                  const TZYRIndexDefs* IndexDefs) {
  auto FieldID = [FieldDefs](std::string_view Name) {
    const TZYRFieldDef* f = FieldDefs ? FieldDefs->FindByName(Name) : nullptr;
    return f ? f->GetObjectID() : int32_t(-1);
  };
  // Tested before each use of FieldID, so the -1 that FieldID gives for an unknown name is never
  // recorded.
  auto HasField = [FieldDefs](std::string_view Name) { return FieldDefs && FieldDefs->FindByName(Name); };
  const int kind = Def.GetKind();
  switch (kind) {
    case ctPrimaryKey:
    case ctUnique: {
      const bool primary = kind == ctPrimaryKey;
      const TZYRObjectReference& ref = Def.GetReference(2);
      // The index is found by name, so it must be defined before the constraint that relies on it
      // is resolved.
      const TZYRIndexDef* index = IndexDefs ? IndexDefs->FindByName(ref.Name) : nullptr;
      if (index == nullptr)
        throw EZYRException::CreateFmt(primary ? 30325 : 30326, "Index '%s' not found", ref.Name);
      Def.SetReference(2, ref.Name, index->GetObjectID());
      TZYRConstraintColumns& columns = *ColumnsOf(Def);
      for (int32_t i = 0; i < columns.GetCount(); ++i) {
        if (!HasField(columns.GetColumn(i).FieldName))
          throw EZYRException::CreateFmt(primary ? 30331 : 30332, "Field '%s' not found",
                                         columns.GetColumn(i).FieldName);
        columns.SetFieldID(i, FieldID(columns.GetColumn(i).FieldName));
      }
      break;
    }
    case ctForeignKey: {
      // Only the key's own columns are looked up; the referenced table plays no part here.
      TZYRConstraintColumns& columns = *ColumnsOf(Def);
      for (int32_t i = 0; i < columns.GetCount(); ++i) {
        if (!HasField(columns.GetColumn(i).FieldName))
          throw EZYRException::CreateFmt(11419, "Field '%s' not found", columns.GetColumn(i).FieldName);
        columns.SetFieldID(i, FieldID(columns.GetColumn(i).FieldName));
      }
      break;
    }
    case ctNotNull:
    case ctCheck: {
      const std::string name = Def.GetReference(2).Name;
      if (!HasField(name)) throw EZYRException::CreateFmt(30027, "Field '%s' not found", name);
      Def.SetReference(2, name, FieldID(name));
      break;
    }
    // The columns of an action belong to the referencing table, so looking them up in this table's
    // fields would be wrong. CreateForeignKeyAction copies their ids instead.
    case ctForeignKeyAction: break;
    default: throw EZYRException(30037, "Not implemented yet");
  }
}

void TZYRBaseConstraintManager::ResolveAll() {
  // Stops at the first definition that fails; those before it stay resolved.
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) ResolveConstraint(*FConstraintDefs.GetItem(i));
}

void TZYRBaseConstraintManager::NameConstraints() {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    TZYRConstraintDef& def = *FConstraintDefs.GetItem(i);
    if (!def.GetName().empty()) continue;
    std::string base;
    switch (def.GetKind()) {
      case ctForeignKey:
      // The number runs from 0 to 2147483646, so a name may read FOREIGN_KEY_1804289. It goes
      // through the same clash test as the other kinds.
      case ctForeignKeyAction: base = "FOREIGN_KEY_" + std::to_string(RandomBelow(2147483647)); break;
      case ctNotNull:
        base = "$C_NotNull$" + def.GetReference(1).Name + "$" + def.GetReference(2).Name;
        break;
      case ctCheck: base = "$C_Check$" + def.GetReference(1).Name + "$" + def.GetReference(2).Name; break;
      default: throw EZYRException(30038, "Not implemented yet");
    }
    // Room for the number a clash appends.
    base = std::string(CutObjectName(base, MaxObjectNameLength - 5));
    // A clash number is at most 65534, five digits, which is exactly the room cut above. Each try
    // starts again from base, so numbers never pile up on the name.
    std::string name = base;
    while (FConstraintDefs.FindByName(name) != nullptr) name = base + std::to_string(RandomBelow(65535));
    // Set inside the loop so that later definitions see it: of two unnamed NOT NULL constraints on
    // one field, the first keeps the plain name and the second gets a number.
    def.SetName(name);
  }
}

void TZYRBaseConstraintManager::AddIndexConstraint(const TZYRIndexDef& IndexDef) {
  // Both the SQL services and the new object id come from the database, so without one no
  // constraint is made.
  if (FTableData == nullptr || FTableData->GetDatabaseData() == nullptr) return;
  TZYRDatabaseData& database = *FTableData->GetDatabaseData();
  TZYRConstraintDef* added = database.GetSQLServices().CreateIndexConstraint(IndexDef, FConstraintDefs);
  if (added == nullptr) return;
  added->SetObjectID(database.NewObjectID());
  // Looks the index up by name in the table's own definitions, so IndexDef must already be there;
  // otherwise this raises 30325 or 30326.
  ResolveConstraint(*added);
}

// Tests a primary key's columns for null before looking for a duplicate, so a null column reports
// 30330 whatever the index holds. A UNIQUE key goes straight to the duplicate lookup.
void TZYRBaseConstraintManager::CheckKey(const TZYRConstraintDefUnique& Def, int32_t Session,
                                         const TZYRRecordID& RecordID, bool IsInsert, const uint8_t* OldRecord,
                                         const uint8_t* NewRecord) {
  const bool primary = Def.GetKind() == ctPrimaryKey;
  if (primary) {
    const TZYRFieldDefs& fields = FTableData->GetFieldDefs();
    const TZYRConstraintColumns& columns = Def.GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i) {
      int32_t no = 0;
      // Goes by the id recorded when the constraint was resolved, so a renamed field is still
      // found; an id no longer among the fields raises 30329.
      const TZYRFieldDef& f = FieldByID(fields, columns.GetColumn(i).FieldID, 30329, no);
      if (IsBitSet(no, NewRecord))
        throw EZYRException::CreateFmt(30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                       Def.GetName(), f.GetName());
    }
  }
  if (!FTableData->HasDuplicateKey(Session, Def.GetIndexID(), RecordID, IsInsert, OldRecord, NewRecord)) return;
  if (primary)
    throw EZYRException::CreateFmt(30319, "Primary Key constraint '%s' violated. Duplicate found.", Def.GetName());
  throw EZYRException::CreateFmt(30320, "Constraint unique '%s' violated. Duplicate found.", Def.GetName());
}

// Passes over the NOT NULL, CHECK and foreign key kinds, yet a null in a primary key column is
// still refused, because CheckKey makes that test.
void TZYRBaseConstraintManager::ValidateKeys(int32_t Session, const TZYRRecordID& RecordID, bool IsInsert,
                                             const uint8_t* OldRecord, const uint8_t* NewRecord) {
  if (FTableData == nullptr) return;
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    const TZYRConstraintDef& def = *FConstraintDefs.GetItem(i);
    if (def.GetKind() == ctPrimaryKey || def.GetKind() == ctUnique)
      CheckKey(static_cast<const TZYRConstraintDefUnique&>(def), Session, RecordID, IsInsert, OldRecord, NewRecord);
  }
}

void TZYRBaseConstraintManager::ValidateRecord(TZYRCursor* Cursor, int32_t Session, bool SkipForeignKeys,
                                               const TZYRRecordID& RecordID, bool IsInsert,
                                               const uint8_t* OldRecord, const uint8_t* NewRecord) {
  // Comes before the nil test, so a manager without a table accepts any call, even one without a
  // record.
  if (FTableData == nullptr) return;
  if (NewRecord == nullptr) throw EZYRException(10006, "Nil pointer occured");
  const TZYRFieldDefs& fields = FTableData->GetFieldDefs();
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    const TZYRConstraintDef& def = *FConstraintDefs.GetItem(i);
    switch (def.GetKind()) {
      case ctPrimaryKey:
      case ctUnique:
        CheckKey(static_cast<const TZYRConstraintDefUnique&>(def), Session, RecordID, IsInsert, OldRecord,
                 NewRecord);
        break;
      case ctForeignKey:
        // Leaves the switch, not the loop: the constraints after this one are still checked.
        if (SkipForeignKeys) break;
        // The record is not passed on; the table works from Cursor and the definition.
        if (FTableData->IsForeignKeyViolated(Cursor, static_cast<const TZYRConstraintDefForeignKeyAction&>(def)))
          throw EZYRException::CreateFmt(11420, "Constraint foreign key '%s' violated in table '%s'", def.GetName(),
                                         FTableData->GetTableName());
        break;
      case ctNotNull: {
        int32_t no = 0;
        const TZYRFieldDef& f = FieldByID(fields, def.GetReference(2).ObjectID, 30024, no);
        if (IsBitSet(no, NewRecord))
          throw EZYRException::CreateFmt(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                         def.GetName(), f.GetName());
        break;
      }
      case ctCheck: {
        const auto& check = static_cast<const TZYRConstraintDefCheck&>(def);
        int32_t no = 0;
        const TZYRFieldDef& f = FieldByID(fields, def.GetReference(2).ObjectID, 30028, no);
        // A null value passes a CHECK whatever its bounds; refusing nulls is left to a NOT NULL
        // constraint.
        if (IsBitSet(no, NewRecord)) break;
        const uint8_t* value = NewRecord + f.GetMemoryOffset();
        auto compare = [&](const TZYRVariant& Bound) {
          // The bound is the left operand, so the result reads from its side. With a minimum of 10
          // and a value of 7, 10 against 7 gives cmpGreater and raises 30029; a value of 10
          // compares equal and passes.
          return CompareRawValuesSized(Bound.Buffer(), Bound.DataSize(), value, f.GetMemoryDataSize(),
                                       Bound.DataType(), f.GetBaseType(), false, false, -1, false);
        };
        if (!check.GetMinValue().IsNull() && compare(check.GetMinValue()) == cmpGreater)
          throw EZYRException::CreateFmt(30029, "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'",
                                         def.GetName(), f.GetName(), check.GetMinValue().GetAsString());
        // A null bound leaves that side open. With a maximum of 20 and a value of 25 the result is
        // cmpLess, which raises 30030.
        if (!check.GetMaxValue().IsNull() && compare(check.GetMaxValue()) == cmpLess)
          throw EZYRException::CreateFmt(30030,
                                         "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'",
                                         def.GetName(), f.GetName(), check.GetMaxValue().GetAsString());
        break;
      }
      // Nothing to test on this table's own records: an action describes a key held by another
      // table.
      case ctForeignKeyAction: break;
      default: throw EZYRException(30036, "Not implemented yet");
    }
  }
}

// Builds the action from ForeignKey as it stands, ids included, so ForeignKey should be numbered
// and resolved first; later changes to it do not reach the action through this method.
TZYRConstraintDefForeignKeyAction* TZYRBaseConstraintManager::CreateForeignKeyAction(
    const TZYRConstraintDefForeignKeyAction& ForeignKey, const std::string& ReferencingTableName,
    int32_t ReferencingTableID) {
  // The 11 characters held back fit the underscore and the up to ten digits, as in 2147483646,
  // that a clash adds.
  const std::string base(CutObjectName(ForeignKey.GetName() + "_Action", MaxObjectNameLength - 11));
  std::string name = base;
  while (FConstraintDefs.FindByName(name) != nullptr) name = base + "_" + std::to_string(RandomBelow(2147483647));
  TZYRConstraintDefForeignKeyAction* action = FConstraintDefs.AddForeignKeyAction();
  if (action == nullptr) return nullptr;
  action->SetName(name);
  // Without a database there is no source of ids, and the action is returned without being given
  // one.
  if (FTableData != nullptr && FTableData->GetDatabaseData() != nullptr)
    action->SetObjectID(FTableData->GetDatabaseData()->NewObjectID());
  action->SetReference(1, ReferencingTableName, ReferencingTableID);
  action->SetReference(2, ForeignKey.GetName(), ForeignKey.GetObjectID());
  for (int32_t i = 0; i < ForeignKey.GetColumns().GetCount(); ++i)
    action->GetColumns().Add(ForeignKey.GetColumns().GetColumn(i).FieldName, ForeignKey.GetColumns().GetColumn(i).FieldID);
  action->SetOnDelete(ForeignKey.GetOnDelete());
  action->SetOnUpdate(ForeignKey.GetOnUpdate());
  action->SetMatch(ForeignKey.GetMatch());
  return action;
}

// Matches on the id recorded in reference 2, so an unresolved constraint is not found by its
// index's name. The kind test is needed because other kinds keep field or foreign key ids in that
// same reference. At most one constraint goes, and no match is not an error.
void TZYRBaseConstraintManager::DeleteIndexConstraint(int32_t IndexID) {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    const TZYRConstraintDef& def = *FConstraintDefs.GetItem(i);
    if ((def.GetKind() == ctPrimaryKey || def.GetKind() == ctUnique) && def.GetReference(2).ObjectID == IndexID) {
      FConstraintDefs.Delete(i);
      return;
    }
  }
}

}  // namespace kv::engine
