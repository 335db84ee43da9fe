// TZYRDataSetDefs: the definitions a data set keeps of its table, in the
// three forms the layers use (the framework's field and index definitions,
// the access layer's columns and foreign keys, the storage engine's fields,
// indexes and constraints), plus the restructure copies that a caller edits
// and a rebuild of the table reads. Read from the table at every open (and
// by a closed table when asked); given before a table is created.
#pragma once

#include "engine/sql/definitions/FieldDefs.h"
#include "engine/sql/definitions/IndexDefs.h"
#include "engine/sql/definitions/ZYRAdvFieldDefs.h"
#include "engine/sql/definitions/ZYRForeignKeyDefs.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"

namespace kv::engine::sql {

struct TZYRDataSetDefs {
  TFieldDefs FieldDefs;                            // the framework's fields
  TIndexDefs IndexDefs;                            // the framework's indexes
  TZYRFieldDefs EngineFieldDefs;                   // the open cursor's, or those to create from
  TZYRIndexDefs EngineIndexDefs;
  TZYRAdvFieldDefs AdvFieldDefs;                   // the access layer's columns
  TZYRForeignKeyDefs ForeignKeyDefs;
  TZYRConstraintDefs ConstraintDefs;
  TIndexDefs RestructureIndexDefs;                 // edited by ALTER TABLE, read by a rebuild
  TZYRAdvFieldDefs RestructureAdvFieldDefs;
  TZYRForeignKeyDefs RestructureForeignKeyDefs;
};

}  // namespace kv::engine::sql
