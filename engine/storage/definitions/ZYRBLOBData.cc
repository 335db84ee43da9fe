#include "engine/storage/definitions/ZYRBLOBData.h"

#include "common/Endian.h"

namespace kv::engine {

namespace {

// The mark sits inside the slot: the memory slot of a BLOB (8 bytes) is
// longer than its disk part (a 6-byte reference) by exactly the mark.
int64_t MarkOffset(const TZYRFieldDef& FieldDef) {
  return int64_t(FieldDef.GetMemoryOffset()) + FieldDef.GetDiskDataSize();
}

}  // namespace

bool IsBLOBDataAssigned(const uint8_t* Buffer, const TZYRFieldDef& FieldDef) {
  return LoadLE16(Buffer + MarkOffset(FieldDef)) == BLOBDataAssignedMark;
}

void SetBLOBDataMark(bool Assigned, uint8_t* Buffer, const TZYRFieldDef& FieldDef) {
  StoreLE16(Buffer + MarkOffset(FieldDef), Assigned ? BLOBDataAssignedMark : BLOBDataNotAssignedMark);
}

}  // namespace kv::engine
