// TZYRBTreeIndex, the cursor side: a cursor's row entered, removed or moved.
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/index/ZYRBTreeIndex.h"

namespace kv::engine {

namespace {

// Hands a cursor's row to the record-level methods as raw pointers, checking each buffer first
// because MakeKey reads the record directly.
const uint8_t* CheckedBuffer(const TZYRMemoryBlock& Buffer) {
  if (Buffer.Data() == nullptr) throw EZYRException(20076, "Pointer is nil");
  return Buffer.Data();
}

}  // namespace

void TZYRBTreeIndex::InsertKey(TZYRCursor& Cursor) {
  InsertRecordKey(Cursor.GetSessionID(), CheckedBuffer(Cursor.GetRecordBuffer()), Cursor.GetRecordID());
}

// The current buffer must still hold the key values the row was indexed under, or the delete
// raises 20027.
void TZYRBTreeIndex::DeleteKey(TZYRCursor& Cursor) {
  DeleteRecordKey(Cursor.GetSessionID(), CheckedBuffer(Cursor.GetRecordBuffer()), Cursor.GetRecordID());
}

void TZYRBTreeIndex::UpdateKey(TZYRCursor& Cursor) {
  // Both buffers are checked before the call, so a missing one raises before the old entry is
  // deleted.
  UpdateRecordKey(Cursor.GetSessionID(), CheckedBuffer(Cursor.GetOldRecordBuffer()),
                  CheckedBuffer(Cursor.GetRecordBuffer()), Cursor.GetRecordID());
}

}  // namespace kv::engine
