// The files of one backup of a collection, in the backup folder: the
// database backup ".abk" and the self-extracting archive ".exe", named from
// the database file's name, a tag of the collection's folder and the backup
// number ("notes-3f2a91c0_02.abk"). Two collections never share names,
// though their files are both called notes.adb or one is my.adb and the
// other my.notes.adb.
#pragma once

#include <QString>
#include <cstdint>

namespace kv::organizer {

struct TBackupNames {
  QString Database;  // ".abk"
  QString Archive;   // ".exe"

  // DatabaseFile: the collection's database file; Folder ends in "/".
  static TBackupNames Make(const QString& Folder, const QString& DatabaseFile, int32_t Number);
  // The name shared by every backup of the collection, before "_0<number>".
  static QString Base(const QString& DatabaseFile);
};

}  // namespace kv::organizer
