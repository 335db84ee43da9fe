// TRecentlyUsed: the list of recently used collections, at most four paths,
// newest first. It is read from section "FrmMain.MRUList" of the settings
// file (keys H0 to H3, H0 the newest) when the main window is made and
// written back, the section erased first, when the window goes.
#pragma once

#include <QString>
#include <QStringList>

namespace kv::ui::settings {
class TSettingsFile;
}

namespace kv::organizer {

class TRecentlyUsed {
 public:
  static constexpr int kMaxEntries = 4;
  static constexpr const char* kSection = "FrmMain.MRUList";

  // Keys H0 to H3 in that order; a missing key ends the list, empty values
  // and repeats are left out.
  void Load(const ui::settings::TSettingsFile& Settings);
  // Erases the section and writes the entries as H0, H1 ...
  void Save(const ui::settings::TSettingsFile& Settings) const;

  // Puts Path first (moving it when listed), dropping the oldest beyond four;
  // an empty path is ignored.
  void Add(const QString& Path);
  void Clear() { FEntries.clear(); }
  const QStringList& Entries() const { return FEntries; }
  // The menu text of entry Index: "&1 notes.adb" (the file name alone).
  QString MenuText(int Index) const;

 private:
  QStringList FEntries;  // newest first
};

}  // namespace kv::organizer
