// TZYRMemoryStream: a stream over one engine memory block that it owns. The
// block grows geometrically, so it may be larger than Size(); the bytes from
// Size() on are not part of the stream.
#pragma once

#include <cstdint>

#include "engine/base/streams/ZYRStream.h"

namespace kv::engine {

class TZYRMemoryStream : public TZYRStream {
 public:
  // Adopts Memory, an engine block, with Size bytes of content, or with the
  // whole block when Size is negative; nil gives an empty stream.
  explicit TZYRMemoryStream(void* Memory = nullptr, int64_t Size = 0);
  ~TZYRMemoryStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  // Grows the stream to Position + Count when that lies past its end; a gap
  // between the old end and the position reads as zeros.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // The position may be set anywhere, also below 0 or past the end; reading
  // and writing there move nothing (below 0) or grow the stream (past the end).
  int64_t Seek(int64_t Offset, int Origin) override;
  // Added bytes are 0; a position past the new end moves back to it.
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FSize; }
  int64_t Position() override { return FPosition; }

  // The content's first byte; nil while the stream is empty.
  uint8_t* Memory() const { return FMemory; }

 private:
  void Reserve(int64_t Needed);

  uint8_t* FMemory = nullptr;  // engine block, nil while empty
  int64_t FCapacity = 0;       // bytes of the block
  int64_t FSize = 0;           // bytes of content, at most FCapacity
  int64_t FPosition = 0;       // may be negative or past FSize
};

}  // namespace kv::engine
