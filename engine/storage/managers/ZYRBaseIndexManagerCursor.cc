// TZYRBaseIndexManager, the cursor side: a cursor's session, buffers and
// position become the row change the indexes are kept in step with.
#include "engine/storage/cursor/ZYRBaseSession.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"

namespace kv::engine {

namespace {

// Record and OldRecord point straight into the cursor's buffers, so the result holds only while
// the cursor keeps those buffers and its position, and it is built afresh for each call. A cursor
// without a session counts as outside a transaction.
TZYRIndexedRow RowOf(TZYRCursor& Cursor) {
  TZYRIndexedRow row;
  row.SessionID = Cursor.GetSessionID();
  row.InTransaction = Cursor.GetSession() != nullptr && Cursor.GetSession()->InTransaction();
  row.Record = Cursor.GetRecordBuffer().Data();
  row.OldRecord = Cursor.GetOldRecordBuffer().Data();
  row.RecordID = Cursor.GetRecordID();
  return row;
}

}  // namespace

int32_t TZYRBaseIndexManager::AddIndex(TZYRCursor* Cursor, TZYRIndexDef& Def) {
  return AddIndex(Cursor->GetSessionID(), Def);
}

void TZYRBaseIndexManager::BuildIndex(TZYRCursor* Cursor, TZYRIndexDef& Def) {
  BuildIndex(Cursor->GetSessionID(), Def);
}

void TZYRBaseIndexManager::InsertRecord(TZYRCursor* Cursor) { InsertRecord(RowOf(*Cursor)); }

void TZYRBaseIndexManager::UpdateRecord(TZYRCursor* Cursor) { UpdateRecord(RowOf(*Cursor)); }

// The stored row is re-read into the cursor's own record buffer, replacing what was there.
// DeleteRecordKeys is the variant for a buffer that must stay as it is.
void TZYRBaseIndexManager::DeleteRecord(TZYRCursor* Cursor) { DeleteRecord(RowOf(*Cursor)); }

void TZYRBaseIndexManager::DeleteRecordKeys(TZYRCursor* Cursor) { DeleteRecordKeys(RowOf(*Cursor)); }

}  // namespace kv::engine
