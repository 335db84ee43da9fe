// Names of the SQL types as statements write them (CAST, CREATE TABLE).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::engine::sql {

// The engine type of the first row of the SQL type table whose name is Name
// upper-cased; 0 when none.
uint8_t SQLTypeNameToAdvancedType(std::string_view Name);
// The name of the first row with engine type Type; empty when none.
std::string AdvancedTypeToSQLName(int Type);

}  // namespace kv::engine::sql
