// Ordering of raw values: the comparison behind B-tree keys, scans, searches
// and TZYRVariant::Compare. Text compares by the engine collation
// (common/Collation.h), never by a locale. When both types are equal nothing
// is allocated or converted.
#pragma once

#include <cstdint>

namespace kv::engine {

// Result codes of CompareRawValues.
enum : int {
  cmpEqual = 0, cmpLess = 1, cmpGreater = 2, cmpFirstNull = 3, cmpSecondNull = 4, cmpBothNull = 5
};

// Compares two raw values in their storage encodings. MaxLength is the number
// of characters compared for text (-1: the whole zero-terminated strings).
// Different types meet in CommonBaseType (30044 when there is none); a
// missing buffer raises 30140, a type without order (BLOB, BYTES) 30047.
// Locale is accepted for the callers' sake; the collation does not use it.
int CompareRawValues(const void* Buffer1, const void* Buffer2, int Type1, int Type2, bool IsNull1,
                     bool IsNull2, int32_t MaxLength, bool CaseInsensitive, uint32_t Locale = 0);
// -1 for codes 1 and 3, 1 for codes 2 and 4, else 0.
int CompareRawValuesSign(const void* Buffer1, const void* Buffer2, int Type1, int Type2,
                         bool IsNull1, bool IsNull2, int32_t MaxLength, bool CaseInsensitive,
                         uint32_t Locale = 0);

// The same with the buffers' sizes in bytes (-1: unknown), so that text
// without a terminator is never read past its end.
int CompareRawValuesSized(const void* Buffer1, int32_t Size1, const void* Buffer2, int32_t Size2,
                          int Type1, int Type2, bool IsNull1, bool IsNull2, int32_t MaxLength,
                          bool CaseInsensitive);

}  // namespace kv::engine
