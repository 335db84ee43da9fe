// The table component's rebuild: a new table is made with the new (or, to
// repair, the same) definitions, the rows are copied into it, and only then
// does it take the table's place.
//
// Invariants:
// - until the new table is complete the table stays exactly as it was; a
//   failure drops the new table;
// - the swap renames the old table aside, the new one into place and only
//   then drops the old one (ZYRTableSwap.cc), so at every step one of them
//   holds the rows; a process killed between the renames left the swap
//   half done, and the next rebuild of the table or exclusive open of the
//   database finishes it;
// - the foreign keys of other tables that refer to this one follow it to
//   the new table: added to it as "ZYRFKTNP_" and the key's name, they take
//   the key's own name again when the new table takes the table's name.
#include <exception>
#include <memory>

#include "common/Format.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/services/CurrentMessage.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/definitions/ZYRForeignKeyConversions.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/table/ZYRCopyTableRecords.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/sql/table/ZYRTableOperationScope.h"
#include "engine/sql/table/ZYRTableSwap.h"

namespace kv::engine::sql {

namespace {

template <class... A>
std::string Fmt(std::string_view Text, const A&... Args) {
  return FormatChecked(Text, Args...).value_or(std::string(Text));
}

// A table the rebuild made goes again, each step ignoring its own failure.
void DropQuietly(TZYRTable& Table) noexcept {
  try {
    Table.Close();
  } catch (...) {
  }
  try {
    Table.DeleteTable(true);
  } catch (...) {
  }
}

}  // namespace

bool TZYRTable::RestructureTable(bool Repair, std::string& Log, TZYRDatabase* TargetDatabase,
                                 TZYRForeignKeyDefs* CollectedKeys) {
  CheckInactive();
  const char* const op = Repair ? "repair" : "restructure";
  struct TRestore {
    TZYRTable& T;
    bool Exclusive;
    ~TRestore() {
      try {
        T.Close();
      } catch (...) {
      }
      T.FExclusive = Exclusive;
    }
  } restore{*this, FExclusive};
  FExclusive = true;
  const std::string initialLog = Log;
  const std::string name = FTableName;
  // What a killed rebuild of this table left is put right first.
  if (TargetDatabase == nullptr) {
    try {
      RecoverTableSwaps(*this, &name);
    } catch (...) {
    }
  }
  auto fail = [&](const std::string& Text) {
    Log += Text;
    return false;
  };

  TZYRTable newTable(GetEngine());
  newTable.SetSessionName(GetSessionName());
  newTable.SetDatabaseName(TargetDatabase != nullptr ? TargetDatabase->GetDatabaseName() : GetDatabaseName());
  newTable.SetInMemory(GetInMemory());
  if (FTemporary) newTable.SetTemporary(true);
  newTable.SetExclusive(true);
  newTable.OnProgress = OnProgress;
  try {
    if (TargetDatabase != nullptr) {
      newTable.SetTableName(name);
    } else {
      do newTable.SetTableName(MakeUniqueName(kNewTablePrefix + name + "_"));
      while (newTable.GetExists());
    }
  } catch (...) {
    return fail(Fmt("Error - %s table '%s' failed. Cannot create structure for new table due to error: \r\n%s\r\n",
                    op, name, CurrentMessage()));
  }
  const std::string newName = newTable.GetTableName();

  // 3. The new table's structure.
  try {
    newTable.GetFieldDefs().Clear();
    newTable.GetDefs().EngineIndexDefs.Clear();
    TZYRDataSetDefs& defs = GetDefs();
    TZYRForeignKeyDefs keys;
    if (Repair) {
      Open();
      newTable.GetAdvFieldDefs().Assign(defs.AdvFieldDefs);
      newTable.GetIndexDefs().Assign(defs.IndexDefs);
      keys.Assign(defs.ForeignKeyDefs);
      Close();
    } else {
      newTable.GetAdvFieldDefs().Assign(defs.RestructureAdvFieldDefs);
      newTable.GetIndexDefs().Assign(defs.RestructureIndexDefs);
      keys.Assign(defs.RestructureForeignKeyDefs);
    }
    if (TargetDatabase != nullptr) {
      // The keys are added once every table of the new database is there.
      if (CollectedKeys != nullptr) CollectedKeys->Assign(keys);
      newTable.GetForeignKeyDefs().Clear();
    } else {
      RenameForeignKeyReferences(name, newName, keys);
      newTable.GetForeignKeyDefs().Assign(keys);
    }
  } catch (...) {
    return fail(Fmt("Error - %s table '%s' failed. Cannot create structure for new table due to error: \r\n%s\r\n",
                    op, name, CurrentMessage()));
  }

  // 4 - 6. Create and open both.
  try {
    newTable.CreateTable();
  } catch (...) {
    return fail(Fmt("Error - %s table '%s' failed. Cannot create temporary table '%s' due to error: \r\n%s\r\n", op,
                    name, newName, CurrentMessage()));
  }
  try {
    newTable.Open();
  } catch (...) {
    Log += Fmt("Error - %s table '%s' failed. Cannot open temporary table '%s' due to error: \r\n%s\r\n", op, name,
               newName, CurrentMessage());
    DropQuietly(newTable);
    return false;
  }
  try {
    Open();
  } catch (...) {
    Log += Fmt("Error - %s table '%s' failed. Cannot open source table due to error: \r\n%s\r\n", op, name,
               CurrentMessage());
    Close();
    DropQuietly(newTable);
    return false;
  }

  // 7 - 8. The rows; any failure leaves the table as it was.
  try {
    std::string copyLog;
    CopyTableRecords(*this, newTable, true, Repair ? toRepair : toRestructure, copyLog);
    if (!copyLog.empty())
      Log += Fmt("Error - %s table '%s' failed. Cannot copy data due to error: \r\n%s\r\n", op, name, copyLog);
  } catch (...) {
    Log += Fmt("Error - %s table '%s' failed. Cannot copy records to temporary table due to error: \r\n%s\r\n", op,
               name, CurrentMessage());
    Close();
    DropQuietly(newTable);
    return false;
  }
  if (Log != initialLog) {
    Close();
    DropQuietly(newTable);
    return false;
  }

  // 9 - 10. The keys that refer to this table, then both closed.
  std::vector<std::pair<std::string, std::string>> oldKeys;  // (referring table, key) to this table
  if (TargetDatabase == nullptr) {
    try {
      newTable.Close();
      RecreateReferencingForeignKeys(newTable, oldKeys);
    } catch (...) {
      Log += Fmt("Error - %s table '%s' failed. Cannot recreate foreign keys referencing this table due to error: "
                 "\r\n%s\r\n",
                 op, name, CurrentMessage());
      Close();
      DropQuietly(newTable);
      return false;
    }
  }
  try {
    newTable.Close();
  } catch (...) {
    Log += Fmt("Error - %s table '%s' failed. Cannot close temporary table due to error: \r\n%s\r\n", op, name,
               CurrentMessage());
    Close();
    DropQuietly(newTable);
    return false;
  }
  Close();
  if (TargetDatabase != nullptr) return true;

  // 11 - 13. The swap: old aside, new into place, old dropped.
  std::string aside;
  try {
    TZYRTable probe(GetEngine());
    probe.SetSessionName(GetSessionName());
    probe.SetDatabaseName(newTable.GetDatabaseName());
    do probe.SetTableName(MakeUniqueName(kAsideTablePrefix + name + "_"));
    while (probe.GetExists());
    aside = probe.GetTableName();
    RenameTable(aside);
  } catch (...) {
    SetTableName(name);
    Log += Fmt("Error - %s table '%s' failed. Cannot delete table due to error: \r\n%s\r\n", op, name,
               CurrentMessage());
    DropQuietly(newTable);
    return false;
  }
  const bool swapped = FinishTableSwap(*this, name, aside, newName, Log);
  SetTableName(name);
  if (!swapped) {
    // The new table never took the name: the old one takes it again.
    try {
      TZYRTable old(GetEngine());
      old.SetSessionName(GetSessionName());
      old.SetDatabaseName(GetDatabaseName());
      old.SetInMemory(GetInMemory());
      old.SetExclusive(true);
      old.SetTableName(aside);
      old.RenameTable(name);
      DropQuietly(newTable);
    } catch (...) {
      Log += "The table's rows stay in table '" + aside + "'\r\n";
    }
  }
  return Log == initialLog;
}

void TZYRTable::RecreateReferencingForeignKeys(TZYRTable& NewTable,
                                               std::vector<std::pair<std::string, std::string>>& OldKeys) {
  TZYRTable work(GetEngine());
  work.SetSessionName(GetSessionName());
  work.SetDatabaseName(NewTable.GetDatabaseName());
  work.SetInMemory(NewTable.GetInMemory());
  work.SetExclusive(true);
  const TZYRConstraintDefs& constraints = GetDefs().ConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TZYRConstraintDef& c = *constraints.GetItem(i);
    if (c.GetKind() != ctForeignKeyAction) continue;
    const auto& action = static_cast<const TZYRConstraintDefForeignKeyAction&>(c);
    const std::string referring = action.GetReference(1).Name;
    const std::string keyName = action.GetReference(2).Name;
    // A key of this table to itself was carried over with its definitions.
    if (SameObjectName(referring, FTableName)) continue;
    work.SetTableName(referring);
    work.Open();
    // The key by its name; a table read back from its file keeps no name
    // of the other side, so then the key of the same columns that refers to
    // this table is the one.
    std::string columns;
    for (int32_t k = 0; k < action.GetColumns().GetCount(); ++k)
      columns += (k ? ";" : "") + action.GetColumns().GetColumn(k).FieldName;
    const TZYRForeignKeyDef* found = nullptr;
    for (int32_t k = 0; k < work.GetForeignKeyDefs().GetCount() && found == nullptr; ++k) {
      const TZYRForeignKeyDef* key = work.GetForeignKeyDefs().GetItem(k);
      if (keyName.empty() ? SameObjectName(key->ReferencedTable, FTableName) && SameObjectName(key->FieldNames, columns)
                          : SameObjectName(key->Name, keyName))
        found = key;
    }
    if (found == nullptr) {
      work.Close();
      throw EZYRException::CreateFmt(11581, "Cannot find foreign key '%s'", keyName);
    }
    TZYRForeignKeyDef key;
    key.FieldNames = found->FieldNames;
    key.Name = "ZYRFKTNP_" + found->Name;
    const std::string oldKey = found->Name;
    work.Close();
    key.ReferencedTable = NewTable.GetTableName();
    key.MatchType = action.GetMatch();
    key.DeleteAction = action.GetOnDelete();
    key.UpdateAction = action.GetOnUpdate();
    work.AddForeignKey(key);
    OldKeys.emplace_back(referring, oldKey);
  }
}

bool TZYRTable::RepairTableEx(std::string& Log, bool PageByPage, TZYRDatabase* TargetDatabase) {
  if (!PageByPage) return RestructureTable(true, Log, TargetDatabase, nullptr);
  CheckInactive();
  CheckTableName();
  TZYRTableOperationScope scope(*this, 3);
  std::unique_ptr<TZYRLocalCursor> cursor = NewCursor(11166);
  cursor->SetReadOnly(false);
  cursor->SetExclusive(true);
  TZYRLocalSession* target = TargetDatabase != nullptr ? TargetDatabase->GetHandle().get() : nullptr;
  return cursor->RepairTable(Log, target);
}

}  // namespace kv::engine::sql
