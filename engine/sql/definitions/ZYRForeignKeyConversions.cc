/*
 * Translates foreign keys between the access layer's definitions, which hold their columns as one
 * ';' list, and the engine's constraints, which hold a column list and numbered references. It
 * also renames a referenced table throughout a list of definitions.
 */
#include "engine/sql/definitions/ZYRForeignKeyConversions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/definitions/ZYRIndexDefConversions.h"

namespace kv::engine::sql {

// The column check comes before the first change, so a key without columns leaves Constraint as it
// was. An empty list passes all_of too and raises the same error.
void ForeignKeyDefToConstraint(const TZYRForeignKeyDef& Key, TZYRConstraintDefForeignKey& Constraint) {
  std::vector<std::string> columns;
  SplitFieldNames(&columns, Key.FieldNames);
  // Blanks and separators alone name no column either.
  if (std::all_of(columns.begin(), columns.end(), [](const std::string& c) { return c.empty(); }))
    throw EZYRException::CreateFmt(
        11418, "Error - no columns specified in foreign key definition, key name = %s, reference table name = %s",
        Key.Name, Key.ReferencedTable);
  Constraint.SetName(Key.Name);
  // Storage reads the referenced table from reference 1 (the second).
  Constraint.SetReference(1, Key.ReferencedTable, Constraint.GetReference(1).ObjectID);
  // The definition knows names only, so the constraint and its columns get no object ids.
  Constraint.SetObjectID(NoObjectID);
  Constraint.SetMatch(static_cast<TZYRForeignKeyMatch>(Key.MatchType));
  Constraint.SetOnDelete(static_cast<TZYRForeignKeyAction>(Key.DeleteAction));
  Constraint.SetOnUpdate(static_cast<TZYRForeignKeyAction>(Key.UpdateAction));
  // Emptied first, so filling a constraint a second time doesn't add its columns twice.
  Constraint.GetColumns().Clear();
  for (const std::string& c : columns) Constraint.GetColumns().Add(c, NoObjectID);
}

// Adds to ConstraintDefs without clearing it, so constraints already there stay. Each constraint
// is added before it is filled; if a key raises, its unfilled constraint remains in the list.
void ForeignKeyDefsToConstraints(const TZYRForeignKeyDefs& Keys, TZYRConstraintDefs& ConstraintDefs) {
  for (int32_t i = 0; i < Keys.GetCount(); ++i) ForeignKeyDefToConstraint(*Keys.GetItem(i), *ConstraintDefs.AddForeignKey());
}

void ForeignKeyDefsFromConstraints(const TZYRConstraintDefs& ConstraintDefs, TZYRForeignKeyDefs& Keys) {
  Keys.Clear();
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TZYRConstraintDef& c = *ConstraintDefs.GetItem(i);
    if (c.GetKind() != ctForeignKey) continue;
    const auto& fk = static_cast<const TZYRConstraintDefForeignKey&>(c);
    TZYRForeignKeyDef& key = Keys.AddForeignKeyDef();
    key.Name = fk.GetName();
    key.ReferencedTable = fk.GetReference(1).Name;
    key.MatchType = fk.GetMatch();
    key.DeleteAction = fk.GetOnDelete();
    key.UpdateAction = fk.GetOnUpdate();
    for (int32_t j = 0; j < fk.GetColumns().GetCount(); ++j) {
      // Columns A and B become "A;B", the form ForeignKeyDefToConstraint splits again.
      if (j > 0) key.FieldNames += ';';
      key.FieldNames += fk.GetColumns().GetColumn(j).FieldName;
    }
  }
}

// Changes each key that refers to OldName, in whatever letter case, and leaves the keys' own names
// alone.
void RenameForeignKeyReferences(std::string_view OldName, std::string_view NewName, TZYRForeignKeyDefs& Keys) {
  for (int32_t i = 0; i < Keys.GetCount(); ++i)
    if (SameObjectName(Keys.GetItem(i)->ReferencedTable, OldName)) Keys.GetItem(i)->ReferencedTable = NewName;
}

}  // namespace kv::engine::sql
