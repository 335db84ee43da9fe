#include "engine/storage/definitions/ZYRRecordFields.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"

namespace kv::engine {

namespace {

const TZYRFieldDef& CheckedField(int32_t FieldNo, const TZYRFieldDefs& FieldDefs, int32_t Code) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
    throw EZYRException::CreateFmt(Code, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo,
                                   FieldDefs.GetCount());
  return *FieldDefs.GetItem(FieldNo);
}

// Bytes of a string value before its terminator, never past Limit bytes.
int32_t BoundedLength(const uint8_t* At, int32_t Limit, bool Wide) {
  int32_t n = 0;
  if (Wide) {
    while (n + 1 < Limit && (At[n] | At[n + 1]) != 0) n += 2;
    return n;
  }
  const void* end = std::memchr(At, 0, static_cast<size_t>(Limit));
  return end == nullptr ? Limit : static_cast<int32_t>(static_cast<const uint8_t*>(end) - At);
}

// The longest prefix of Length bytes that ends on a character boundary:
// a UTF-8 sequence or a UTF-16 surrogate pair is kept whole or dropped.
int32_t CutAtCharacter(const uint8_t* Text, int32_t Length, bool Wide) {
  if (Wide) {
    Length &= ~1;
    if (Length >= 2) {
      const uint16_t last = static_cast<uint16_t>(Text[Length - 2] | Text[Length - 1] << 8);
      if (last >= 0xD800 && last <= 0xDBFF) Length -= 2;  // a high surrogate without its partner
    }
    return Length;
  }
  int32_t start = Length;
  while (start > 0 && (Text[start] & 0xC0) == 0x80) --start;  // Text[Length] is the first byte left out
  return start;
}

}  // namespace

bool IsRecordFieldNull(int32_t FieldNo, const uint8_t* Record) { return IsBitSet(FieldNo, Record); }

void SetRecordFieldNull(int32_t FieldNo, uint8_t* Record, bool Null) { SetBitValue(Null, FieldNo, Record); }

bool GetRecordFieldData(int32_t FieldNo, const TZYRFieldDefs& FieldDefs, void* Dest, const uint8_t* Record) {
  // The number is checked before its null bit is read: a bad number must not reach past the bitmap.
  const TZYRFieldDef& f = CheckedField(FieldNo, FieldDefs, 10000);
  if (IsBitSet(FieldNo, Record)) return false;
  if (Dest == nullptr) return true;
  const int a = f.GetAdvancedType();
  const uint8_t* at = Record + f.GetMemoryOffset();
  const int32_t size = f.GetMemoryDataSize();
  if (IsBLOBAdvancedType(a)) return true;
  if (IsWideAdvancedType(a)) {
    std::memcpy(Dest, &at, sizeof at);  // into the caller's pointer variable, whatever its pointee type
  } else if (IsStringType(f.GetBaseType())) {
    // A damaged record without a terminator still yields a terminated string inside the field.
    const int32_t n = BoundedLength(at, size - 1, false);
    std::memcpy(Dest, at, static_cast<size_t>(n));
    static_cast<uint8_t*>(Dest)[n] = 0;
  } else {
    std::memcpy(Dest, at, static_cast<size_t>(size));
  }
  return true;
}

void SetRecordFieldData(int32_t FieldNo, const TZYRFieldDefs& FieldDefs, const void* Value, uint8_t* Record) {
  const TZYRFieldDef& f = CheckedField(FieldNo, FieldDefs, 10004);
  if (Value == nullptr) {
    SetBitValue(true, FieldNo, Record);
    return;
  }
  const int32_t size = f.GetMemoryDataSize();
  uint8_t* at = Record + f.GetMemoryOffset();
  if (!IsStringType(f.GetBaseType())) {
    SetBitValue(false, FieldNo, Record);
    std::memcpy(at, Value, static_cast<size_t>(size));
    return;
  }
  const bool wide = IsWideAdvancedType(f.GetAdvancedType());
  const int32_t terminator = wide ? 2 : 1;
  const void* text = Value;
  if (wide) std::memcpy(&text, Value, sizeof text);  // the caller's pointer variable
  // A wide text is measured bytewise: taken from another record, it may sit at an odd address.
  int32_t length = text == nullptr ? 0
                   : wide        ? BoundedLength(static_cast<const uint8_t*>(text), INT32_MAX - 1, true)
                                 : StrLenByType(text, f.GetAdvancedType());
  if (length > 0 && length + terminator > size)
    length = CutAtCharacter(static_cast<const uint8_t*>(text), size - terminator, wide);
  if (length <= 0) {  // an empty string is kept as NULL
    SetBitValue(true, FieldNo, Record);
    return;
  }
  SetBitValue(false, FieldNo, Record);
  std::memcpy(at, text, static_cast<size_t>(length));
  std::memset(at + length, 0, static_cast<size_t>(terminator));
}

void SetRecordFieldValue(int32_t FieldNo, const TZYRFieldDefs& FieldDefs, const TZYRVariant& Value, uint8_t* Record) {
  const TZYRFieldDef& field = *FieldDefs.GetItem(FieldNo);
  TZYRVariant converted;
  converted.Assign(Value, false);
  converted.SetDataType(field.GetBaseType());
  if (IsStringType(field.GetBaseType())) {
    const uint8_t* text = converted.IsNull() ? nullptr : converted.Buffer();
    if (IsWideAdvancedType(field.GetAdvancedType())) {
      const char16_t* wide = reinterpret_cast<const char16_t*>(text);
      SetRecordFieldData(FieldNo, FieldDefs, text != nullptr ? &wide : nullptr, Record);
    } else {
      SetRecordFieldData(FieldNo, FieldDefs, text, Record);
    }
    return;
  }
  uint8_t* at = Record + field.GetMemoryOffset();
  const int32_t size = field.GetMemoryDataSize();
  const int32_t n = std::min(size, converted.DataSize());
  std::memset(at, 0, static_cast<size_t>(size));
  if (n > 0) std::memcpy(at, converted.Buffer(), static_cast<size_t>(n));
  SetBitValue(false, FieldNo, Record);
}

}  // namespace kv::engine
