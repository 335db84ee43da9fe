// The run-time failures that the engine lets through as they are rather than
// as engine errors: range checks of 8- and 16-bit arithmetic, integer
// overflow, division by zero and text that does not convert. Their messages
// are fixed texts, since callers show them and wrap them ("Division error: %s").
#pragma once

#include <stdexcept>
#include <string>

namespace kv::engine {

class ERangeError : public std::range_error {
 public:
  ERangeError() : std::range_error("Range check error") {}
};

class EIntOverflow : public std::overflow_error {
 public:
  EIntOverflow() : std::overflow_error("Integer overflow") {}
};

class EDivByZero : public std::domain_error {
 public:
  EDivByZero() : std::domain_error("Division by zero") {}
};

class EConvertError : public std::invalid_argument {
 public:
  explicit EConvertError(const std::string& msg) : std::invalid_argument(msg) {}
};

}  // namespace kv::engine
