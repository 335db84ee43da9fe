/*
 * Forwards stream calls to an inner stream kept in a shared state, until Detach takes that stream
 * away.
 */
#include "engine/storage/disktable/ZYRDetachableStream.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

TZYRDetachableStream::TZYRDetachableStream(std::unique_ptr<os::TStream> Inner, std::string TableName)
    : FState(std::make_shared<TState>()) {
  FState->Inner = std::move(Inner);
  FState->TableName = std::move(TableName);
}

template <class F>
auto TZYRDetachableStream::Use(F&& Body) {
  // Held through the check and the whole call, so Detach waits for a running read or write instead
  // of freeing the stream under it.
  std::lock_guard lock(FState->Lock);
  if (!FState->Inner)
    throw EZYRException::CreateFmt(10632, "Cannot use BLOB stream. Table '%s' was closed", FState->TableName);
  return Body(*FState->Inner);
}

int64_t TZYRDetachableStream::Read(void* Buffer, int64_t Count) {
  return Use([&](os::TStream& S) { return S.Read(Buffer, Count); });
}

int64_t TZYRDetachableStream::Write(const void* Buffer, int64_t Count) {
  return Use([&](os::TStream& S) { return S.Write(Buffer, Count); });
}

int64_t TZYRDetachableStream::Seek(int64_t Offset, int Origin) {
  return Use([&](os::TStream& S) { return S.Seek(Offset, Origin); });
}

void TZYRDetachableStream::SetSize(int64_t NewSize) {
  Use([&](os::TStream& S) { S.SetSize(NewSize); });
}

void TZYRDetachableStream::Detach(TState& State) {
  // Declared before the lock, so it is destroyed after the unlock and the inner stream is freed
  // outside the lock.
  std::unique_ptr<os::TStream> freed;
  std::lock_guard lock(State.Lock);
  freed = std::move(State.Inner);
}

}  // namespace kv::engine
