// TSettingWriter: how a window writes one key of the settings file without
// knowing the file: the program hands it a writer bound to its settings
// file (section, key, value; the key is written in place or appended).
#pragma once

#include <QString>
#include <functional>

namespace kv::organizer {

using TSettingWriter = std::function<void(const QString& Section, const QString& Key, const QString& Value)>;

}  // namespace kv::organizer
