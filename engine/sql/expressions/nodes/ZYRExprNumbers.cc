#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

#include <limits>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

void RaiseNumericOverflow(const std::string& Operator) {
  throw EZYRException::CreateFmt(30125, "Numeric overflow in operator '%s'", Operator);
}

bool FitsIntegerType(uint8_t Type, int64_t X) {
  int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  switch (Type) {
    case bftSignedInt8: lo = -128; hi = 127; break;
    case bftSignedInt16: lo = -32768; hi = 32767; break;
    case bftSignedInt32: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max(); break;
    case bftUnsignedInt8: lo = 0; hi = 255; break;
    case bftUnsignedInt16: lo = 0; hi = 65535; break;
    case bftUnsignedInt32: lo = 0; hi = 4294967295; break;
    default: break;
  }
  return X >= lo && X <= hi;
}

void StoreInteger(TZYRVariant& Value, uint8_t Type, int64_t X, const char* Operator) {
  if (!FitsIntegerType(Type, X)) RaiseNumericOverflow(Operator);
  if (Value.DataType() != Type || Value.IsByReference()) Value.Clear(Type);
  switch (Type) {
    case bftSignedInt8: Value.SetAsShortInt(static_cast<int8_t>(X)); break;
    case bftSignedInt16: Value.SetAsSmallInt(static_cast<int16_t>(X)); break;
    case bftSignedInt32: Value.SetAsInteger(static_cast<int32_t>(X)); break;
    case bftUnsignedInt8: Value.SetAsByte(static_cast<uint8_t>(X)); break;
    case bftUnsignedInt16: Value.SetAsWord(static_cast<uint16_t>(X)); break;
    case bftUnsignedInt32: Value.SetAsCardinal(static_cast<uint32_t>(X)); break;
    default: Value.SetAsLargeInt(X); break;
  }
}

}  // namespace kv::engine::sql
