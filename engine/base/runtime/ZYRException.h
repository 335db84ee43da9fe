// EZYRException: the one exception class of the database engine. It carries
// the native error code of its raise site; the message always ends with
// " - Native error: " and the code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Format.h"

namespace kv::engine {

class EZYRException : public std::runtime_error {
 public:
  // The plain form: the code is written with at least five digits ("02011").
  EZYRException(int32_t nativeError, std::string_view msg);

  // The formatted form: the code is right-aligned in five places (" 2011").
  // When the arguments do not fit the format, the format itself is used,
  // followed by " Arguments are invalid!".
  template <class... A>
  static EZYRException CreateFmt(int32_t nativeError, std::string_view fmt, const A&... args) {
    return EZYRException(nativeError, FormatChecked(fmt, args...), fmt, Formatted{});
  }

  int32_t NativeError() const noexcept { return FNativeError; }

 private:
  struct Formatted {};
  EZYRException(int32_t nativeError, const std::optional<std::string>& text, std::string_view fmt,
                Formatted);

  int32_t FNativeError;  // the raise site's code, read by handlers
};

}  // namespace kv::engine
