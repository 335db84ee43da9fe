// The error of a temporary page file (a temporary table's pages past its
// memory, a transaction's changed pages parked until its commit).
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRException.h"
#include "platform/os/FileHandle.h"

namespace kv::engine {

[[noreturn]] inline void RaiseTemporaryPageFile(int32_t Code, const char* What, int Error) {
  throw EZYRException::CreateFmt(Code, "Error - temporary page file: %s. ErrorCode:%d. ErrorMessage: %s", What,
                                 Error, os::FileHandle::ErrorText(Error));
}

}  // namespace kv::engine
