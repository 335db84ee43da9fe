// Negative result codes of the archive store, kept by each manager and by the
// archive object as their last error. 0 means no error.
#pragma once

#include <cstdint>

namespace kv::archive {

enum : int32_t {
  kbxErrNone = 0,
  kbxErrHandleNotOpen = -6,        // FileSetSize on a handle that is not open
  kbxErrPageHeaderRead = -7,       // page header read short (or page number outside the file)
  kbxErrPageHeaderWrite = -8,      // page header write short (or page number outside the file)
  kbxErrPageDataRead = -9,         // page data read short
  kbxErrPageDataWrite = -10,       // page data write short
  kbxErrPageChecksum = -11,        // page checksum mismatch or a damaged page header
  kbxErrPageDecrypt = -12,         // page decryption failed
  kbxErrPageEncrypt = -13,         // page encryption failed
  kbxErrNoBuffer = -14,            // rebuild: no page buffer
  kbxErrRenameRebuilt = -15,       // rebuild: the new archive cannot take the name
  kbxErrFileInUse = -16,           // FileCreate: an open file of that name exists
  kbxErrNoSpace = -17,             // no free pages: the archive file cannot grow
  kbxErrRepairMap = -18,           // repair: a file's pages cannot be mapped
  kbxErrRepairRead = -19,          // repair: a page of a file cannot be read
};

}  // namespace kv::archive
