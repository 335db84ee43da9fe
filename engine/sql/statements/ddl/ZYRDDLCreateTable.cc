/*
 * Builds a new table from a parsed column list and its keys. Parse collects everything into the
 * inherited members; Execute turns them into definitions on a table component and creates the
 * table last, once columns, indexes and foreign keys are all in place.
 */
#include "engine/sql/statements/ddl/ZYRDDLCreateTable.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

void TZYRDDLCreateTable::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  if (!ReadNextToken()) throw EZYRException(30249, "Blank SQL command");
  ParseTableName();
  ParseColumnDefs(TColumnClauses::All);
  ReadNextToken();
  TZYRDDLTableManipulation::Parse();
}

void TZYRDDLCreateTable::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) {
  std::unique_ptr<TZYRTable> table = CreateTableComponent(Owner);
  // Tested outside the try block, so this error keeps its own code 30247 instead of being wrapped
  // as 30248.
  if (table->GetExists())
    throw EZYRException::CreateFmt(30247, "Cannot create table. Table '%s' already exists", FTableName);
  try {
    AddPrimaryKeyIndex(*table);
    AddUniqueIndexes(*table);
    if (FForeignKeyDefs) table->GetForeignKeyDefs().Assign(*FForeignKeyDefs);
    table->CreateTable();
  } catch (const std::exception& e) {
    throw EZYRException::CreateFmt(30248, "Error creating table: '%s'", std::string(e.what()));
  }
}

}  // namespace kv::engine::sql
