// The table component through which a definition statement reaches its table.
#pragma once

#include <memory>
#include <string>

namespace kv::engine::sql {

class TZYRSQLOwnerQuery;
class TZYRTable;

namespace ddl {

// A closed component for table Name of the owner query's database and
// session, in the in-memory database when InMemory.
std::unique_ptr<TZYRTable> NewTableComponent(TZYRSQLOwnerQuery& Owner, const std::string& Name, bool InMemory);

}  // namespace ddl
}  // namespace kv::engine::sql
