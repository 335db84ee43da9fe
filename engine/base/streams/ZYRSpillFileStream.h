// TZYRSpillFileStream: a stream over a nameless temporary file (it never
// appears in the temporary folder and vanishes with the stream) whose bytes
// reach the file only enciphered, with a TZYRSpillCipher of its own. Reads,
// writes, seeks and resizes behave as on a plain file stream, also past the
// end: room that was never written (a seek past the end, a grown size) stays
// a hole in the file and reads as zero bytes.
//
// Invariants: FSize is the file's size; every byte of [0, FSize) outside
// FHoles was written through the cipher; FHoles holds disjoint, non-adjacent
// ranges inside [0, FSize).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/base/crypto/ZYRSpillCipher.h"
#include "engine/base/streams/ZYRStream.h"
#include "platform/os/FileHandle.h"

namespace kv::engine {

class TZYRSpillFileStream : public TZYRStream {
 public:
  // Creates the file in the engine's temporary folder; raises 10104 when it cannot.
  TZYRSpillFileStream();
  ~TZYRSpillFileStream() override = default;

  // A failed transfer moves fewer bytes (a read none); the caller's count check reports it.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Returns the new position, or -1 when it cannot be set (a negative
  // position); the position is then unchanged.
  int64_t Seek(int64_t Offset, int Origin) override;
  // Cuts or extends; the position stays, or moves back to the new end.
  // Raises 10109 when the system refuses.
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FSize; }
  int64_t Position() override { return FPosition; }

  // The file, for callers that check where it lies and what it holds.
  const os::FileHandle& Handle() const { return FHandle; }

 private:
  void AddHole(int64_t From, int64_t To);
  void FillHole(int64_t From, int64_t To);  // [From, To) now holds written bytes
  void ZeroHoles(int64_t At, uint8_t* Buffer, int64_t Count) const;

  os::FileHandle FHandle;             // the unlinked file, open for the stream's whole life
  TZYRSpillCipher FCipher;            // this stream's own key
  int64_t FPosition = 0;              // the stream's position
  int64_t FSize = 0;                  // the file's size
  std::map<int64_t, int64_t> FHoles;  // start -> end of room never written
  std::vector<uint8_t> FScratch;      // enciphered bytes on their way to the file
};

}  // namespace kv::engine
