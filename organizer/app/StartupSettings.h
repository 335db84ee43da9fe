// The settings the main window reads when it is made, in its order, with the
// defaults it writes back. Each value is read by its key; a section that
// lacks the key gives its first line's value instead (files whose keys were
// never looked at by name).
//
// 1. "Database": the last collection. Missing or empty: the caller shows
//    kNoDatabaseMessage and nothing further is read or written.
//    Otherwise OpenCollection runs with the location; when it throws, the
//    rest is not read either (the exception goes on to the caller).
// 2. "ListView": an integer, the file list's display (0 icons, 1 report);
//    missing or no integer: "Display" "0" and "Mode" "Icons" are written.
// 3. "Skin": 0 skins off, 1 on, another integer changes nothing; missing or
//    no integer: "Skinned" "1" is written.
// 4. "Tips": "True" shows tips at start, anything else not; missing: shown.
// 5. "Updates": the web-update host; missing: "Website" is written with
//    the host the update component has (UpdatesHost).
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/ui/settings/SettingsFile.h"

namespace kv::organizer {

inline constexpr char kNoDatabaseMessage[] = "No database found, First Open a database.";

struct TStartupSettings {
  QString DatabaseLocation;            // empty: no collection to open, the rest unread
  std::optional<int> ListViewDisplay;  // the display selector's index; unset: leave the list
  std::optional<bool> SkinsOn;         // unset: leave the skins as they are
  bool ShowTips = true;
  QString UpdatesHost;
};

TStartupSettings ReadStartupSettings(const kv::ui::settings::TSettingsFile& Settings,
                                     const std::function<void(const QString& Location)>& OpenCollection,
                                     const QString& UpdatesHost = QString());

}  // namespace kv::organizer
