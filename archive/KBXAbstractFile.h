// TKBXAbstractFile: one physical part of an archive's logical file, with
// 64-bit positions. TKBXDiskFile keeps it in a file of the host,
// TKBXMemoryFile in memory.
#pragma once

#include <cstdint>
#include <string>

namespace kv::archive {

class TKBXAbstractFile {
 public:
  TKBXAbstractFile(std::string FileName, bool ReadOnly, bool Exclusive);
  virtual ~TKBXAbstractFile() = default;
  TKBXAbstractFile(const TKBXAbstractFile&) = delete;
  TKBXAbstractFile& operator=(const TKBXAbstractFile&) = delete;

  virtual void SetExclusive(bool Value) { FExclusive = Value; }
  void SetPosition(int64_t Pos) { Seek(Pos, 0); }
  int64_t GetPosition() { return Seek(0, 1); }
  virtual void SetReadOnly(bool Value) { FReadOnly = Value; }
  virtual void SetSize(int64_t NewSize) = 0;
  virtual int64_t GetSize();
  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual bool Open(bool CreateNew) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Origin 0 from the beginning, 1 from the current position, 2 from the end.
  // A target before 0 leaves the position and gives -1.
  virtual int64_t Seek(int64_t Offset, int Origin) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;

  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  void Reopen();
  // Copies Count bytes from Source's position (Count 0: all of Source from its start).
  int64_t CopyFrom(TKBXAbstractFile& Source, int64_t Count);

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Name) { FFileName = Name; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }

 protected:
  std::string FFileName;  // full path of the part
  bool FReadOnly;         // opened for reading only
  bool FExclusive;        // opened without sharing
};

}  // namespace kv::archive
