/*
 * Maps SQL type names to engine types and back by linear search of one shared table.
 */
#include "engine/sql/expressions/parser/ZYRSQLTypeNames.h"

#include <strings.h>

#include "engine/base/values/ZYRDataTypes.h"

namespace kv::engine::sql {

uint8_t SQLTypeNameToAdvancedType(std::string_view Name) {
  // strcasecmp needs a terminated string, which a string_view does not promise.
  const std::string name(Name);
  for (const TSQLFieldType& row : SQLFieldTypes())
    if (strcasecmp(row.Name, name.c_str()) == 0) return row.AdvancedType;
  return aftUnknown;
}

std::string AdvancedTypeToSQLName(int Type) {
  for (const TSQLFieldType& row : SQLFieldTypes())
    if (row.AdvancedType == Type) return row.Name;
  return {};
}

}  // namespace kv::engine::sql
