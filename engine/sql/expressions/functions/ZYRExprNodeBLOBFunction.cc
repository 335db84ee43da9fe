/*
 * Decodes a BLOB literal once, when the node is built, so that Evaluate merely hands out the
 * stored value for every row.
 */
#include "engine/sql/expressions/functions/ZYRExprNodeBLOBFunction.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

TZYRExprNodeBLOBFunction::TZYRExprNodeBLOBFunction(std::string_view Literal, int Format)
    : TZYRExprNode(eoToBLOB) {
  int32_t size = 0;
  TZYRBuffer bytes;
  try {
    // Any format other than bfHEX is decoded as MIME64.
    bytes = Format == bfHEX ? DecodeHEXBLOBLiteral(Literal, size) : DecodeMIME64BLOBLiteral(Literal, size);
  } catch (const EZYRException&) {
    // Engine errors keep their own code; other exceptions become 11344.
    throw;
  } catch (const std::exception&) {
    throw EZYRException::CreateFmt(11344, "Error - cannot convert BLOB value \"%s\", format = %d", std::string(Literal),
                                   Format);
  }
  FValue.Clear(bftBLOB);
  // A literal that decodes to no bytes leaves the value as Clear set it.
  if (bytes && size > 0) FValue.SetBuffer(bytes.get(), size, true, bftBLOB);
}

TZYRVariant& TZYRExprNodeBLOBFunction::Evaluate() {
  if (FOperator != eoToBLOB) RaiseUnknownOperator(11343, FOperator);
  return FValue;
}

}  // namespace kv::engine::sql
