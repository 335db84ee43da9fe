/*
 * Translates between the declared, stored and data-set type numberings by searching one constant
 * table, and derives storage sizes from the base type. It also hands out engine memory:
 * NewEngineBuffer takes blocks from the engine memory manager and the deleter of TZYRBuffer gives
 * them back, so the value copier and the BLOB literal decoders return blocks that free themselves.
 * The remaining routines measure strings and make temporary names.
 */
#include "engine/base/values/ZYRDataTypes.h"

#include <cstring>
#include <random>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/crypto/StringFormat.h"

namespace kv::engine {

namespace {

// Row order is behaviour, since the first match wins. SIGNEDINT16 stands before SIGNEDINT8, so
// ftSmallint leads to aftSmallInt, and INTEGER's rows precede AUTOINC, so bftSignedInt32 leads to
// aftInteger. The BLOB row is repeated to let three more field types reach aftBLOB, while aftBLOB
// itself gives ftBlob. Add a synonym after the row that should stay the default.
constexpr TSQLFieldType kSQLFieldTypes[] = {
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftVarchar, bftString, ftString},
    {"VARCHAR", aftVarchar, bftString, ftString},
    {"VARCHAR2", aftVarchar, bftString, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideVarchar, bftWideString, ftWideString},
    {"WIDEVARCHAR", aftWideVarchar, bftWideString, ftWideString},
    {"SIGNEDINT16", aftSmallInt, bftSignedInt16, ftSmallint},
    {"SMALLINT", aftSmallInt, bftSignedInt16, ftSmallint},
    {"SIGNEDINT8", aftShortInt, bftSignedInt8, ftSmallint},
    {"SHORTINT", aftShortInt, bftSignedInt8, ftSmallint},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT64", aftLargeInt, bftSignedInt64, ftLargeint},
    {"LARGEINT", aftLargeInt, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeInt, bftSignedInt64, ftLargeint},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortInt, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallInt, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeInt, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftFloat, ftFloat},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftFloat, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBLOB, bftBLOB, ftBlob},
    {"BLOB", aftBLOB, bftBLOB, ftParadoxOle},
    {"BLOB", aftBLOB, bftBLOB, ftTypedBinary},
    {"BLOB", aftBLOB, bftBLOB, ftDBaseOle},
    {"GRAPHIC", aftGraphic, bftBLOB, ftGraphic},
    {"MEMO", aftMemo, bftMemo, ftMemo},
    {"CLOB", aftMemo, bftMemo, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftMemo, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideMemo, ftMemo},
    {"WIDECLOB", aftWideMemo, bftWideMemo, ftMemo},
};

// The pointer refers to the static table, so it stays valid and must not be freed; nil means that
// no row matched.
template <class Pred>
const TSQLFieldType* FindRow(Pred pred) {
  for (const TSQLFieldType& row : kSQLFieldTypes)
    if (pred(row)) return &row;
  return nullptr;
}

// Type 0 means untyped and finds nothing; a number outside the enumeration simply matches no row.
const TSQLFieldType* RowOfAdvanced(int A) {
  return FindRow([A](const TSQLFieldType& r) { return A != 0 && r.AdvancedType == A; });
}
const TSQLFieldType* RowOfBase(int B) {
  return FindRow([B](const TSQLFieldType& r) { return B != 0 && r.BaseType == B; });
}

}  // namespace

std::span<const TSQLFieldType> SQLFieldTypes() { return kSQLFieldTypes; }

TZYRBaseFieldType AdvancedTypeToBaseType(int A) {
  const TSQLFieldType* r = RowOfAdvanced(A);
  return r ? r->BaseType : bftUnknown;
}

// The way back loses detail: aftAutoInc has base type bftSignedInt32, which returns as aftInteger,
// and aftGraphic returns as aftBLOB.
TZYRAdvancedFieldType BaseTypeToAdvancedType(int B) {
  const TSQLFieldType* r = RowOfBase(B);
  return r ? r->AdvancedType : aftUnknown;
}

TFieldType AdvancedTypeToFieldType(int A) {
  const TSQLFieldType* r = RowOfAdvanced(A);
  return r ? r->FieldType : ftUnknown;
}

TZYRAdvancedFieldType FieldTypeToAdvancedType(int F) {
  const TSQLFieldType* r =
      FindRow([F](const TSQLFieldType& row) { return F != 0 && row.FieldType == F; });
  // A miss raises here, where the other lookups return an unknown type or name. Field type 0
  // raises too, and the message carries the number because there is no name to show.
  if (r == nullptr)
    throw EZYRException::CreateFmt(30289, "Unknown DataType: '%s'", std::to_string(F));
  return r->AdvancedType;
}

const char* AdvancedTypeName(int A) {
  const TSQLFieldType* r = RowOfAdvanced(A);
  return r ? r->Name : "Unknown";
}

// Gives the first SQL name of the type, so bftString reads STRING and never VARCHAR.
const char* BaseTypeName(int B) {
  const TSQLFieldType* r = RowOfBase(B);
  return r ? r->Name : "Unknown";
}

// L is the length without terminator and matters only for strings and bytes. L = 20 takes 21 bytes
// as bftString, 42 as bftWideString and 20 as bftBytes; a BLOB or memo takes 8 whatever its
// content.
int32_t GetBaseFieldTypeDataSize(int B, int32_t L) {
  switch (B) {
    case bftChar: case bftString: return L + 1;
    case bftWideChar: case bftWideString: return (L + 1) * 2;
    case bftSignedInt8: case bftUnsignedInt8: return 1;
    case bftSignedInt16: case bftUnsignedInt16: case bftLogical: return 2;
    case bftSignedInt32: case bftUnsignedInt32: case bftSingle: case bftDate: case bftTime:
      return 4;
    case bftSignedInt64: case bftFloat: case bftDateTime: case bftBLOB: case bftMemo:
    case bftWideMemo: case bftCurrency:
      return 8;
    case bftExtended: return 10;
    case bftBytes: case bftVarBytes: return L;
    default:
      throw EZYRException::CreateFmt(30050, "Unknown DataType: '%s'", BaseTypeName(B));
  }
}

// Runs inside the destructor of the holder, possibly while another exception unwinds; as it is
// noexcept, an exception leaving it would end the program.
void TZYRBufferDeleter::operator()(uint8_t* P) const noexcept {
  try {
    EngineMemoryManager().FreeAndNillMem(P);
  } catch (...) {
    // A damaged trailer is reported where a block is freed explicitly; the
    // block is released either way.
  }
}

TZYRBuffer NewEngineBuffer(int64_t Size) {
  // Callers that may pass 0 must test the size or the pointer before writing.
  if (Size == 0) return TZYRBuffer();
  return TZYRBuffer(static_cast<uint8_t*>(EngineMemoryManager().GetMem(Size)));
}

void CopyTypedValueToNewMemory(int B, const void* Value, TZYRBuffer& Copy, int32_t& Size) {
  // The outputs are emptied first, so a later exception leaves no stale block or size. Value must
  // therefore not point into the block Copy holds, which is freed here.
  Copy.reset();
  Size = 0;
  // For strings this first holds the count of characters and only later the bytes; for other types
  // it is bytes from the start.
  int32_t size;
  if (B == bftChar || B == bftString)
    size = Value ? static_cast<int32_t>(std::strlen(static_cast<const char*>(Value))) : 0;
  else if (B == bftWideChar || B == bftWideString)
    size = Value ? static_cast<int32_t>(std::char_traits<char16_t>::length(
                       static_cast<const char16_t*>(Value)))
                 : 0;
  else
    size = GetBaseFieldTypeDataSize(B, 0);
  // Turns characters into bytes including the terminator: 'abc' gives 4 as bftString and (3 + 1) *
  // 2 = 8 as bftWideString. A nil or empty string stays 0.
  if (IsStringType(B)) size = size == 0 ? 0 : GetBaseFieldTypeDataSize(B, size);
  if (size == 0) return;
  TZYRBuffer block = NewEngineBuffer(size);
  try {
    // Value must have all these bytes readable; for a string the last of them are its own
    // terminator.
    std::memcpy(block.get(), Value, static_cast<size_t>(size));
  } catch (...) {
    throw EZYRException(30054, "Cannot copy data into new memory");
  }
  // The block is handed over only once it is filled, so Copy and Size change together.
  Copy = std::move(block);
  Size = size;
}

// The result is in bytes without the terminator, so a wide 'abc' gives 6. A is an advanced type;
// passing a base type would pick the wrong width.
int32_t StrLenByType(const void* S, int A) {
  if (S == nullptr) return 0;
  if (IsWideAdvancedType(A))
    return static_cast<int32_t>(
        std::char_traits<char16_t>::length(static_cast<const char16_t*>(S)) * 2);
  return static_cast<int32_t>(std::strlen(static_cast<const char*>(S)));
}

namespace {

constexpr int32_t kHexFormat = 16;
// Encoder and decoder share this number, so that literals are written and read in the same format.
constexpr int32_t kMime64Format = 4196;

// The decoded length is known only afterwards, so the bytes pass through a string before a block
// of the right size is taken. When decoding raises, Size is left untouched.
TZYRBuffer DecodeBLOBLiteral(std::string_view Text, int32_t Format, int32_t& Size) {
  const std::string bytes = DecodeStringFormat(Text.data(), static_cast<int64_t>(Text.size()), Format);
  Size = static_cast<int32_t>(bytes.size());
  TZYRBuffer block = NewEngineBuffer(Size);
  // An empty result has no block to copy into.
  if (Size > 0) std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

}  // namespace

std::string EncodeBLOBLiteral(const void* Data, int32_t Size) {
  return EncodeStringFormat(Data, Size, kMime64Format);
}

TZYRBuffer DecodeHEXBLOBLiteral(std::string_view Text, int32_t& Size) {
  return DecodeBLOBLiteral(Text, kHexFormat, Size);
}

TZYRBuffer DecodeMIME64BLOBLiteral(std::string_view Text, int32_t& Size) {
  return DecodeBLOBLiteral(Text, kMime64Format, Size);
}

std::string MakeUniqueName(std::string_view Prefix) {
  // Each thread seeds its own generator once, at its first call, so threads need no lock between
  // them.
  thread_local std::mt19937 rng{std::random_device{}()};
  // Both bounds are inclusive. The number is appended without padding, so the suffix has 1 to 10
  // digits.
  std::uniform_int_distribution<int32_t> dist(0, 2147483646);
  return std::string(Prefix) + std::to_string(dist(rng));
}

}  // namespace kv::engine
