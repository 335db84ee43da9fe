// A printf-style formatter that checks its arguments against the format: a
// wrong argument count or an argument of the wrong kind yields no text, so a
// caller can fall back to the unformatted format instead of reading garbage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kv {

// One argument of a checked format: an integer, a floating value, text or a pointer.
struct FormatArg {
  enum class Kind { Signed, Unsigned, Float, Text, Pointer };
  Kind kind;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view s;
  const void* p = nullptr;

  template <class T>
    requires std::is_integral_v<T> && std::is_signed_v<T>
  FormatArg(T v) : kind(Kind::Signed), i(v) {}
  template <class T>
    requires std::is_integral_v<T> && std::is_unsigned_v<T> && (!std::is_same_v<T, bool>)
  FormatArg(T v) : kind(Kind::Unsigned), u(v) {}
  FormatArg(bool v) : kind(Kind::Signed), i(v ? 1 : 0) {}
  FormatArg(double v) : kind(Kind::Float), f(v) {}
  FormatArg(float v) : kind(Kind::Float), f(v) {}
  FormatArg(long double v) : kind(Kind::Float), f(static_cast<double>(v)) {}
  FormatArg(std::string_view v) : kind(Kind::Text), s(v) {}
  FormatArg(const std::string& v) : kind(Kind::Text), s(v) {}
  FormatArg(const char* v) : kind(Kind::Text), s(v ? std::string_view(v) : std::string_view()) {}
  FormatArg(const void* v) : kind(Kind::Pointer), p(v) {}
};

// Formats fmt with args. Conversions: %d %i %u %x %X (integers), %s (text),
// %f %e %g %n %m (floating), %c (integer as a byte), %p (pointer), %% ;
// flags '-' and '0', a width and a precision, '*' is not supported. Returns
// nothing when the directives and the arguments do not match one to one.
std::optional<std::string> FormatChecked(std::string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::optional<std::string> FormatChecked(std::string_view fmt, const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  return FormatChecked(fmt, std::span<const FormatArg>(list, sizeof...(A)));
}

}  // namespace kv
