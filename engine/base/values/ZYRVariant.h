// TZYRVariant: one nullable value of a base type, held as raw bytes in the
// type's storage encoding so that it moves to and from a record buffer with a
// plain copy. The buffer is either owned (an engine memory block) or borrowed
// from a record buffer or another value, which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRDataTypesDateTime.h"
#include "engine/base/values/ZYRExtended.h"
#include "platform/os/Stream.h"

namespace kv::engine {

// The data-access layer's tagged value, carrying the kinds the bridge
// exchanges; VType holds the automation type code.
struct TZYROleVariant {
  enum : uint16_t {
    varEmpty = 0, varNull = 1, varSmallint = 2, varInteger = 3, varSingle = 4, varDouble = 5,
    varCurrency = 6, varDate = 7, varOleStr = 8, varBoolean = 11, varShortInt = 16, varByte = 17,
    varWord = 18, varLongWord = 19, varInt64 = 20, varString = 256, varStringLast = 287
  };
  uint16_t VType = varEmpty;
  int64_t VInteger = 0;    // the integer kinds and varBoolean (0 false)
  double VDouble = 0;      // varSingle, varDouble, varCurrency, varDate
  std::string VString;     // varString..varStringLast
  std::u16string VOleStr;  // varOleStr
};

class TZYRVariant {
 public:
  static constexpr uint8_t NullFlagSet = 255;

  // A null value of the given type (0: not yet typed).
  explicit TZYRVariant(int BaseType = bftUnknown);
  TZYRVariant(const TZYRVariant&) = delete;
  TZYRVariant& operator=(const TZYRVariant&) = delete;
  virtual ~TZYRVariant();

  // Virtual operations, in this order; the SQL layer's parameter adds its name in Assign.
  // The value stream: uint8 type, uint8 null flag (255 null), and for a
  // value int32 size and the bytes. A size beyond the bytes left is refused.
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream) const;
  virtual void Assign(const TZYRVariant& Source, bool Copy = true);

  // Frees an owned buffer; the value becomes a null of NewType without buffer.
  void Clear(int NewType = bftUnknown);
  // Marks the value null; type, buffer and size stay.
  void SetNull() { FNullFlag = NullFlagSet; }
  bool IsNull() const { return FNullFlag != 0 || FBuffer == nullptr; }
  // Raises 30016 "Value is Null".
  void CheckNotNull() const;
  // 0 makes the value null and keeps the buffer; otherwise resizes the owned
  // buffer (keeping its bytes) and makes the value non-null.
  void SetDataSize(int32_t Size);
  // Converts a non-null value into NewType; a null one just takes the type.
  // A failed conversion raises and leaves the value as it was.
  void SetDataType(int NewType);
  // The same, but a value that does not convert becomes a null of NewType.
  void SetDataTypeOrNull(int NewType);
  // Converts in place; raises 30051/30052 and leaves the value unchanged on failure.
  void ConvertTo(int NewType);
  // Copy: the bytes are copied into an owned buffer; otherwise the value
  // refers to Data, which must outlive it.
  void SetBuffer(const void* Data, int32_t Size, bool Copy, int BaseType);
  // False for a null value; raises 20056 when DestSize (-1: unchecked) is too small.
  bool GetBuffer(void* Dest, int32_t DestSize) const;

  uint8_t DataType() const { return FBaseType; }
  int32_t DataSize() const { return FSize; }
  const uint8_t* Buffer() const { return FBuffer; }
  // The buffer to fill after SetDataSize; nil when absent or borrowed.
  uint8_t* OwnedBuffer() { return FByReference ? nullptr : FBuffer; }
  bool IsByReference() const { return FByReference; }
  uint8_t NullFlag() const { return FNullFlag; }

  bool IsNumeric() const { return IsNumericType(FBaseType); }
  bool IsString() const { return IsStringOrCLOBType(FBaseType); }
  bool IsWide() const { return IsWideType(FBaseType); }
  bool IsBLOB() const { return IsBLOBType(FBaseType); }
  bool IsDateTime() const { return IsDateTimeType(FBaseType); }
  // Characters before the terminator; -1 when null or not text.
  int32_t GetStringLength() const;

  // Setters store into the value's type (an untyped value takes the
  // setter's), converting as needed; an empty string leaves the value null.
  // Getters raise 30016 on a null value and convert as needed.
  void SetAsString(std::string_view V);
  std::string GetAsString() const;
  void SetAsWideString(std::u16string_view V);
  std::u16string GetAsWideString() const;
  void SetAsShortInt(int8_t V) { SetTypedValue(&V, bftSignedInt8); }
  int8_t GetAsShortInt() const { return Get<int8_t>(bftSignedInt8); }
  void SetAsSmallInt(int16_t V) { SetTypedValue(&V, bftSignedInt16); }
  int16_t GetAsSmallInt() const { return Get<int16_t>(bftSignedInt16); }
  void SetAsInteger(int32_t V) { SetTypedValue(&V, bftSignedInt32); }
  int32_t GetAsInteger() const { return Get<int32_t>(bftSignedInt32); }
  void SetAsLargeInt(int64_t V) { SetTypedValue(&V, bftSignedInt64); }
  int64_t GetAsLargeInt() const { return Get<int64_t>(bftSignedInt64); }
  void SetAsByte(uint8_t V) { SetTypedValue(&V, bftUnsignedInt8); }
  uint8_t GetAsByte() const { return Get<uint8_t>(bftUnsignedInt8); }
  void SetAsWord(uint16_t V) { SetTypedValue(&V, bftUnsignedInt16); }
  uint16_t GetAsWord() const { return Get<uint16_t>(bftUnsignedInt16); }
  void SetAsCardinal(uint32_t V) { SetTypedValue(&V, bftUnsignedInt32); }
  uint32_t GetAsCardinal() const { return Get<uint32_t>(bftUnsignedInt32); }
  void SetAsSingle(float V) { SetTypedValue(&V, bftSingle); }
  float GetAsSingle() const { return Get<float>(bftSingle); }
  void SetAsDouble(double V) { SetTypedValue(&V, bftFloat); }
  double GetAsDouble() const { return Get<double>(bftFloat); }
  void SetAsExtended(const TZYRExtended& V) { SetTypedValue(&V, bftExtended); }
  TZYRExtended GetAsExtended() const { return Get<TZYRExtended>(bftExtended); }
  void SetAsDayNumber(int32_t V) { SetTypedValue(&V, bftDate); }
  int32_t GetAsDayNumber() const { return Get<int32_t>(bftDate); }
  void SetAsDate(TDateTime V) { SetAsDayNumber(DateTimeToDate(V)); }
  TDateTime GetAsDate() const { return DateToDateTime(GetAsDayNumber()); }
  void SetAsMilliseconds(int32_t V) { SetTypedValue(&V, bftTime); }
  int32_t GetAsMilliseconds() const { return Get<int32_t>(bftTime); }
  void SetAsTime(TDateTime V) { SetAsMilliseconds(DateTimeToTime(V)); }
  TDateTime GetAsTime() const { return TimeToDateTime(GetAsMilliseconds()); }
  void SetAsTimeStamp(TZYRTimeStamp V) { SetTypedValue(&V, bftDateTime); }
  TZYRTimeStamp GetAsTimeStamp() const { return Get<TZYRTimeStamp>(bftDateTime); }
  void SetAsDateTime(TDateTime V) { SetAsTimeStamp(DateTimeToTimeStamp(V)); }
  TDateTime GetAsDateTime() const { return TimeStampToDateTime(GetAsTimeStamp()); }
  void SetAsBoolean(bool V) {
    const int16_t b = V ? -1 : 0;
    SetTypedValue(&b, bftLogical);
  }
  bool GetAsBoolean() const { return Get<int16_t>(bftLogical) != 0; }
  void SetAsCurrency(double V) { SetTypedValue(&V, bftCurrency); }
  double GetAsCurrency() const { return Get<double>(bftCurrency); }

  // The data-access layer's values in and out; other kinds raise 30113/30114.
  void SetAsVariant(const TZYROleVariant& V);
  TZYROleVariant GetAsVariant() const;

  // Value points at the argument in Type's encoding (for text, at the
  // zero-terminated characters).
  void SetTypedValue(const void* Value, int Type);
  // Dest receives the fixed-size value of Type (not for text types).
  void GetTypedValue(void* Dest, int Type) const;

  // Comparison and arithmetic (ZYRCompare.cc, ZYRVariantArithmetic.cc).
  // Result codes 0 equal, 1 less, 2 greater, 3 only Self null, 4 only Other
  // null, 5 both null; without KeepNullCodes null sorts first and nulls are equal.
  int Compare(const TZYRVariant& Other, bool KeepNullCodes, bool CaseInsensitive,
              bool PrefixOnly) const;
  void Add(const TZYRVariant& Other);
  void Multiply(const TZYRVariant& Other);
  void Divide(const TZYRVariant& Other);
  void Negate();

 private:
  template <class T>
  T Get(int Type) const {
    T v;
    GetTypedValue(&v, Type);
    return v;
  }
  // Takes an owned buffer of Size bytes as the non-null value of Type.
  void Adopt(TZYRBuffer Buffer, int32_t Size, int Type);

  uint8_t FBaseType = bftUnknown;  // storage type; 0 = not yet typed
  int32_t FSize = 0;               // bytes in FBuffer
  uint8_t* FBuffer = nullptr;      // the value's bytes; may be absent
  bool FByReference = false;       // FBuffer belongs to somebody else
  uint8_t FNullFlag = NullFlagSet; // 255 null, 0 holds a value
};

}  // namespace kv::engine
