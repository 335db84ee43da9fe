/*
 * Parses DROP TABLE and deletes the table if it exists. Parse records the cascade choice and
 * leaves the trailing check to the base class; Execute never opens the table.
 */
#include "engine/sql/statements/ddl/ZYRDDLDropTable.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

void TZYRDDLDropTable::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  if (!ReadNextToken()) throw EZYRException(30251, "Blank SQL command");
  ParseTableName();
  if (IsKeyword(FToken, kwCASCADE)) {
    FCascade = true;
    ReadNextToken();
  } else if (IsKeyword(FToken, kwRESTRICT)) {
    ReadNextToken();
  }
  TZYRDDLTableManipulation::Parse();
}

void TZYRDDLDropTable::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) {
  try {
    std::unique_ptr<TZYRTable> table = NewTableComponent(Owner);
    table->SetExclusive(true);
    // The existence test is what makes a missing table pass without an error.
    if (table->GetExists()) table->DeleteTable(FCascade);
  } catch (const std::exception& e) {
    throw EZYRException::CreateFmt(30250, "Error dropping table: '%s'", std::string(e.what()));
  }
}

}  // namespace kv::engine::sql
