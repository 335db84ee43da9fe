/*
 * Reads and writes the backup settings straight through the settings file, keeping no copy, so a
 * change is seen by the next call. Folders pass through WithSlash when written and when read,
 * which lets callers append a file name directly.
 */
#include "organizer/maintenance/BackupSettings.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/ui/DialogService.h"

namespace kv::organizer {

namespace {

QString WithSlash(QString Folder) {
  if (!Folder.endsWith(QLatin1Char('/'))) Folder += QLatin1Char('/');
  return Folder;
}

}  // namespace

QString TBackupSettings::Compression() const {
  if (auto value = FFile.ReadString(kSection, kCompression)) return *value;
  FFile.WriteString(kSection, kCompression, kFast);
  return kFast;
}

std::optional<QString> TBackupSettings::Directory() const {
  auto value = FFile.ReadString(kSection, kDirectory);
  // An empty entry counts as no folder; otherwise WithSlash would turn it into "/", the root.
  if (!value || value->isEmpty()) return std::nullopt;
  return WithSlash(*value);
}

void TBackupSettings::SetDirectory(const QString& Folder) const {
  FFile.WriteString(kSection, kDirectory, WithSlash(Folder));
}

QString TBackupSettings::DefaultDirectory() {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  return WithSlash(QDir(documents).filePath(QStringLiteral("Kelvorin Backups")));
}

bool TBackupSettings::ChooseDirectory(ui::TDialogService& Dialogs) const {
  QString folder = Directory().value_or(DefaultDirectory());
  // The dialog starts in a folder that exists.
  QDir().mkpath(folder);
  // The folder is both the dialog's starting point and its result. Cancelling leaves the setting
  // unchanged, though the starting folder has been created by then.
  if (!Dialogs.SelectDirectory(QStringLiteral("Backup folder"), folder)) return false;
  SetDirectory(folder);
  return true;
}

}  // namespace kv::organizer
