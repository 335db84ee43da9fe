/*
 * Derives the archive path of a database file from its name and looks on disk for the candidate
 * that is there. Both naming rules share one helper and differ only in the dot that ends the name;
 * the search for an owner runs the same lookup on the neighbouring databases.
 */
#include "organizer/app/CollectionFiles.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv::organizer {

namespace {

QString InFolderOf(const QString& File, const QString& Name) {
  return QFileInfo(File).dir().filePath(Name + QStringLiteral(".kbx"));
}

}  // namespace

QString ArchivePathFor(const QString& DatabaseFile) {
  const QString Name = QFileInfo(DatabaseFile).fileName();
  const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
  return InFolderOf(DatabaseFile, Dot < 0 ? Name : Name.left(Dot));
}

QString LegacyArchivePathFor(const QString& DatabaseFile) {
  const QString Name = QFileInfo(DatabaseFile).fileName();
  const qsizetype Dot = Name.indexOf(QLatin1Char('.'));
  return InFolderOf(DatabaseFile, Dot < 0 ? Name : Name.left(Dot));
}

QString FindArchivePath(const QString& DatabaseFile) {
  const QString Own = ArchivePathFor(DatabaseFile);
  if (QFileInfo::exists(Own)) return Own;
  const QString Legacy = LegacyArchivePathFor(DatabaseFile);
  return QFileInfo::exists(Legacy) ? Legacy : Own;
}

QString ArchiveOwner(const QString& ArchivePath, const QString& Database) {
  const QDir Folder = QFileInfo(ArchivePath).dir();
  for (const QString& Name : Folder.entryList({QStringLiteral("*.adb")}, QDir::Files)) {
    // The listing gives bare names, so the folder is put back before the file is looked at.
    const QString Other = Folder.filePath(Name);
    if (SameFile(Other, Database)) continue;
    if (SameFile(FindArchivePath(Other), ArchivePath)) return Other;
  }
  return QString();
}

bool SameFile(const QString& A, const QString& B) {
  struct stat SA {}, SB {};
  // A missing file equals nothing, not even itself, so an archive not yet on disk has no owner.
  if (::stat(QFile::encodeName(A).constData(), &SA) != 0) return false;
  if (::stat(QFile::encodeName(B).constData(), &SB) != 0) return false;
  return SA.st_dev == SB.st_dev && SA.st_ino == SB.st_ino;
}

}  // namespace kv::organizer
