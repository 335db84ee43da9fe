// Conversions between the framework's index definitions (TIndexDefs) and the
// storage engine's (TZYRIndexDefs), and the PRIMARY KEY or UNIQUE constraint
// that an engine index brings with it. Every list a routine fills is emptied
// first; a failure leaves it partly filled for the caller to free or refill.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/definitions/FieldDefs.h"
#include "engine/sql/definitions/IndexDefs.h"
#include "engine/sql/definitions/ZYRAdvFieldDefs.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"

namespace kv::engine::sql {

// The names of a field list, separated by ';' or ',', blanks around each
// removed (ExtractFieldName). A nil List does nothing.
void SplitFieldNames(std::vector<std::string>* List, std::string_view FieldNames);

// Fills Index from the framework's description: 20048 "Invalid index name
// '%s'" for an empty name, 20049 "Cannot find index field '%s'" for no
// fields, 20050 (same text) for a field that is neither in FieldDefs nor in
// AdvFieldDefs (either may be nil). A column orders descending when it is in
// DescFields or Options has ixDescending; case-insensitive likewise.
void IndexDefFromSpec(TZYRIndexDef& Index, std::string_view Name, std::string_view FieldNames,
                      TIndexOptions Options, std::string_view DescFields, std::string_view CaseInsFields,
                      const TFieldDefs* FieldDefs, const TZYRAdvFieldDefs* AdvFieldDefs);
void IndexDefToEngine(const TIndexDef& IndexDef, TZYRIndexDef& Index, const TFieldDefs* FieldDefs,
                      const TZYRAdvFieldDefs* AdvFieldDefs);
void IndexDefsToEngine(const TIndexDefs& IndexDefs, TZYRIndexDefs& EngineIndexDefs, const TFieldDefs* FieldDefs,
                       const TZYRAdvFieldDefs* AdvFieldDefs);
// Name, fields, descending and case-insensitive fields (joined with ';'),
// and the options ixUnique and ixPrimary from the engine's flags.
void IndexDefsFromEngine(const TZYRIndexDefs& EngineIndexDefs, TIndexDefs& IndexDefs);

// Adds the PRIMARY KEY constraint of a primary index, or else the UNIQUE
// constraint of a unique index, named after the index, with its object id
// and columns, and answers it; for any other index adds nothing and answers
// nil. Storage calls it (through its SQL services) whenever it adds an index.
TZYRConstraintDef* CreateForeignKeyConstraint(const TZYRIndexDef& Index, TZYRConstraintDefs& ConstraintDefs);

}  // namespace kv::engine::sql
