// Stored-file streams derive from the platform stream (64-bit positions).
// TKBXUserFileStream: the raw bytes of one stored file through an archive
// handle; the handle is closed with the stream. A stream opened by name holds
// a write batch of the archive's pages while it lives (so the directory page,
// the free-space maps and the data pages a small file touches are written
// once each); WriteOut and the stream's end write them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Stream.h"

namespace kv::archive {

class TParcelon;

using TKBXStream = kv::os::TStream;

class TKBXUserFileStream : public TKBXStream {
 public:
  TKBXUserFileStream(TParcelon* Archive, const std::string& FileName, uint16_t Mode,
                     const std::string& Password, const std::string& Question,
                     const std::string& Answer);
  // Takes over a handle the archive has opened already.
  TKBXUserFileStream(TParcelon* Archive, int32_t Handle);
  ~TKBXUserFileStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override;
  int32_t Handle() const { return FHandle; }
  TParcelon& Archive() { return *FArchive; }
  // Writes the pages the stream's batch keeps; raises when that fails.
  void WriteOut();

 private:
  TParcelon* FArchive;
  int32_t FHandle;
  bool FBatch = false;  // this stream holds a write batch
};

}  // namespace kv::archive
