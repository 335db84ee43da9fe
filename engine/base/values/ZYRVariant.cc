/*
 * Holds one typed value as a type byte, a size, a null flag and a raw buffer that is either owned
 * or borrowed (FByReference). Setters go through SetTypedValue, which converts the input to the
 * type the variant already has; getters convert into a temporary and leave the variant as it is.
 * ConvertTo and SetDataType change the held value itself. Clear releases an owned buffer and Adopt
 * takes over a new one, so code that replaces the buffer has to go through Clear first.
 */
#include "engine/base/values/ZYRVariant.h"

#include <algorithm>
#include <cstring>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/base/values/ZYRVariantConvert.h"

namespace kv::engine {

namespace {

// Text of a buffer up to its first zero, never past its size.
std::string NarrowOf(const uint8_t* b, int32_t size) {
  const char* s = reinterpret_cast<const char*>(b);
  // A negative size is taken as 0, because as a size_t it would become a huge limit.
  return std::string(s, strnlen(s, static_cast<size_t>(std::max(size, 0))));
}

std::u16string WideOf(const uint8_t* b, int32_t size) {
  std::u16string w;
  // Testing k + 1 keeps each two-byte read inside the buffer; an odd last byte is ignored, so size
  // 5 gives at most two units.
  for (int32_t k = 0; k + 1 < size; k += 2) {
    const char16_t u = static_cast<char16_t>(LoadLE16(b + k));
    if (u == 0) break;
    w += u;
  }
  return w;
}

bool IsNarrowText(int t) { return IsStringOrCLOBType(t) && !IsWideType(t); }

}  // namespace

TZYRVariant::TZYRVariant(int BaseType) : FBaseType(static_cast<uint8_t>(BaseType)) {}

// Frees an owned buffer; a borrowed one is left to its owner.
TZYRVariant::~TZYRVariant() { Clear(bftUnknown); }

// Leaves a null value of NewType. The buffer is freed before FByReference is reset, since that
// flag tells whether it may be freed.
void TZYRVariant::Clear(int NewType) {
  if (FBuffer != nullptr && !FByReference) TZYRBufferDeleter()(FBuffer);
  FBuffer = nullptr;
  FBaseType = static_cast<uint8_t>(NewType);
  FSize = 0;
  FByReference = false;
  FNullFlag = NullFlagSet;
}

// Takes ownership of Buffer. Clear frees the old buffer, so whatever the caller needs from it must
// have been copied or converted beforehand. An empty Buffer makes the value null.
void TZYRVariant::Adopt(TZYRBuffer Buffer, int32_t Size, int Type) {
  Clear(Type);
  FBuffer = Buffer.release();
  FSize = Size;
  FNullFlag = FBuffer ? 0 : NullFlagSet;
}

void TZYRVariant::CheckNotNull() const {
  if (IsNull()) throw EZYRException(30016, "Value is Null");
}

// Resizes while keeping the common leading bytes: going from 10 to 4 keeps the first 4. Size 0
// means null, and any other size makes even a null value non-null, because Adopt resets the flag.
void TZYRVariant::SetDataSize(int32_t Size) {
  if (Size == 0) {
    SetNull();
    return;
  }
  TZYRBuffer grown = NewEngineBuffer(Size);
  if (FBuffer != nullptr && FSize > 0) std::memcpy(grown.get(), FBuffer, static_cast<size_t>(std::min(FSize, Size)));
  const uint8_t type = FBaseType;
  Adopt(std::move(grown), Size, type);
}

void TZYRVariant::ConvertTo(int NewType) {
  if (NewType == FBaseType) return;
  if (IsNull()) {
    Clear(NewType);
    return;
  }
  int32_t size = 0;
  // The conversion reads the old buffer, so Adopt comes after it. If it throws, the value and its
  // type are still unchanged.
  TZYRBuffer converted = ConvertValue(FBuffer, FBaseType, NewType, size, FSize);
  Adopt(std::move(converted), size, NewType);
}

void TZYRVariant::SetDataType(int NewType) {
  if (IsNull())
    Clear(NewType);
  else
    ConvertTo(NewType);
}

// Any exception from the conversion is swallowed and the result is a null of NewType, so a caller
// who must tell failure from null needs SetDataType.
void TZYRVariant::SetDataTypeOrNull(int NewType) {
  try {
    SetDataType(NewType);
  } catch (...) {
    Clear(NewType);
  }
}

void TZYRVariant::SetBuffer(const void* Data, int32_t Size, bool Copy, int BaseType) {
  if (Copy) {
    // An owned buffer of the same size is reused without a new allocation. A borrowed one is never
    // written to, as its bytes belong to someone else.
    if (FBuffer == nullptr || FByReference || FSize != Size) {
      Clear(BaseType);
      FBuffer = NewEngineBuffer(Size).release();
    }
    if (Size > 0) std::memcpy(FBuffer, Data, static_cast<size_t>(Size));
  } else {
    Clear(BaseType);
    // Without Copy only the pointer is kept, so Data must stay valid as long as this value uses
    // it. The const_cast does not lead to writes here: SetBuffer and SetTypedValue both test
    // FByReference before they overwrite in place.
    FBuffer = static_cast<uint8_t*>(const_cast<void*>(Data));
  }
  FSize = Size;
  FBaseType = static_cast<uint8_t>(BaseType);
  FNullFlag = 0;
  // A null Data pointer is not marked as borrowed.
  FByReference = !Copy && FBuffer != nullptr;
}

bool TZYRVariant::GetBuffer(void* Dest, int32_t DestSize) const {
  if (IsNull()) return false;
  // A DestSize of -1 skips the check, and the caller must then provide room for FSize bytes.
  if (DestSize != -1 && DestSize < FSize) throw EZYRException(20056, "Buffer size exceeded");
  std::memcpy(Dest, FBuffer, static_cast<size_t>(FSize));
  return true;
}

void TZYRVariant::Assign(const TZYRVariant& Source, bool Copy) {
  // Clearing first would free the very buffer that is to be copied.
  if (&Source == this) return;
  Clear(bftUnknown);
  FBaseType = Source.FBaseType;
  FSize = Source.FSize;
  FNullFlag = Source.FNullFlag;
  // A null source passes on its type, size and flag but no buffer.
  if (Source.IsNull()) return;
  if (Copy) {
    TZYRBuffer b = NewEngineBuffer(FSize);
    if (FSize > 0) std::memcpy(b.get(), Source.FBuffer, static_cast<size_t>(FSize));
    FBuffer = b.release();
  } else {
    // Both variants now point at the same bytes, and this one will not free them; the owner must
    // outlive it or keep its buffer unchanged.
    FBuffer = Source.FBuffer;
    FByReference = true;
  }
}

// Reads what SaveToStream writes: type byte, null flag, 32-bit size, then the bytes. The order
// must be the same in both.
void TZYRVariant::LoadFromStream(os::TStream& Stream) {
  Clear(bftUnknown);
  FBaseType = ReadStreamU8(Stream, 10183);
  FNullFlag = ReadStreamU8(Stream, 10184);
  // A null value ends after its flag; neither size nor bytes follow.
  if (FNullFlag != 0) return;
  FNullFlag = NullFlagSet;  // null until the bytes are in
  const int32_t size = ReadStreamI32(Stream, 10185);
  CheckStreamBytesLeft(Stream, size, 10186);  // before anything is allocated for it
  // A fixed-size value holds exactly its type's bytes; every reader relies on it.
  if (FBaseType > bftVarBytes ||
      (!IsStringOrCLOBType(FBaseType) && FBaseType != bftBLOB && FBaseType != bftBytes &&
       FBaseType != bftVarBytes && FBaseType != bftUnknown && size != GetBaseFieldTypeDataSize(FBaseType, 0)))
    throw EZYRException::CreateFmt(10186, "Invalid size %d of a '%s' value in stream", size,
                                   BaseTypeName(FBaseType));
  // The local owner frees the memory if reading throws, and the variant then remains null; the
  // members are set only once all bytes have arrived.
  TZYRBuffer buffer = NewEngineBuffer(size);
  if (size > 0) ReadStreamBuffer(buffer.get(), size, Stream, 10186);
  FBuffer = buffer.release();
  FSize = size;
  FNullFlag = 0;
}

void TZYRVariant::SaveToStream(os::TStream& Stream) const {
  WriteStreamU8(Stream, FBaseType, 10179);
  // A value without a buffer is null whatever its flag says.
  const uint8_t flag = IsNull() ? (FNullFlag != 0 ? FNullFlag : NullFlagSet) : 0;
  WriteStreamU8(Stream, flag, 10180);
  if (flag != 0) return;
  WriteStreamI32(Stream, FSize, 10181);
  if (FSize > 0) WriteStreamBuffer(FBuffer, FSize, Stream, 10182);
}

// Counts code units without the terminator that is part of FSize: 8 bytes of wide text give 3, 4
// bytes of narrow text also give 3. Null and non-text values give -1.
int32_t TZYRVariant::GetStringLength() const {
  if (IsNull() || !IsStringOrCLOBType(FBaseType)) return -1;
  return IsWideType(FBaseType) ? FSize / 2 - 1 : FSize - 1;
}

void TZYRVariant::SetTypedValue(const void* Value, int Type) {
  // Text is kept out of this shortcut because its length varies; a borrowed buffer is kept out
  // because it must not be overwritten.
  if (Type == FBaseType && FBuffer != nullptr && !FByReference && !IsStringOrCLOBType(FBaseType) &&
      FSize == GetBaseFieldTypeDataSize(Type, 0)) {
    std::memcpy(FBuffer, Value, static_cast<size_t>(FSize));  // same type: overwrite in place
    FNullFlag = 0;
    return;
  }
  // The value is null from here until Adopt, so a failed conversion leaves a null of the same
  // type.
  Clear(FBaseType);
  // A variant without a type takes that of the first value it is given.
  if (FBaseType == bftUnknown) FBaseType = static_cast<uint8_t>(Type);
  // An empty string is no value, whatever the type it would convert into.
  const bool emptyText =
      (Type == bftChar || Type == bftString) ? *static_cast<const char*>(Value) == 0
      : IsWideStringType(Type)               ? *static_cast<const char16_t*>(Value) == 0
                                             : false;
  if (emptyText) return;
  TZYRBuffer buffer;
  int32_t size = 0;
  if (Type == FBaseType)
    CopyTypedValueToNewMemory(Type, Value, buffer, size);
  else
    buffer = ConvertValue(Value, Type, FBaseType, size);
  Adopt(std::move(buffer), size, FBaseType);
}

// Dest must have room for the full data size of Type, since all of it is zeroed first. A shorter
// value therefore leaves zeros behind it, and a longer one is cut.
void TZYRVariant::GetTypedValue(void* Dest, int Type) const {
  CheckNotNull();
  const int32_t want = GetBaseFieldTypeDataSize(Type, 0);
  std::memset(Dest, 0, static_cast<size_t>(want));
  if (Type == FBaseType) {
    std::memcpy(Dest, FBuffer, static_cast<size_t>(std::min(want, FSize)));
    return;
  }
  int32_t size = 0;
  const TZYRBuffer converted = ConvertValue(FBuffer, FBaseType, Type, size, FSize);
  std::memcpy(Dest, converted.get(), static_cast<size_t>(std::min(want, size)));
}

void TZYRVariant::SetAsString(std::string_view V) {
  // Text ends at its first zero character: "ab\0cd" is stored as "ab". The copy also supplies the
  // terminator that a string_view lacks and SetTypedValue needs. An empty string makes the value
  // null.
  const std::string s(V.substr(0, V.find('\0')));
  SetTypedValue(s.c_str(), bftString);
}

std::string TZYRVariant::GetAsString() const {
  CheckNotNull();
  // Narrow text is read straight from the buffer; other types, wide text included, are converted
  // to a temporary string.
  if (IsNarrowText(FBaseType)) return NarrowOf(FBuffer, FSize);
  int32_t size = 0;
  const TZYRBuffer converted = ConvertValue(FBuffer, FBaseType, bftString, size, FSize);
  return NarrowOf(converted.get(), size);
}

void TZYRVariant::SetAsWideString(std::u16string_view V) {
  const std::u16string s(V.substr(0, V.find(u'\0')));
  SetTypedValue(s.c_str(), bftWideString);
}

std::u16string TZYRVariant::GetAsWideString() const {
  CheckNotNull();
  // The mirror image of GetAsString: here wide text is the case that needs no conversion.
  if (IsStringOrCLOBType(FBaseType) && IsWideType(FBaseType)) return WideOf(FBuffer, FSize);
  int32_t size = 0;
  const TZYRBuffer converted = ConvertValue(FBuffer, FBaseType, bftWideString, size, FSize);
  return WideOf(converted.get(), size);
}

void TZYRVariant::SetAsVariant(const TZYROleVariant& V) {
  using O = TZYROleVariant;
  switch (V.VType) {
    case O::varNull: SetNull(); return;
    case O::varSmallint: SetAsSmallInt(static_cast<int16_t>(V.VInteger)); return;
    case O::varInteger: SetAsInteger(static_cast<int32_t>(V.VInteger)); return;
    case O::varSingle: SetAsSingle(static_cast<float>(V.VDouble)); return;
    case O::varDouble: SetAsDouble(V.VDouble); return;
    case O::varCurrency: SetAsCurrency(V.VDouble); return;
    case O::varDate: SetAsDateTime(V.VDouble); return;
    case O::varOleStr: SetAsWideString(V.VOleStr); return;
    // Any nonzero number counts as true, which covers the -1 that GetAsVariant writes.
    case O::varBoolean: SetAsBoolean(V.VInteger != 0); return;
    case O::varShortInt: SetAsShortInt(static_cast<int8_t>(V.VInteger)); return;
    case O::varByte: SetAsByte(static_cast<uint8_t>(V.VInteger)); return;
    case O::varWord: SetAsWord(static_cast<uint16_t>(V.VInteger)); return;
    case O::varLongWord: SetAsCardinal(static_cast<uint32_t>(V.VInteger)); return;
    case O::varInt64: SetAsLargeInt(V.VInteger); return;
    default:
      // A whole range of type codes stands for narrow strings, so it cannot be a single case
      // label.
      if (V.VType >= O::varString && V.VType <= O::varStringLast) {
        SetAsString(V.VString);
        return;
      }
      throw EZYRException::CreateFmt(30113, "Unsupported Variant Type %s", std::to_string(V.VType));
  }
}

TZYROleVariant TZYRVariant::GetAsVariant() const {
  using O = TZYROleVariant;
  O v;
  auto integer = [&v](uint16_t type, int64_t i) {
    v.VType = type;
    v.VInteger = i;
  };
  auto real = [&v](uint16_t type, double d) {
    v.VType = type;
    v.VDouble = d;
  };
  switch (FBaseType) {
    case bftChar: case bftString: case bftBLOB:
      v.VString = GetAsString();
      v.VType = O::varString;
      break;
    case bftWideChar: case bftWideString:
      v.VOleStr = GetAsWideString();
      v.VType = O::varOleStr;
      break;
    case bftSignedInt8: integer(O::varShortInt, GetAsShortInt()); break;
    case bftSignedInt16: integer(O::varSmallint, GetAsSmallInt()); break;
    case bftSignedInt32: integer(O::varInteger, GetAsInteger()); break;
    case bftSignedInt64: integer(O::varInt64, GetAsLargeInt()); break;
    case bftUnsignedInt8: integer(O::varByte, GetAsByte()); break;
    case bftUnsignedInt16: integer(O::varWord, GetAsWord()); break;
    case bftUnsignedInt32: integer(O::varLongWord, GetAsCardinal()); break;
    case bftSingle: case bftFloat: case bftExtended: real(O::varDouble, GetAsDouble()); break;
    // Pure dates and times leave as plain doubles; only bftDateTime is tagged varDate.
    case bftDate: real(O::varDouble, GetAsDate()); break;
    case bftTime: real(O::varDouble, GetAsTime()); break;
    case bftDateTime: real(O::varDate, GetAsDateTime()); break;
    // True is -1, as is the custom for OLE booleans.
    case bftLogical: integer(O::varBoolean, GetAsBoolean() ? -1 : 0); break;
    case bftCurrency: real(O::varDouble, GetAsCurrency()); break;
    default:
      if (IsNull()) {
        v.VType = O::varNull;
        break;
      }
      throw EZYRException::CreateFmt(30114, "Unsupported Variant Type %s", BaseTypeName(FBaseType));
  }
  return v;
}

}  // namespace kv::engine
