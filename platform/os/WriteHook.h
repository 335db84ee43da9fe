// A test hook on every change a FileHandle makes to a file: each positioned or
// sequential write, size change and sync calls it after the system call
// returned. Crash tests install one that ends the process at a chosen event,
// so that every point of a commit can be interrupted; failure tests make
// chosen events fail instead. Production code never installs a hook; without
// one the cost is a test of a pointer or two.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::os {

enum class WriteEventKind { Write, SetSize, Sync };

struct WriteEvent {
  WriteEventKind Kind;
  int Descriptor;    // the file's descriptor (see /proc/self/fd for its path)
  int64_t Position;  // Write: first byte written (-1 for sequential writes); SetSize: the size
  size_t Count;      // Write: bytes written
};

using WriteHookFunction = void (*)(const WriteEvent& Event);

// Installs Hook (nullptr removes it) and answers the previous one.
WriteHookFunction SetWriteHook(WriteHookFunction Hook);

// A test hook that makes a change fail: asked before each event (the
// write hook above is still told of it after), it answers 0 to let the
// change be made, or an error number that the call reports instead, the
// change made first when AfterTheCall (the bytes reach the file, yet the
// caller is told they did not) or not at all.
struct InjectedFailure {
  int Error = 0;
  bool AfterTheCall = false;
};
using WriteFailureFunction = InjectedFailure (*)(const WriteEvent& Event);

// Installs Hook (nullptr removes it) and answers the previous one.
WriteFailureFunction SetWriteFailureHook(WriteFailureFunction Hook);

namespace detail {
extern WriteHookFunction gWriteHook;
extern WriteFailureFunction gWriteFailureHook;
inline void NotifyWrite(WriteEventKind Kind, int Descriptor, int64_t Position, size_t Count) {
  if (gWriteHook) gWriteHook(WriteEvent{Kind, Descriptor, Position, Count});
}
inline InjectedFailure AskFailure(WriteEventKind Kind, int Descriptor, int64_t Position, size_t Count) {
  return gWriteFailureHook ? gWriteFailureHook(WriteEvent{Kind, Descriptor, Position, Count}) : InjectedFailure{};
}
// Runs Call (answering 0 or an error number) unless a failure injected
// before it stops it, tells the write hook, and answers the error.
template <class F>
int HookedChange(WriteEventKind Kind, int Descriptor, int64_t Position, size_t Count, F&& Call) {
  const InjectedFailure failure = AskFailure(Kind, Descriptor, Position, Count);
  const int rc = failure.Error != 0 && !failure.AfterTheCall ? failure.Error : Call();
  NotifyWrite(Kind, Descriptor, Position, Count);
  return failure.Error != 0 ? failure.Error : rc;
}
}  // namespace detail

}  // namespace kv::os
