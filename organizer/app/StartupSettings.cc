/*
 * Reads the start-up settings section by section and writes defaults back for some that are
 * missing. ReadValue does the lookup, Integer adds number parsing on top, and ReadStartupSettings
 * calls them in a fixed order, with the collection opened between the first section and the rest.
 */
#include "organizer/app/StartupSettings.h"

namespace kv::organizer {

namespace {

// The value of Key in the section; a section without that key gives its
// first line's value, as files written by older versions were read.
std::optional<QString> ReadValue(const kv::ui::settings::TSettingsFile& Settings, const char* Section, const char* Key) {
  const auto Pairs = Settings.ReadSection(QString::fromLatin1(Section));
  if (Pairs.empty()) return std::nullopt;
  for (const auto& P : Pairs)
    if (P.Key.compare(QLatin1String(Key), Qt::CaseInsensitive) == 0) return P.Value;
  return Pairs.front().Value;
}

// An absent value never reaches toInt, so Ok stays false and the result is empty, just as for text
// such as Icons.
std::optional<int> Integer(const kv::ui::settings::TSettingsFile& Settings, const char* Section, const char* Key) {
  const auto Value = ReadValue(Settings, Section, Key);
  bool Ok = false;
  const int N = Value ? Value->toInt(&Ok) : 0;
  return Ok ? std::optional<int>(N) : std::nullopt;
}

}  // namespace

TStartupSettings ReadStartupSettings(const kv::ui::settings::TSettingsFile& Settings,
                                     const std::function<void(const QString& Location)>& OpenCollection,
                                     const QString& UpdatesHost) {
  TStartupSettings S;
  S.DatabaseLocation = ReadValue(Settings, "Database", "Location").value_or(QString());
  if (S.DatabaseLocation.isEmpty()) return S;
  OpenCollection(S.DatabaseLocation);

  S.ListViewDisplay = Integer(Settings, "ListView", "Display");
  // Both keys go in one Update. A section holding only Mode=Icons also lands here, as ReadValue
  // falls back to Icons, which is no number.
  if (!S.ListViewDisplay)
    Settings.Update([](auto& D) {
      D.WriteString("ListView", "Display", "0");
      D.WriteString("ListView", "Mode", "Icons");
    });

  if (const auto Skinned = Integer(Settings, "Skin", "Skinned")) {
    if (*Skinned == 0 || *Skinned == 1) S.SkinsOn = *Skinned == 1;
  } else {
    Settings.WriteString("Skin", "Skinned", "1");
  }

  // The match is exact, so true in lower case turns the tips off.
  if (const auto Tips = ReadValue(Settings, "Tips", "ShowAtStart")) S.ShowTips = *Tips == QLatin1String("True");

  if (const auto Host = ReadValue(Settings, "Updates", "Website")) {
    S.UpdatesHost = *Host;
  } else {
    S.UpdatesHost = UpdatesHost;
    Settings.WriteString("Updates", "Website", UpdatesHost);
  }
  return S;
}

}  // namespace kv::organizer
