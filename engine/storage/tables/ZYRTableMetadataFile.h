// TZYRTableMetadataFile and TZYRTableMostUpdatedFile: a table's definition
// and the parts of it that change often (sequences, index definitions), each
// an opaque byte string in a cached internal file owned by the table.
#pragma once

#include <cstdint>

#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/pages/ZYRPageVisibility.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRTableMetadataFile : public TZYRInternalDBFile {
 public:
  explicit TZYRTableMetadataFile(TZYRPageManager* PageManager);

  int32_t CreateFile(int32_t SessionID, int32_t OwnerID);
  // Replaces the stream's content by the file's; the stream ends at position 0.
  void ReadToStream(int32_t SessionID, int32_t FirstPageNo, os::TStream& Stream);
  // Writes the whole stream as the file's content.
  void WriteFromStream(int32_t SessionID, int32_t FirstPageNo, os::TStream& Stream);
};

class TZYRTableMostUpdatedFile : public TZYRInternalDBFile {
 public:
  TZYRTableMostUpdatedFile(TZYRPageManager* PageManager, TZYRPageVisibility* Visibility = nullptr);

  int32_t CreateFile(int32_t SessionID, int32_t OwnerID);
};

}  // namespace kv::engine
