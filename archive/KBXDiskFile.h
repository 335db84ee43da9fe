// TKBXDiskFile: a part kept in a file of the host, read and written at its
// own 64-bit position.
#pragma once

#include "archive/KBXAbstractFile.h"
#include "platform/os/FileHandle.h"

namespace kv::archive {

class TKBXDiskFile : public TKBXAbstractFile {
 public:
  using TKBXAbstractFile::TKBXAbstractFile;
  ~TKBXDiskFile() override = default;

  void SetExclusive(bool Value) override;
  void SetReadOnly(bool Value) override;
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override;
  void Close() override;
  void Flush() override;
  // Opens (CreateNew: creates or truncates) the file; raises nothing.
  bool Open(bool CreateNew) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

  bool IsOpen() const { return FHandle.IsOpen(); }

 private:
  kv::os::FileHandle FHandle;  // the open file; closed while the part is
  int64_t FPosition = 0;       // file position used by Read and Write
};

}  // namespace kv::archive
