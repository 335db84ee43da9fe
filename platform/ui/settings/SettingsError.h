// ESettingsError: a settings file that cannot be read or written, or a name or
// value that the file's plain line form cannot hold.
#pragma once

#include <stdexcept>
#include <string>

namespace kv::ui::settings {

class ESettingsError : public std::runtime_error {
 public:
  explicit ESettingsError(const std::string& Msg) : std::runtime_error(Msg) {}
};

}  // namespace kv::ui::settings
