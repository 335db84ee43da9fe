#include "organizer/app/StartupSettings.h"

namespace kv::organizer {

namespace {

// The value of a section's first line.
std::optional<QString> FirstValue(const kv::ui::settings::TSettingsFile& Settings, const char* Section) {
  const auto Pairs = Settings.ReadSection(QString::fromLatin1(Section));
  if (Pairs.empty()) return std::nullopt;
  return Pairs.front().Value;
}

std::optional<int> FirstInteger(const kv::ui::settings::TSettingsFile& Settings, const char* Section) {
  const auto Value = FirstValue(Settings, Section);
  bool Ok = false;
  const int N = Value ? Value->toInt(&Ok) : 0;
  return Ok ? std::optional<int>(N) : std::nullopt;
}

}  // namespace

TStartupSettings ReadStartupSettings(const kv::ui::settings::TSettingsFile& Settings,
                                     const std::function<void(const QString& Location)>& OpenCollection,
                                     const QString& UpdatesHost) {
  TStartupSettings S;
  S.DatabaseLocation = FirstValue(Settings, "Database").value_or(QString());
  if (S.DatabaseLocation.isEmpty()) return S;
  OpenCollection(S.DatabaseLocation);

  S.ListViewDisplay = FirstInteger(Settings, "ListView");
  if (!S.ListViewDisplay)
    Settings.Update([](auto& D) {
      D.WriteString("ListView", "Display", "0");
      D.WriteString("ListView", "Mode", "Icons");
    });

  if (const auto Skinned = FirstInteger(Settings, "Skin")) {
    if (*Skinned == 0 || *Skinned == 1) S.SkinsOn = *Skinned == 1;
  } else {
    Settings.WriteString("Skin", "Skinned", "1");
  }

  if (const auto Tips = FirstValue(Settings, "Tips")) S.ShowTips = *Tips == QLatin1String("True");

  if (const auto Host = FirstValue(Settings, "Updates")) {
    S.UpdatesHost = *Host;
  } else {
    S.UpdatesHost = UpdatesHost;
    Settings.WriteString("Updates", "Website", UpdatesHost);
  }
  return S;
}

}  // namespace kv::organizer
