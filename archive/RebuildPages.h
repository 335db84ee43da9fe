// The page copy of a rebuild and a salvage: a stored file's data pages move
// from an old archive into a new one as stored (sealed pages stay sealed
// under the shared master key) or re-sealed when the password changes.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/PageFileManager.h"
#include "archive/UserFilePageMapManager.h"

namespace kv::archive {

// Copies OldPages (the old file's data pages in order) into the new file New,
// whose size becomes Old's. False when the file must be dropped (Repair and a
// page that fails); Damaged receives the indexes of pages copied as read
// although they failed their check.
bool CopyFilePages(TPageFileManager& OldPFM, const std::vector<int32_t>& OldPages,
                   const TKBXDirEntry& Old, TPageFileManager& NewPFM,
                   TUserFilePageMapManager& NewUFM, TKBXDirEntry& New, bool Repair,
                   bool ChangePassword, bool NewEncrypted, int32_t& Error,
                   std::vector<int32_t>& Damaged);

}  // namespace kv::archive
