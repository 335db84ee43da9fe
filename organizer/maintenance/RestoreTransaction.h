// TRestoreTransaction: restores a collection's database and archive from one
// backup so that both change or neither does, and a kill at any point
// leaves both old or both new once Recover has run (the program runs it
// before it opens a collection).
//
// Files beside the collection (hidden, so renames stay on one volume):
//   .<archive>.restore-new    the archive taken out of the self-extracting backup
//   .<database>.restore-old   the replaced database, a second link to it
//   .<archive>.restore-old    the replaced archive, likewise
//   .<database>.restore-log   present from the moment the old files are
//                             kept until both new files are in place
// Steps: the new archive is written whole and synced; the old files get
// their second links; the log is made; the database is restored (the
// engine replaces it in one rename when complete); the new archive is
// renamed over the old one; the log goes (the commit); the old links go.
// Recover with a log puts the old files back; without one it only removes
// what is left over.
#pragma once

#include <functional>
#include <string>

namespace kv::engine::sql {
class TZYRDatabase;
}

namespace kv::organizer {

class TRestoreTransaction {
 public:
  TRestoreTransaction(std::string DatabaseFile, std::string ArchiveFile);

  // Restores Database (disconnected, for DatabaseFile) from BackupFile and
  // the archive from the self-extracting SfxFile. False when the database
  // restore was aborted (nothing changed); failures raise, nothing changed.
  bool Run(engine::sql::TZYRDatabase& Database, const std::string& BackupFile, const std::string& SfxFile);

  // Finishes or undoes an interrupted restore of the collection.
  static void Recover(const std::string& DatabaseFile, const std::string& ArchiveFile);

  // The archive appended to a self-extracting program, as an archive file.
  static void ExtractArchive(const std::string& SfxFile, const std::string& TargetFile);

 private:
  void RollBack();
  void RemoveLeftovers();

  std::string FDatabase, FArchive;
  std::string FNewArchive, FOldDatabase, FOldArchive, FLog;
};

}  // namespace kv::organizer
