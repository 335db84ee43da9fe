/*
 * Raises the engine's numeric overflow error and stores a 64-bit integer in the width of a given
 * storage type. The range is checked first, so the narrowing casts lose nothing.
 */
#include "engine/sql/expressions/nodes/ZYRExprNumbers.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

void RaiseNumericOverflow(const std::string& Operator) {
  throw EZYRException::CreateFmt(30125, "Numeric overflow in operator '%s'", Operator);
}

void StoreInteger(TZYRVariant& Value, uint8_t Type, int64_t X, const char* Operator) {
  // For bftUnsignedInt8, 300 raises 30125 here, while 200 passes and is stored in one byte.
  if (!FitsIntegerType(Type, X)) RaiseNumericOverflow(Operator);
  auto store = [&](auto x) { StoreFixed(Value, x, Type); };
  switch (Type) {
    case bftSignedInt8: store(static_cast<int8_t>(X)); break;
    case bftSignedInt16: store(static_cast<int16_t>(X)); break;
    case bftSignedInt32: store(static_cast<int32_t>(X)); break;
    case bftUnsignedInt8: store(static_cast<uint8_t>(X)); break;
    case bftUnsignedInt16: store(static_cast<uint16_t>(X)); break;
    case bftUnsignedInt32: store(static_cast<uint32_t>(X)); break;
    default: store(X); break;
  }
}

}  // namespace kv::engine::sql
