// TBackupSettings: section "Backup" of the settings file, read and written by
// key name: "Compression" ("High" for PPM, anything else bzip2) and
// "Directory", the backup folder (ending in "/"). Without a folder the user
// chooses one, starting in the default folder inside the documents folder.
#pragma once

#include <QString>
#include <optional>

#include "platform/ui/settings/SettingsFile.h"

namespace kv::ui {
class TDialogService;
}

namespace kv::organizer {

class TBackupSettings {
 public:
  static constexpr char kSection[] = "Backup";
  static constexpr char kCompression[] = "Compression";
  static constexpr char kDirectory[] = "Directory";
  static constexpr char kFast[] = "Fast";
  static constexpr char kHigh[] = "High";

  explicit TBackupSettings(ui::settings::TSettingsFile File) : FFile(std::move(File)) {}

  // The compression name; "Fast" is written and used when none is set.
  QString Compression() const;
  // The backup folder, ending in "/"; nothing when none is set.
  std::optional<QString> Directory() const;
  void SetDirectory(const QString& Folder) const;
  // "Kelvorin Backups" in the user's documents folder, ending in "/".
  static QString DefaultDirectory();

  // The folder-browse dialog, starting at the backup folder (or the
  // default); on OK the chosen folder is written. False when cancelled.
  bool ChooseDirectory(ui::TDialogService& Dialogs) const;

 private:
  ui::settings::TSettingsFile FFile;
};

}  // namespace kv::organizer
