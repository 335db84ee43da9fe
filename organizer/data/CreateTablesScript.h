// The script that creates a new collection's tables and the rows of
// NodeTypes. Its one copy is organizer/data/CreateTables.sql, compiled in
// when the program is built; the engine's own tests run that same file.
#pragma once

#include <string_view>

namespace kv::organizer {

std::string_view CreateTablesScript();

}  // namespace kv::organizer
