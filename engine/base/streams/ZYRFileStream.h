// TZYRFileStream: an engine stream over an operating-system file, opened
// with the engine's open-mode bits (access and share mode) or created anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/streams/ZYRStream.h"
#include "platform/os/FileHandle.h"

namespace kv::engine {

// Open modes: access in the low bits, sharing in bits 4-6; fmCreate creates
// (or empties) the file for reading and writing, shared with nobody.
constexpr uint32_t fmCreate = 0xFFFF;
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareCompat = 0x0000;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyRead = 0x0030;
constexpr uint32_t fmShareDenyNone = 0x0040;

class TZYRFileStream : public TZYRStream {
 public:
  // Raises 10104 when a file cannot be created, 10105 when it cannot be opened.
  TZYRFileStream(const std::string& FileName, uint32_t Mode);
  // A new file in the engine's temporary folder that has no name and
  // disappears when the stream is freed (or the process ends).
  static std::unique_ptr<TZYRFileStream> CreateTemporary();
  ~TZYRFileStream() override = default;

  // A failed transfer returns 0 bytes; the caller's count check reports it.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Returns the new position, or -1 when it cannot be set (a negative
  // position); the position is then unchanged.
  int64_t Seek(int64_t Offset, int Origin) override;
  // Cuts or extends the file; the position stays, or moves back to the new
  // end. Raises std::system_error when the system refuses.
  void SetSize(int64_t NewSize) override;
  int64_t Size() override;
  int64_t Position() override;

  const std::string& FileName() const { return FFileName; }
  uint32_t Mode() const { return FMode; }
  os::FileHandle& Handle() { return FHandle; }

 private:
  TZYRFileStream() = default;

  os::FileHandle FHandle;  // open for the stream's whole life
  std::string FFileName;   // empty for a temporary file without a name
  uint32_t FMode = fmCreate;
};

}  // namespace kv::engine
