/*
 * Builds backup file names out of the database file's name, a hash of its folder and the backup
 * number.
 */
#include "organizer/maintenance/BackupNames.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace kv::organizer {

QString TBackupNames::Base(const QString& DatabaseFile) {
  const QFileInfo info(DatabaseFile);
  QString name = info.fileName();
  if (name.endsWith(QStringLiteral(".adb"), Qt::CaseInsensitive)) name.chop(4);
  // The folder tells two collections of one name apart.
  const QString absolute = info.absolutePath();
  // Resolves symbolic links, so one folder reached by two paths gives one tag. The result is empty
  // when the folder does not exist, and then the absolute path is hashed.
  const QString canonical = QFileInfo(absolute).canonicalFilePath();
  const QString folder = canonical.isEmpty() ? absolute : canonical;
  const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
  return name + QLatin1Char('-') + QString::fromLatin1(hash);
}

TBackupNames TBackupNames::Make(const QString& Folder, const QString& DatabaseFile, int32_t Number) {
  // The zero is fixed text, not padding: number 2 gives "_02" and 12 gives "_012".
  const QString stem = Folder + Base(DatabaseFile) + QStringLiteral("_0") + QString::number(Number);
  return {stem + QStringLiteral(".abk"), stem + QStringLiteral(".exe")};
}

}  // namespace kv::organizer
