// TKBXMemoryFile: a part held in a growable memory buffer (archives kept in memory).
#pragma once

#include <memory>
#include <vector>

#include "archive/KBXAbstractFile.h"

namespace kv::archive {

class TKBXMemoryFile : public TKBXAbstractFile {
 public:
  using TKBXAbstractFile::TKBXAbstractFile;

  void SetSize(int64_t NewSize) override;
  void Close() override { FStream.reset(); }
  void Flush() override {}
  bool Open(bool CreateNew) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 private:
  std::unique_ptr<std::vector<uint8_t>> FStream;  // the part's bytes; absent while closed
  int64_t FPosition = 0;                          // stream position, may lie past the end
};

}  // namespace kv::archive
