// A test hook on every change a FileHandle makes to a file: each positioned or
// sequential write, size change and sync calls it after the system call
// returned. Crash tests install one that ends the process at a chosen event,
// so that every point of a commit can be interrupted. Production code never
// installs a hook; without one the cost is a single test of a pointer.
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

namespace detail {
extern WriteHookFunction gWriteHook;
inline void NotifyWrite(WriteEventKind Kind, int Descriptor, int64_t Position, size_t Count) {
  if (gWriteHook) gWriteHook(WriteEvent{Kind, Descriptor, Position, Count});
}
}  // namespace detail

}  // namespace kv::os
