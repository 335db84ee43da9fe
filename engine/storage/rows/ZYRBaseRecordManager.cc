/*
 * Defaults for a row store: edits answer false, streams and loaded rows are ignored, and the count
 * is the plain counter. The delete with a callback is built on the virtual GetNextRecord and
 * DeleteRecord, so a subclass that supplies those two gets it ready made.
 */
#include "engine/storage/rows/ZYRBaseRecordManager.h"

#include "engine/storage/rows/ZYRNavigationInfo.h"

namespace kv::engine {

int64_t TZYRBaseRecordManager::GetRecordCount() { return FRecordCount; }

bool TZYRBaseRecordManager::UpdateRecord(uint8_t*, const TZYRRecordID&, int32_t) { return false; }

bool TZYRBaseRecordManager::DeleteRecord(const TZYRRecordID&, int32_t) { return false; }

void TZYRBaseRecordManager::DeleteStoredRecord(const TZYRRecordID& RecordID, int32_t Session, uint8_t* Record,
                                               bool /*OutOfRow*/, const std::function<void()>& BeforeDelete) {
  TZYRNavigationInfo info;
  info.SessionID = Session;
  info.Mode = nmCurrent;
  info.RecordID = RecordID;
  info.RecordBuffer = Record;
  GetNextRecord(info);
  // The delete below follows either way; a missing row only skips the callback.
  if (info.Status != nsNotFound) BeforeDelete();
  DeleteRecord(RecordID, Session);
}

void TZYRBaseRecordManager::LoadFromStream(os::TStream&) {}

void TZYRBaseRecordManager::SaveToStream(os::TStream&) {}

void TZYRBaseRecordManager::AppendLoadedRecord(const uint8_t*, int32_t&) {}

}  // namespace kv::engine
