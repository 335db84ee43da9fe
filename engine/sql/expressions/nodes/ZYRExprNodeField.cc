/*
 * Reads a field's value either from a record buffer laid out by a cursor or from a field source.
 * BindCursor and BindOperator replace each other's binding, and each fills in the field number and
 * types that Evaluate relies on, so one of them has to run first. A record buffer takes priority
 * in Evaluate. SetRecordBuffer can point the node at another record without a new lookup, as long
 * as that record has the bound cursor's layout.
 */
#include "engine/sql/expressions/nodes/ZYRExprNodeField.h"

#include <strings.h>

#include <cstring>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRCursor.h"

namespace kv::engine::sql {

namespace {

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

void TZYRExprNodeField::BindCursor(TZYRCursor* Cursor) {
  if (Cursor == nullptr) throw EZYRException(30202, "Value is Null");
  FSource = nullptr;
  FCursor = Cursor;
  const TZYRFieldDefs& fields = Cursor->GetFieldDefs();
  int32_t no = fields.IndexOfName(FFieldName);
  // A name missing from the cursor's own fields may be a projected one; it is mapped back to its
  // source field number, because the offsets below come from the source definition.
  if (no < 0) {
    const TZYRFieldDefs& projected = Cursor->GetProjectedFieldDefs();
    const int32_t p = projected.IndexOfName(FFieldName);
    if (p >= 0) no = projected.GetItem(p)->GetSourceFieldNo();
  }
  if (no < 0 || no >= fields.GetCount())
    throw EZYRException::CreateFmt(30115, "Field '%s' not found", FFieldName);
  const TZYRFieldDef& f = *fields.GetItem(no);
  FFieldNo = no;
  FDataType = f.GetAdvancedType();
  FBaseType = f.GetBaseType();
  FDataSize = f.GetSize();
  FMemoryOffset = f.GetMemoryOffset();
  FMemoryDataSize = f.GetMemoryDataSize();
  SetRecordBuffer(Cursor->GetRecordBuffer().Data());
}

void TZYRExprNodeField::BindOperator(TZYRExprFieldSource* Operator) {
  // Clearing the buffer as well makes Evaluate ask the source; with a null Operator the node is
  // left unbound and Evaluate raises 30196.
  FCursor = nullptr;
  FRecordBuffer = nullptr;
  FSource = Operator;
  if (Operator == nullptr) return;
  TZYRExprFieldInfo info;
  if (Operator->FindFields(FFieldName, FTableName, info) != 1)
    throw EZYRException::CreateFmt(30197, "Field '%s' not found", FTableName + "." + FFieldName);
  FFieldNo = info.FieldNo;
  FDataType = info.DataType;
  FBaseType = AdvancedTypeToBaseType(info.DataType);
  FDataSize = info.DataSize;
}

void TZYRExprNodeField::SetRecordBuffer(uint8_t* Buffer) { FRecordBuffer = Buffer; }

bool TZYRExprNodeField::CanBindOperator(TZYRExprFieldSource* Operator) const {
  if (Operator == nullptr) return false;
  TZYRExprFieldInfo info;
  try {
    return Operator->FindFields(FFieldName, FTableName, info) == 1;
  } catch (...) {
    // A lookup that throws counts as unable to bind, so callers can probe sources without handling
    // errors.
    return false;
  }
}

TZYRVariant& TZYRExprNodeField::Evaluate() {
  if (FRecordBuffer != nullptr) {
    if (FCursor == nullptr) {
      FValue.Clear(FBaseType);
      throw EZYRException(11300, "Nil pointer occured");
    }
    // A set bit at the field's number means there is no value to read, and the bytes at its offset
    // are ignored.
    if (IsBitSet(FFieldNo, FRecordBuffer)) {
      FValue.Clear(FBaseType);
    } else if (IsBLOBType(FBaseType)) {
      ReadThroughCursor();
    } else {
      FValue.SetBuffer(FRecordBuffer + FMemoryOffset, FMemoryDataSize, false, FBaseType);
    }
    return FValue;
  }
  FValue.Clear(FBaseType);
  if (FSource != nullptr && FFieldNo != -1) {
    FSource->GetFieldValue(FFieldNo, FValue);
    return FValue;
  }
  throw EZYRException(30196, "Dataset and AO not assigned");
}

void TZYRExprNodeField::ReadThroughCursor() {
  TZYRMemoryBlock& current = FCursor->GetRecordBuffer();
  // The record is already in place, or the cursor has no buffer to lend, so it is read directly.
  if (current.Data() == FRecordBuffer || current.Data() == nullptr) {
    FCursor->GetFieldValue(FValue, FFieldNo, true, true);
    return;
  }
  // The cursor reads BLOBs from its current record: lend it this buffer's
  // bytes and put its own back afterwards, also on failure.
  const auto size = static_cast<size_t>(FCursor->GetRecordBufferSize());
  std::vector<uint8_t> kept(current.Data(), current.Data() + size);
  // Copies the cursor's full record size, so FRecordBuffer must be at least that long.
  std::memcpy(current.Data(), FRecordBuffer, size);
  try {
    FCursor->GetFieldValue(FValue, FFieldNo, true, true);
  } catch (...) {
    std::memcpy(current.Data(), kept.data(), size);
    throw;
  }
  std::memcpy(current.Data(), kept.data(), size);
}

uint8_t TZYRExprNodeField::GetDataType() {
  if (FDataType == aftUnknown) throw EZYRException(30284, "Cannot determine expression type");
  return FDataType;
}

void TZYRExprNodeField::ResolveSelectListAliases(const std::vector<TZYRExprAlias>& Items) {
  for (const TZYRExprAlias& item : Items) {
    if (item.IsExpression || !SameName(item.Alias, FFieldName)) continue;
    // The first matching plain alias ends the search, and a qualified name stays as it is. With
    // price AS cost, cost becomes price, which is the name a later bind looks up.
    if (FTableName.empty()) {
      FFieldName = item.FieldName;
      FTableName = item.TableName;
    }
    return;
  }
}

}  // namespace kv::engine::sql
