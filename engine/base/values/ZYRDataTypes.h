// The engine's two type numberings and the table that ties them together:
// the advanced type a column is declared with, the base type that decides how
// its value is stored, compared and converted, and the data-set layer's field
// type. Also the storage sizes, the type tests and a few small routines that
// values, definitions and SQL share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kv::engine {

// Declared (engine) type of a column; 0 = none.
enum TZYRAdvancedFieldType : uint8_t {
  aftUnknown = 0,
  aftChar = 1, aftVarchar, aftWideChar, aftWideVarchar, aftShortInt, aftSmallInt, aftInteger,
  aftLargeInt, aftByte, aftWord, aftCardinal, aftAutoInc, aftAutoIncShortInt,
  aftAutoIncSmallInt, aftAutoIncInteger, aftAutoIncLargeInt, aftAutoIncByte, aftAutoIncWord,
  aftAutoIncCardinal, aftSingle, aftDouble, aftExtended, aftBoolean, aftCurrency, aftDate,
  aftTime, aftDateTime, aftTimeStamp, aftBytes, aftVarBytes, aftBLOB, aftGraphic, aftMemo,
  aftFormattedMemo, aftWideMemo  // 35
};

// Storage type of a value; 0 = not yet typed.
enum TZYRBaseFieldType : uint8_t {
  bftUnknown = 0,
  bftChar = 1, bftWideChar, bftString, bftWideString, bftSignedInt8, bftSignedInt16,
  bftSignedInt32, bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32,
  bftSingle, bftFloat, bftExtended, bftDate, bftTime, bftDateTime, bftBLOB, bftMemo,
  bftWideMemo, bftLogical, bftCurrency, bftBytes, bftVarBytes  // 24
};

// Field types of the data-set layer, numbered as that layer numbers them.
enum TFieldType : uint8_t {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
  ftFloat = 6, ftCurrency = 7, ftDate = 9, ftTime = 10, ftDateTime = 11, ftBytes = 12,
  ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17, ftFmtMemo = 18,
  ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftFixedChar = 23, ftWideString = 24,
  ftLargeint = 25, ftTimeStamp = 36
};

// One row of the SQL type table.
struct TSQLFieldType {
  const char* Name;
  TZYRAdvancedFieldType AdvancedType;
  TZYRBaseFieldType BaseType;
  TFieldType FieldType;
};

// The SQL type table in its binding order; lookups take the first matching row.
std::span<const TSQLFieldType> SQLFieldTypes();

TZYRBaseFieldType AdvancedTypeToBaseType(int A);
TZYRAdvancedFieldType BaseTypeToAdvancedType(int B);
TFieldType AdvancedTypeToFieldType(int A);
// Raises 30289 for a field type in no row.
TZYRAdvancedFieldType FieldTypeToAdvancedType(int F);
// "Unknown" when no row has the type.
const char* AdvancedTypeName(int A);
const char* BaseTypeName(int B);

inline bool IsBLOBType(int B) { return B >= bftBLOB && B <= bftWideMemo; }
inline bool IsStringType(int B) { return B >= bftChar && B <= bftWideString; }
inline bool IsVarStringType(int B) { return B == bftString || B == bftWideString; }
inline bool IsWideStringType(int B) { return B == bftWideChar || B == bftWideString; }
inline bool IsWideType(int B) { return IsWideStringType(B) || B == bftWideMemo; }
inline bool IsStringOrCLOBType(int B) {
  return IsStringType(B) || B == bftMemo || B == bftWideMemo;
}
inline bool IsNumericType(int B) {
  return (B >= bftSignedInt8 && B <= bftExtended) || B == bftCurrency;
}
inline bool IsDateTimeType(int B) { return B >= bftDate && B <= bftDateTime; }
inline bool IsBLOBAdvancedType(int A) { return A >= aftBLOB && A <= aftWideMemo; }
inline bool IsWideAdvancedType(int A) {
  return A == aftWideChar || A == aftWideVarchar || A == aftWideMemo;
}
inline bool IsBytesAdvancedType(int A) { return A == aftBytes || A == aftVarBytes; }
inline bool IsAutoIncAdvancedType(int A) { return A >= aftAutoInc && A <= aftAutoIncCardinal; }
inline bool IsSimpleAdvancedType(int A) { return A >= aftChar && A <= aftTimeStamp; }

// Memory a value of base type B with declared length L takes; raises 30050
// for a type outside 1-24.
int32_t GetBaseFieldTypeDataSize(int B, int32_t L);

// A block of the engine memory manager, freed by its holder.
struct TZYRBufferDeleter {
  void operator()(uint8_t* P) const noexcept;
};
using TZYRBuffer = std::unique_ptr<uint8_t[], TZYRBufferDeleter>;
// Size uninitialised bytes from the engine memory manager; no block for 0.
TZYRBuffer NewEngineBuffer(int64_t Size);

// A new block holding the value at Value in base type B: strings with their
// terminator (an empty string gives no block and size 0), other types their
// fixed size (so BYTES and VARBYTES give no block). Raises 30054 when the copy fails.
void CopyTypedValueToNewMemory(int B, const void* Value, TZYRBuffer& Copy, int32_t& Size);

// Byte length of the zero-terminated string S of advanced type A (UTF-16 for
// the wide types); 0 for nil.
int32_t StrLenByType(const void* S, int A);

// BLOB literals of SQL text: bytes as Base64 (string format MIME64) for the
// script generator, and the decoders of TOBLOB('...', HEX) and TOBLOB('...',
// MIME64). A decoder gives no block (Size 0) when nothing results and raises
// EStringFormat for text that is not valid in its format.
std::string EncodeBLOBLiteral(const void* Data, int32_t Size);
TZYRBuffer DecodeHEXBLOBLiteral(std::string_view Text, int32_t& Size);
TZYRBuffer DecodeMIME64BLOBLiteral(std::string_view Text, int32_t& Size);

// Prefix followed by a random number from 0 to 2147483646, for temporary names.
std::string MakeUniqueName(std::string_view Prefix);

}  // namespace kv::engine
