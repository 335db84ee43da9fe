// TZYRTemporaryStream: a stream that lives in memory up to MaxMemorySize
// bytes and moves, once and for good, into a nameless temporary file on
// the first write or resize that would take it past that. The file holds the bytes
// only enciphered, under a key of its own that lives in memory only, so a
// value spilled from an encrypted database never reaches the disk in clear.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRSpillFileStream.h"

namespace kv::engine {

class TZYRTemporaryStream : public TZYRStream {
 public:
  static constexpr int64_t MaxMemorySize = 1048576;

  TZYRTemporaryStream();
  ~TZYRTemporaryStream() override = default;

  int64_t Read(void* Buffer, int64_t Count) override { return Current().Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override { return Current().Seek(Offset, Origin); }
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return Current().Size(); }
  int64_t Position() override { return Current().Position(); }

  bool UsesMemory() const { return FFile == nullptr; }
  // The file the stream moved into; nil while it is in memory.
  TZYRSpillFileStream* FileStream() const { return FFile.get(); }

 private:
  // Moves the content, and the position, into a new spill file.
  void MoveToFile();
  TZYRStream& Current() { return FFile ? static_cast<TZYRStream&>(*FFile) : *FMemory; }

  std::unique_ptr<TZYRMemoryStream> FMemory;  // the content while in memory
  std::unique_ptr<TZYRSpillFileStream> FFile;     // the content once moved to a file
};

}  // namespace kv::engine
