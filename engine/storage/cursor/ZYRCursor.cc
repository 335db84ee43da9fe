/*
 * Keeps the state of a cursor that does not depend on how a table is stored: the chosen index,
 * buffer sizes, position, saved record and field access. The record sizes must be set before
 * buffers are allocated or cleared, because both use them. Field access turns an output field
 * number into a table field number, then works on the null bit and the bytes of the record. BLOB
 * fields are read through the stream operations of the implementing class.
 */
#include "engine/storage/cursor/ZYRCursor.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/definitions/ZYRRecordFields.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"

namespace kv::engine {

// Constructor and destructor are defined here because the header only forward-declares the record
// bitmap, and destroying its unique_ptr needs the complete type.
TZYRCursor::TZYRCursor() = default;
TZYRCursor::~TZYRCursor() = default;

// Both checks come before the name is set, so a refused rename leaves the definitions unchanged.
void TZYRCursor::RenameField(const std::string& OldName, const std::string& NewName) {
  TZYRFieldDef* field = FFieldDefs.FindByName(OldName);
  if (field == nullptr) throw EZYRException::CreateFmt(30345, "Field '%s' not found", OldName);
  // A change of letter case only names the same field.
  const TZYRFieldDef* other = FFieldDefs.FindByName(NewName);
  if (other != nullptr && other != field)
    throw EZYRException::CreateFmt(30346, "Cannot rename field '%s'. Field '%s' already exists", OldName, NewName);
  field->SetName(NewName);
}

void TZYRCursor::RefreshDefs() {}

TZYRIndexDefs& TZYRCursor::GetIndexDefs() { return FIndexDefs; }

void TZYRCursor::ReservedOperation21() { throw EZYRException(11394, "Error - operation is not supported"); }

void TZYRCursor::ReservedOperation35() { throw EZYRException(11393, "Error - operation is not supported"); }

// The name is kept even when no definition matches, and the id of -1 then means physical order.
// The id is looked up only at this call, so the index definitions must be filled in first.
void TZYRCursor::SetIndexName(const std::string& Name) {
  FIndexName = Name;
  const TZYRIndexDef* def = FIndexDefs.FindByName(Name);
  FIndexID = def != nullptr ? def->GetObjectID() : -1;
}

TZYRMemoryBlock TZYRCursor::AllocRecordBuffer() const { return TZYRMemoryBlock(FRecordBufferSize, true); }

void TZYRCursor::FreeRecordBuffer(TZYRMemoryBlock& Buffer) { Buffer.Free(); }

// One byte shorter than a record buffer, as a key has no use for the byte after the record id.
TZYRMemoryBlock TZYRCursor::CursorAllocKeyBuffer() const { return TZYRMemoryBlock(FRecordWithIDSize, true); }

void TZYRCursor::CursorClearRecordBuffer(uint8_t* Buffer) {
  // Zeroing must come first, since the null bits and default values that InitRecord sets would
  // otherwise be erased. Buffer must hold at least the record with its id; a record buffer's last
  // byte is not touched.
  std::memset(Buffer, 0, static_cast<size_t>(FRecordWithIDSize));
  InitRecord(Buffer, false);
}

std::unique_ptr<TZYRCursorPosition> TZYRCursor::SavePosition() const {
  auto p = std::make_unique<TZYRCursorPosition>();
  p->BeforeFirst = FBeforeFirst;
  p->AfterLast = FAfterLast;
  p->RecordID = FRecordID;
  return p;
}

void TZYRCursor::RestorePosition(const TZYRCursorPosition& Position) {
  FBeforeFirst = Position.BeforeFirst;
  FAfterLast = Position.AfterLast;
  FRecordID = Position.RecordID;
}

// The position is stored last because it marks the copy as present. If allocating the copy throws,
// no position is kept and a later restore does nothing.
void TZYRCursor::SaveRecordBuffer() {
  DiscardSavedRecord();
  if (FRecordBuffer.Data() != nullptr) {
    // Never more than the buffer holds, whatever the sizes were set to.
    const int64_t size = FRecordSize > 0 ? std::min<int64_t>(FRecordSize, FRecordBuffer.Size()) : FRecordBuffer.Size();
    FSavedRecord = TZYRMemoryBlock(size);
    std::memcpy(FSavedRecord.Data(), FRecordBuffer.Data(), size_t(size));
  }
  FSavedPosition = SavePosition();
}

void TZYRCursor::RestoreRecordBuffer() {
  if (!FSavedPosition) return;
  RestorePosition(*FSavedPosition);
  // No saved bytes means the cursor had no record buffer at the save, so a buffer made since then
  // is dropped. Otherwise the copy is limited to the smaller block, in case the buffer was
  // replaced by one of another size.
  if (FSavedRecord.Data() == nullptr) {
    FRecordBuffer = TZYRMemoryBlock();
  } else if (FRecordBuffer.Data() != nullptr) {
    const int64_t size = std::min(FSavedRecord.Size(), FRecordBuffer.Size());
    std::memcpy(FRecordBuffer.Data(), FSavedRecord.Data(), size_t(size));
  }
  DiscardSavedRecord();
}

void TZYRCursor::DiscardSavedRecord() {
  FSavedPosition.reset();
  FSavedRecord = TZYRMemoryBlock();
}

bool TZYRCursor::HasFilters() const {
  return FFilterExpression != nullptr || FSecondFilterExpression != nullptr || static_cast<bool>(FFilterCallback);
}

int32_t TZYRCursor::GetSessionID() const { return FSession != nullptr ? FSession->GetSessionID() : SystemSessionID; }

// The cursor takes ownership and destroys its former bitmap, so a pointer obtained earlier from
// GetRecordBitmap must not be used afterwards.
void TZYRCursor::SetRecordBitmap(std::unique_ptr<TZYRRecordBitmap> V) { FRecordBitmap = std::move(V); }

// With 100 bytes of record data, the record with id takes 106 and the record buffer 107. Buffers
// already allocated keep their old size.
void TZYRCursor::SetRecordSizes(int32_t RecordDataSize, int32_t FirstFieldOffset) {
  FRecordDataSize = RecordDataSize;
  FRecordWithIDSize = RecordDataSize + TZYRRecordID::StoredSize;
  FRecordBufferSize = FRecordWithIDSize + 1;
  FRecordSize = FRecordBufferSize;
  FDataSetSize1 = FRecordBufferSize;
  FDataSetSize2 = RecordDataSize;
  FFirstFieldOffset = FirstFieldOffset;
}

bool TZYRCursor::CursorGetFieldData(int32_t FieldNo, const uint8_t* Buffer, void* Dest) const {
  const int32_t count = FProjectedFieldDefs.GetCount();
  if (FieldNo < 0 || FieldNo >= count)
    throw EZYRException::CreateFmt(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo, count);
  // The projected number only selects the definition; layout and null bit come from the table's
  // fields. If output field 0 records source field 3, table field 3 is read.
  return GetRecordFieldData(FProjectedFieldDefs.GetItem(FieldNo)->GetSourceFieldNo(), FFieldDefs, Dest, Buffer);
}

// Buffer is used as given, without the fallback to the current record that CursorSetFieldValue
// has.
void TZYRCursor::CursorSetFieldData(int32_t FieldNo, const void* Value, uint8_t* Buffer) {
  const int32_t count = FProjectedFieldDefs.GetCount();
  if (FieldNo < 0 || FieldNo >= count)
    throw EZYRException::CreateFmt(10006, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo, count);
  SetRecordFieldData(FProjectedFieldDefs.GetItem(FieldNo)->GetSourceFieldNo(), FFieldDefs, Value, Buffer);
}

// The caller supplies both error codes, so a bad number shows which operation and which numbering
// was used. For a projected field the recorded source number is checked as well, and that error
// reports the source number and the table's field count.
const TZYRFieldDef& TZYRCursor::FieldForNumber(int32_t FieldNo, bool ByTableField, int32_t TableCode,
                                               int32_t ProjectedCode) const {
  const TZYRFieldDefs& list = ByTableField ? FFieldDefs : FProjectedFieldDefs;
  const int32_t code = ByTableField ? TableCode : ProjectedCode;
  if (FieldNo < 0 || FieldNo >= list.GetCount())
    throw EZYRException::CreateFmt(code, "Invalid field number - FieldNo = %d, FieldCount = %d", FieldNo,
                                   list.GetCount());
  if (ByTableField) return *list.GetItem(FieldNo);
  // A projected field stands for the table field it records.
  const int32_t source = list.GetItem(FieldNo)->GetSourceFieldNo();
  if (source < 0 || source >= FFieldDefs.GetCount())
    throw EZYRException::CreateFmt(code, "Invalid field number - FieldNo = %d, FieldCount = %d", source,
                                   FFieldDefs.GetCount());
  return *FFieldDefs.GetItem(source);
}

void TZYRCursor::GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool Copy, bool ByTableField) {
  const TZYRFieldDef& field = FieldForNumber(FieldNo, ByTableField, 10317, 10737);
  // FieldForNumber has already thrown for a bad number, so this lookup stays within the list.
  const int32_t tableFieldNo = ByTableField ? FieldNo : FProjectedFieldDefs.GetItem(FieldNo)->GetSourceFieldNo();
  const uint8_t* record = FRecordBuffer.Data();
  // Null bits are indexed by table field number, not by projected number. Without a record buffer
  // every valid field reads as NULL.
  if (record == nullptr || IsBitSet(tableFieldNo, record)) {
    Value.Clear(field.GetBaseType());
    return;
  }
  if (IsBLOBType(field.GetBaseType())) {
    ReadBLOBValue(Value, field, tableFieldNo);
    return;
  }
  // Without Copy the value refers to the record buffer, so it must not be used once that buffer is
  // refilled or freed.
  Value.SetBuffer(record + field.GetMemoryOffset(), field.GetMemoryDataSize(), Copy, field.GetBaseType());
}

void TZYRCursor::ReadBLOBValue(TZYRVariant& Value, const TZYRFieldDef& Field, int32_t TableFieldNo) {
  // Clearing first gives the value its type and makes it NULL, which is also the result for a
  // missing or empty stream.
  Value.Clear(Field.GetBaseType());
  TZYRLocalBLOBStream* stream = OpenBLOB(false, TableFieldNo, TZYRLocalBLOBStream::bmRead);
  try {
    const int64_t size = stream != nullptr ? stream->Size() : 0;
    if (size > 0) {
      const int32_t terminator = Value.DataType() == bftWideMemo ? 2 : 1;
      // The data size is 32-bit and includes the terminator. For a wide memo the largest accepted
      // size is 2147483645 bytes; one more would overflow after adding 2.
      if (size > std::numeric_limits<int32_t>::max() - terminator) throw ERangeError();
      // Room for the zero terminator is part of the data size, so a 5-byte BLOB that is not a wide
      // memo gives 6.
      Value.SetDataSize(static_cast<int32_t>(size) + terminator);
      uint8_t* at = Value.OwnedBuffer();
      stream->Seek(0, os::soBeginning);
      ReadStreamBuffer(at, size, *stream, 10186);  // the typed value's data code
      std::memset(at + size, 0, static_cast<size_t>(terminator));
    }
  } catch (...) {
    // A failed read must not leave partial data in Value or the stream open, so both are undone
    // before the exception goes on.
    Value.Clear(Field.GetBaseType());
    CloseBLOB(TableFieldNo);
    throw;
  }
  CloseBLOB(TableFieldNo);
}

void TZYRCursor::CursorSetFieldValue(const TZYRVariant& Value, int32_t FieldNo, uint8_t* Buffer, bool ByTableField) {
  const TZYRFieldDef& field = FieldForNumber(FieldNo, ByTableField, 10318, 10738);
  const int32_t tableFieldNo = ByTableField ? FieldNo : FProjectedFieldDefs.GetItem(FieldNo)->GetSourceFieldNo();
  uint8_t* record = Buffer != nullptr ? Buffer : FRecordBuffer.Data();
  if (record == nullptr) throw EZYRException(10006, "Nil pointer occured");
  // NULL is handled before the BLOB refusal, so a BLOB field can be set to NULL here. Only the
  // null bit changes; the field's old bytes stay in the record.
  if (Value.IsNull()) {
    SetBitValue(true, tableFieldNo, record);
    return;
  }
  // Refused before the null bit changes, so the record stays as it was.
  if (IsBLOBType(field.GetBaseType()))
    throw EZYRException::CreateFmt(ByTableField ? 11589 : 11591,
                                   "Setting blob field value is not allowed in this method, FieldNo = %d, "
                                   "TableName = %s",
                                   FieldNo, FTableName);
  // Strings are cut to the field at a character boundary, empty kept as NULL.
  SetRecordFieldValue(tableFieldNo, FFieldDefs, Value, record);
}

}  // namespace kv::engine
