// EKBXException: the one exception class of the archive store. Its message
// begins with the raising class and method ("TPageFileManager.ReadPage -
// pData is nil."); kit errors carry an integer code as well.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kv::archive {

class EKBXException : public std::runtime_error {
 public:
  explicit EKBXException(const std::string& msg, int32_t code = 0)
      : std::runtime_error(msg), FCode(code) {}

  int32_t Code() const noexcept { return FCode; }

 private:
  int32_t FCode;  // kit error code (ECipherException), 0 elsewhere
};

// The cipher kit's error: a message plus its code (3: not initialised).
class ECipherException : public EKBXException {
 public:
  ECipherException(const std::string& msg, int32_t code) : EKBXException(msg, code) {}
};

}  // namespace kv::archive
