// Engine-wide constant values; each belongs to the code that uses it, and
// they are kept together so that the engine's fixed numbers are read in
// one place. The empty day number lives with the date routines
// (ZYRDataTypesDateTime.h); the page type names and the database signature
// with the database file format.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv::engine {

// Control characters of the SQL lexer and the SQL script generator.
inline constexpr std::string_view ZYRLF = "\n";
inline constexpr std::string_view ZYRCR = "\r";
inline constexpr std::string_view ZYRCRLF = "\r\n";
inline constexpr std::string_view ZYRTab = "\t";

// Clean pages kept by the cache of every page store (TZYRPageManager).
inline constexpr int32_t ZYRPageCacheSize = 30;
// Page size of the memory and temporary page stores.
inline constexpr int32_t ZYRMemoryPageSize = 4096;
// Defaults of the SQL layer: sessions of a session list, and the record
// slots by which a new memory table grows.
inline constexpr int32_t ZYRDefaultMaxSessionCount = 367;
inline constexpr int32_t ZYRDefaultMemoryTableAllocBy = 1000;

}  // namespace kv::engine
