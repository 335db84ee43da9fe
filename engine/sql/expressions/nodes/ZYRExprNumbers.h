// Arithmetic and comparison of the common numeric cases (integer types and
// doubles) straight on the values' bytes, so that evaluating a row allocates
// nothing; every other case goes through TZYRVariant. Results and errors
// are the same either way; overflow is always the engine error 30125 rather
// than the platform's.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/base/values/ZYRVariant.h"

namespace kv::engine::sql {

// 1 for the integer storage types, 2 for the double, 0 for the rest.
inline int FastNumberKind(const TZYRVariant& V) {
  const uint8_t t = V.DataType();
  if (V.IsNull()) return 0;
  if (t >= bftSignedInt8 && t <= bftUnsignedInt32) return 1;
  return t == bftFloat ? 2 : 0;
}

inline int64_t LoadFastInteger(const TZYRVariant& V) {
  const uint8_t* p = V.Buffer();
  switch (V.DataType()) {
    case bftSignedInt8: return static_cast<int8_t>(p[0]);
    case bftSignedInt16: { int16_t x; std::memcpy(&x, p, 2); return x; }
    case bftSignedInt32: { int32_t x; std::memcpy(&x, p, 4); return x; }
    case bftSignedInt64: { int64_t x; std::memcpy(&x, p, 8); return x; }
    case bftUnsignedInt8: return p[0];
    case bftUnsignedInt16: { uint16_t x; std::memcpy(&x, p, 2); return x; }
    default: { uint32_t x; std::memcpy(&x, p, 4); return x; }
  }
}

inline double LoadFastDouble(const TZYRVariant& V) {
  if (V.DataType() != bftFloat) return static_cast<double>(LoadFastInteger(V));
  double x;
  std::memcpy(&x, V.Buffer(), 8);
  return x;
}

// Raises 30125 "Numeric overflow in operator '%s'".
[[noreturn]] void RaiseNumericOverflow(const std::string& Operator);
// Whether X fits integer storage type Type.
inline bool FitsIntegerType(uint8_t Type, int64_t X) {
  switch (Type) {
    case bftSignedInt8: return X >= -128 && X <= 127;
    case bftSignedInt16: return X >= -32768 && X <= 32767;
    case bftSignedInt32: return X >= INT32_MIN && X <= INT32_MAX;
    case bftUnsignedInt8: return X >= 0 && X <= 255;
    case bftUnsignedInt16: return X >= 0 && X <= 65535;
    case bftUnsignedInt32: return X >= 0 && X <= UINT32_MAX;
    default: return true;
  }
}

// Stores X as a value of integer storage type Type (30125 with Operator when it does not fit).
void StoreInteger(TZYRVariant& Value, uint8_t Type, int64_t X, const char* Operator);
// Results are written into the value's own buffer, which is kept from row
// to row: straight over the last result when that was one of the same type.
template <class T>
inline void StoreFixed(TZYRVariant& Value, T X, uint8_t Type) {
  uint8_t* own = Value.OwnedBuffer();
  if (own != nullptr && !Value.IsNull() && Value.DataType() == Type && Value.DataSize() == sizeof X)
    std::memcpy(own, &X, sizeof X);
  else
    Value.SetBuffer(&X, sizeof X, true, Type);
}
inline void StoreDouble(TZYRVariant& Value, double X) { StoreFixed(Value, X, bftFloat); }
inline void StoreBoolean(TZYRVariant& Value, bool X) { StoreFixed<int16_t>(Value, X ? -1 : 0, bftLogical); }
// A non-null value read as a Boolean.
inline bool ReadBoolean(const TZYRVariant& Value) {
  if (Value.DataType() != bftLogical || Value.DataSize() < 2 || Value.IsNull()) return Value.GetAsBoolean();
  int16_t b;
  std::memcpy(&b, Value.Buffer(), sizeof b);
  return b != 0;
}

// Runs Body, turning the platform's overflow and range errors into 30125.
template <class F>
void GuardOverflow(const char* Operator, F&& Body) {
  try {
    Body();
  } catch (const std::overflow_error&) {
    RaiseNumericOverflow(Operator);
  } catch (const std::range_error&) {
    RaiseNumericOverflow(Operator);
  }
}

}  // namespace kv::engine::sql
