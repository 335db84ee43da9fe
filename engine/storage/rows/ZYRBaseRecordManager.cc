#include "engine/storage/rows/ZYRBaseRecordManager.h"

namespace kv::engine {

int64_t TZYRBaseRecordManager::GetRecordCount() { return FRecordCount; }

bool TZYRBaseRecordManager::UpdateRecord(uint8_t*, const TZYRRecordID&, int32_t) { return false; }

bool TZYRBaseRecordManager::DeleteRecord(const TZYRRecordID&, int32_t) { return false; }

void TZYRBaseRecordManager::LoadFromStream(os::TStream&) {}

void TZYRBaseRecordManager::SaveToStream(os::TStream&) {}

void TZYRBaseRecordManager::AppendLoadedRecord(const uint8_t*, int32_t&) {}

}  // namespace kv::engine
