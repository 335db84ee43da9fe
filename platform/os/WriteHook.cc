/*
 * Keeps the two process-wide hook pointers, null until installed; each setter swaps one and
 * returns the old value, so a caller can restore it.
 */
#include "platform/os/WriteHook.h"

namespace kv::os {

namespace detail {
WriteHookFunction gWriteHook = nullptr;
WriteFailureFunction gWriteFailureHook = nullptr;
}

WriteHookFunction SetWriteHook(WriteHookFunction Hook) {
  WriteHookFunction previous = detail::gWriteHook;
  detail::gWriteHook = Hook;
  return previous;
}

WriteFailureFunction SetWriteFailureHook(WriteFailureFunction Hook) {
  WriteFailureFunction previous = detail::gWriteFailureHook;
  detail::gWriteFailureHook = Hook;
  return previous;
}

}  // namespace kv::os
