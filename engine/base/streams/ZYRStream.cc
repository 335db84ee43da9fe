/*
 * Whole-stream copies run in chunks through one buffer, using the exact transfer routines, so a
 * short read or write raises instead of leaving a silent gap. A position keeper lives in an inner
 * block around each copy, so both streams are back in place before the closing 100 percent event
 * fires. The abort flag is cleared at the start of a copy and tested before each chunk; an abort
 * keeps what was already copied.
 */
#include "engine/base/streams/ZYRStream.h"

#include <algorithm>
#include <cstdint>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

// Puts both streams back where they were, on success and on failure alike.
class TPositionKeeper {
 public:
  TPositionKeeper(TStream& a, TStream& b) : FA(a), FB(b), FPosA(a.Position()), FPosB(b.Position()) {}
  ~TPositionKeeper() {
    try {
      FA.SetPosition(FPosA);
      FB.SetPosition(FPosB);
    } catch (...) {
      // a failing seek must not replace the error that is already on its way
    }
  }

 private:
  TStream& FA;
  TStream& FB;
  int64_t FPosA, FPosB;
};

}  // namespace

void TZYRStream::DoProgress(double Percent) {
  if (OnProgress) OnProgress(*this, Percent, FAbort);
}

void TZYRStream::SaveToStream(TStream& Dest) {
  if (FBlockSize <= 0) throw EZYRException(10418, "Stream block size = 0 is not allowed");
  {
    TPositionKeeper keep(*this, Dest);
    SetPosition(0);
    FAbort = false;
    // The handler may abort here already, before a byte is copied.
    DoProgress(0);
    int64_t size = Size();
    TZYRMemoryBlock buffer(FBlockSize);
    for (int64_t copied = 0; !FAbort && copied < size;) {
      int64_t n = std::min<int64_t>(FBlockSize, size - copied);
      ReadStreamBuffer(buffer.Data(), n, *this, 10146);
      WriteStreamBuffer(buffer.Data(), n, Dest, 10147);
      copied += n;
      DoProgress(static_cast<double>(copied) * 100 / static_cast<double>(size));
    }
  }
  if (!FAbort) DoProgress(100);
}

void TZYRStream::LoadFromStream(TStream& Source) { LoadFromStreamRange(Source, Source.Size(), 0); }

void TZYRStream::LoadFromStreamRange(TStream& Source, int64_t Size, int64_t Offset) {
  if (FBlockSize <= 0) throw EZYRException(10419, "Stream block size = 0 is not allowed");
  {
    TPositionKeeper keep(*this, Source);
    Source.SetPosition(Offset);
    // The old content is dropped before the first progress event, so an abort or a failed read
    // does not bring it back.
    SetSize(0);
    SetPosition(0);
    FAbort = false;
    DoProgress(0);
    int64_t sourceSize = Source.Size();
    int64_t end;
    // A negative Size copies nothing, and a sum that overflows is capped; the read then raises
    // 10148 where Source runs out.
    if (__builtin_add_overflow(Offset, std::max<int64_t>(Size, 0), &end)) end = INT64_MAX;
    TZYRMemoryBlock buffer(FBlockSize);
    for (int64_t at = Offset; !FAbort && at < end;) {
      int64_t n = std::min<int64_t>(FBlockSize, end - at);
      ReadStreamBuffer(buffer.Data(), n, Source, 10148);
      WriteStreamBuffer(buffer.Data(), n, *this, 10149);
      at += n;
      // The percentage is the place in Source, not in the range: 200 bytes from offset 600 of 1000
      // report 80.
      DoProgress(static_cast<double>(at) * 100 / static_cast<double>(sourceSize));
    }
  }
  if (!FAbort) DoProgress(100);
}

}  // namespace kv::engine
