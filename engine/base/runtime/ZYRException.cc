/*
 * Completes the message text before handing it to std::runtime_error, which takes its text at
 * construction.
 */
#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

namespace {

std::string Suffix(int32_t code, const char* codeFormat) {
  // The result is dereferenced without a check because both constructors pass a fixed format that
  // takes exactly one integer.
  return " - Native error: " + *FormatChecked(codeFormat, code);
}

}  // namespace

EZYRException::EZYRException(int32_t nativeError, std::string_view msg)
    : std::runtime_error(std::string(msg) + Suffix(nativeError, "%.5d")), FNativeError(nativeError) {}

EZYRException::EZYRException(int32_t nativeError, const std::optional<std::string>& text,
                             std::string_view fmt, Formatted)
    : std::runtime_error((text ? *text : std::string(fmt) + " Arguments are invalid!") +
                         Suffix(nativeError, "%5d")),
      FNativeError(nativeError) {}

}  // namespace kv::engine
