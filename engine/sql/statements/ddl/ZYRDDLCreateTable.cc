#include "engine/sql/statements/ddl/ZYRDDLCreateTable.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

void TZYRDDLCreateTable::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  if (!ReadNextToken()) throw EZYRException(30249, "Blank SQL command");
  ParseTableName();
  ParseColumnDefs(TColumnClauses::All);
  ReadNextToken();
  TZYRDDLTableManipulation::Parse();
}

void TZYRDDLCreateTable::Execute(TZYRSQLOwnerQuery&, bool, bool, bool&) {
  throw EZYRException(30157, "not yet");
}

}  // namespace kv::engine::sql
