/*
 * Prepares a table component for definition statements and hands its ownership to the caller. The
 * in-memory flag comes from the argument, not from the owner query's own setting.
 */
#include "engine/sql/statements/ddl/DDLTableComponent.h"

#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql::ddl {

std::unique_ptr<TZYRTable> NewTableComponent(TZYRSQLOwnerQuery& Owner, const std::string& Name, bool InMemory) {
  auto table = std::make_unique<TZYRTable>(Owner.GetEngine());
  table->SetDatabaseName(Owner.GetDatabaseName());
  table->SetSessionName(Owner.GetSessionName());
  table->SetTableName(Name);
  table->SetInMemory(InMemory);
  return table;
}

}  // namespace kv::engine::sql::ddl
