// TZYRStream: base of the engine's streams. It adds to the byte stream a
// chunk size for whole-stream copies, a progress event that can abort them,
// a modified flag for BLOB streams, and a lock callers may take to share a
// stream between threads (no method takes it by itself).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/CriticalSection.h"
#include "platform/os/Stream.h"

namespace kv::engine {

using os::TStream;

class TZYRStream;

// Receives the stream, the progress in percent and an abort flag to set.
using TZYRProgressEvent = std::function<void(TZYRStream& Sender, double Percent, bool& Abort)>;

class TZYRStream : public TStream {
 public:
  static constexpr int32_t DefaultBlockSize = 102400;

  ~TZYRStream() override = default;

  // Calls OnProgress when one is assigned.
  void DoProgress(double Percent);

  // Copies the whole content, from position 0, into Dest at Dest's position,
  // in BlockSize chunks with progress; both positions are left as they were.
  void SaveToStream(TStream& Dest);
  // Replaces the content by the whole of Source.
  void LoadFromStream(TStream& Source);
  // Replaces the content by Size bytes of Source from Offset; both positions
  // are left as they were.
  void LoadFromStreamRange(TStream& Source, int64_t Size, int64_t Offset);

  virtual void Lock() { FLock.Enter(); }
  virtual void Unlock() { FLock.Leave(); }

  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t Value) { FBlockSize = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // True when the last copy was stopped by the progress event.
  bool Aborted() const { return FAbort; }

  TZYRProgressEvent OnProgress;

 protected:
  TZYRStream() = default;

 private:
  os::CriticalSection FLock;               // serialises callers that share the stream
  int32_t FBlockSize = DefaultBlockSize;   // chunk of whole-stream copies
  bool FModified = false;                  // set by BLOB streams when written or resized
  bool FAbort = false;                     // set through OnProgress to stop a copy
};

}  // namespace kv::engine
