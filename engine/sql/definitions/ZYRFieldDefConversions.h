// Conversions between the three descriptions of a table's columns: the
// framework's field definitions (TFieldDefs), the access layer's columns
// (TZYRAdvFieldDefs) and the storage engine's field and constraint
// definitions. Every list a routine fills is emptied first; a failure leaves
// it partly filled for the caller to free or refill. Names are never cut: a
// name longer than the engine keeps raises 10239 when it is set.
#pragma once

#include <string_view>

#include "engine/sql/definitions/FieldDefs.h"
#include "engine/sql/definitions/ZYRAdvFieldDefs.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"

namespace kv::engine::sql {

// Name, engine type of the field type (30289 for a type of no engine type) and size.
void FieldDefsToEngine(const TFieldDefs& FieldDefs, TZYRFieldDefs& EngineFieldDefs);
// Name, engine type, size and Required.
void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TZYRAdvFieldDefs& AdvFieldDefs);
// Name, field type of the engine type, size and Required.
void AdvFieldDefsToFieldDefs(const TZYRAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs);

// The engine fields of the columns, with their AUTOINC, default and BLOB
// settings. Unless Temporary, also the constraints: NOT NULL for each
// required column, a value range (CHECK) for each column with a minimum or
// a maximum, and PRIMARY KEY or UNIQUE for each primary or unique index of
// EngineIndexDefs (CreateForeignKeyConstraint).
void AdvFieldDefsToEngine(const TZYRAdvFieldDefs& AdvFieldDefs, TZYRFieldDefs& EngineFieldDefs,
                          const TZYRIndexDefs& EngineIndexDefs, TZYRConstraintDefs& ConstraintDefs, bool Temporary);

// The columns of the visible engine fields; then NOT NULL and value-range
// constraints mark their column. A constraint names its field by object id
// among AllFieldDefs (none: 30032 "Field #%d not found" for NOT NULL, 30031
// for a range); the column is the visible field whose field number
// (TZYRFieldDef::GetSourceFieldNo) is that position, if one is.
void AdvFieldDefsFromEngine(const TZYRFieldDefs& VisibleFieldDefs, const TZYRFieldDefs& AllFieldDefs,
                            const TZYRConstraintDefs& ConstraintDefs, TZYRAdvFieldDefs& AdvFieldDefs);

// The framework's definitions of the visible engine fields; a NOT NULL
// constraint on a visible field (by object id) makes its definition Required.
void FieldDefsFromEngine(const TZYRFieldDefs& VisibleFieldDefs, const TZYRConstraintDefs& ConstraintDefs,
                         TFieldDefs& FieldDefs);

// Whether a definition is named Name, without regard to case.
bool HasFieldDef(const TFieldDefs& FieldDefs, std::string_view Name);

// Keep 1 (zlib), 2 (bzip2) and 3 (PPM); any other code becomes 0 (none).
uint8_t CompressionAlgorithmToEngine(uint8_t Algorithm);
uint8_t CompressionAlgorithmFromEngine(uint8_t Algorithm);

}  // namespace kv::engine::sql
