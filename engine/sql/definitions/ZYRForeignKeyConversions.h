// Conversions between the access layer's foreign keys (TZYRForeignKeyDefs)
// and the storage engine's FOREIGN KEY constraints.
#pragma once

#include <string_view>

#include "engine/sql/definitions/ZYRForeignKeyDefs.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"

namespace kv::engine::sql {

// Name, referenced table, MATCH, ON DELETE and ON UPDATE of Key, object id
// -1, and the key's columns (SplitFieldNames) each with field id -1. A key
// whose field names name no column (empty, or only blanks and separators)
// raises 11418 before anything is set.
void ForeignKeyDefToConstraint(const TZYRForeignKeyDef& Key, TZYRConstraintDefForeignKey& Constraint);
// Adds one FOREIGN KEY constraint per key (the list is not emptied).
void ForeignKeyDefsToConstraints(const TZYRForeignKeyDefs& Keys, TZYRConstraintDefs& ConstraintDefs);
// Empties Keys, then one key per FOREIGN KEY constraint, its columns joined with ';'.
void ForeignKeyDefsFromConstraints(const TZYRConstraintDefs& ConstraintDefs, TZYRForeignKeyDefs& Keys);
// Every key that refers to OldName (without regard to case) refers to NewName.
void RenameForeignKeyReferences(std::string_view OldName, std::string_view NewName, TZYRForeignKeyDefs& Keys);

}  // namespace kv::engine::sql
