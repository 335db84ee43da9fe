/*
 * Maps keyword numbers to words by plain indexing and words to numbers through a hash table that
 * is built on the first FindKeyword call and only read afterwards. FindKeyword folds the word to
 * upper case in a stack buffer, hashes it, and probes the slots until it meets the word or an
 * empty slot. The array position is the keyword's number, and the enum in the header repeats it,
 * so the array, the enum and SQLKeywordCount must change together.
 */
#include "engine/base/values/ZYRKeywords.h"

#include <cstdint>

namespace kv::engine {

// The comment at the end of each line is the number of its first word.
const std::array<std::string_view, SQLKeywordCount> SQLKeywords = {{
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER",  // 0
    "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",  // 6
    "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT",  // 12
    "BIT_LENGTH", "BOTH", "BY", "CASCADE", "CASCADED", "CASE",  // 18
    "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH",  // 24
    "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN",  // 30
    "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE",  // 36
    "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT",  // 42
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE",  // 48
    "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",  // 54
    "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR",  // 60
    "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP",  // 66
    "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION",  // 72
    "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE",  // 78
    "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND",  // 84
    "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",  // 90
    "GRANT", "GROUP", "HEX", "HAVING", "HOUR", "IDENTITY",  // 96
    "IF", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY", "INNER",  // 102
    "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT",  // 108
    "INTERVAL", "INTO", "IS", "ISOLATION", "JOIN", "KEY",  // 114
    "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",  // 120
    "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIME64",  // 126
    "MIN", "MINUS", "MINUTE", "MODULE", "MONTH", "NAMES",  // 132
    "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOFLUSH",  // 138
    "NOT", "NULL", "NULLIF", "NUMERIC", "OCTET_LENGTH", "OF",  // 144
    "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER",  // 150
    "OUTER", "OUTPUT", "OVERLAPS", "PAD", "PARTIAL", "POSITION",  // 156
    "PRECISION", "PREPARE", "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES",  // 162
    "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE",  // 168
    "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA",  // 174
    "SCROLL", "SECOND", "SECTION", "SELECT", "SESSION", "SESSION_USER",  // 180
    "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL",  // 186
    "SQLCODE", "SQLERROR", "SQLSTATE", "START", "SUBSTRING", "SUM",  // 192
    "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN", "TIME", "TIMESTAMP",  // 198
    "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING", "TRANSACTION",  // 204
    "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE",  // 210
    "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER", "USING",  // 216
    "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN",  // 222
    "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR",  // 228
    "ZONE", "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC",  // 234
    "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM", "RTRIM",  // 240
    "POS", "LENGTH", "SYSDATE", "NOW", "TOBLOB", "TODATE",  // 246
    "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE",  // 252
    "MINVALUE", "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE",  // 258
    "RENAME",  // 264
}};

std::string_view KeywordToString(int Index) {
  // SQLKeywordCount itself, the "no keyword" number, is out of range here and gives an empty view.
  if (Index < 0 || Index >= SQLKeywordCount) return {};
  return SQLKeywords[static_cast<size_t>(Index)];
}

namespace {

// The longest entry ("BLOBCOMPRESSIONALGORITHM").
constexpr size_t MaxKeywordLength = 24;

// The table's constructor and FindKeyword must hash alike, so both use this function. The cast to
// uint8_t gives the same hash whether char is signed or not, and the unsigned multiplication is
// meant to wrap.
uint32_t HashWord(std::string_view W) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : W) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

// Entry numbers by the hash of their words, open addressing; 0xFFFF is empty.
// The lexer looks up every word it reads, so a lookup costs one hash and
// mostly one comparison.
struct TKeywordHash {
  // Being a power of two lets & (Size - 1) stand in for a modulo. Size must also stay above the
  // entry count, since both probe loops need an empty slot to be sure to end.
  static constexpr uint32_t Size = 1024;  // a power of two, about four times the entries
  std::array<uint16_t, Size> Slot;
  TKeywordHash() {
    // The marker cannot clash with an entry number, as those end at 264.
    Slot.fill(0xFFFF);
    for (int i = 0; i < SQLKeywordCount; ++i) {
      // A taken slot sends the entry on to the next one, wrapping from 1023 to 0. Entries are
      // never removed, so no gap can open inside a probe chain.
      uint32_t h = HashWord(SQLKeywords[i]) & (Size - 1);
      while (Slot[h] != 0xFFFF) h = (h + 1) & (Size - 1);
      Slot[h] = static_cast<uint16_t>(i);
    }
  }
};

}  // namespace

int FindKeyword(std::string_view Word) {
  // This test also keeps the loop below inside upper. A keyword longer than 24 characters could
  // not be found until MaxKeywordLength is raised.
  if (Word.empty() || Word.size() > MaxKeywordLength) return -1;
  char upper[MaxKeywordLength];
  for (size_t i = 0; i < Word.size(); ++i) {
    const char c = Word[i];
    if (static_cast<unsigned char>(c) >= 0x80) return -1;
    // Only a..z change, by the ASCII distance of 32; other characters such as '-' and '_' pass
    // through, so "end-exec" is found as 74.
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  // The view refers to the local buffer and must not outlive this call.
  const std::string_view key(upper, Word.size());
  // Built once; C++ guarantees that concurrent first calls wait until the construction is
  // complete.
  static const TKeywordHash table;
  // The start slot and the step must be those of the constructor, or stored entries would be
  // missed.
  for (uint32_t h = HashWord(key) & (TKeywordHash::Size - 1);; h = (h + 1) & (TKeywordHash::Size - 1)) {
    const uint16_t e = table.Slot[h];
    // An empty slot proves the word absent, since the constructor would have placed it here at the
    // latest.
    if (e == 0xFFFF) return -1;
    // Different words can share a slot, so the text decides.
    if (SQLKeywords[e] == key) return e;
  }
}

}  // namespace kv::engine
