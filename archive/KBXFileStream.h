// TKBXFileStream: the stored-file stream the application and the export use.
// It wraps the compressed stream, refuses writes on a read-only open, copies
// whole files to and from the host and reports progress.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/KBXAdvancedFileStream.h"

namespace kv::archive {

class TKBXFileStream : public TKBXStream {
 public:
  // Mode 0xFFFF creates the stored file (Password, Question and Answer give
  // it its own password); other modes open it, (Mode & 3) == 0 read-only.
  TKBXFileStream(TParcelon* Archive, const std::string& FileName, uint16_t Mode,
                 const std::string& Password = {}, const std::string& Question = {},
                 const std::string& Answer = {}, uint8_t CompressionLevel = 0);
  // A read-only stream over a handle the archive opened (by slot, say).
  TKBXFileStream(TParcelon* Archive, int32_t Handle, const std::string& FileName);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override { return FStream->Seek(Offset, Origin); }
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FStream->Size(); }
  void SaveToFile(const std::string& HostFileName);
  void SaveToFd(int Fd, const std::string& HostName);
  // The whole content into Out (a file that fits in memory).
  void SaveToMemory(std::vector<uint8_t>& Out);
  void LoadFromFile(const std::string& HostFileName);
  void Flush() { FStream->WriteOut(); }

  bool ReadOnly() const { return FReadOnly; }
  TKBXAdvancedFileStream& Inner() { return *FStream; }
  TKBXStreamProgressEvent OnProgress;

 private:
  std::unique_ptr<TKBXAdvancedFileStream> FStream;
  std::string FFileName;
  bool FReadOnly;
};

}  // namespace kv::archive
