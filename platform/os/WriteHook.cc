#include "platform/os/WriteHook.h"

namespace kv::os {

namespace detail {
WriteHookFunction gWriteHook = nullptr;
}

WriteHookFunction SetWriteHook(WriteHookFunction Hook) {
  WriteHookFunction previous = detail::gWriteHook;
  detail::gWriteHook = Hook;
  return previous;
}

}  // namespace kv::os
