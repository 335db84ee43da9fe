#include "engine/sql/statements/ddl/ZYRDDLCreateTable.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

void TZYRDDLCreateTable::Parse() {
  if (!ReadNextToken()) throw EZYRException(30249, "Blank SQL command");
  ParseTableName();
  ParseColumnDefs(TColumnClauses::All);
  ReadNextToken();
  TZYRDDLTableManipulation::Parse();
}

}  // namespace kv::engine::sql
