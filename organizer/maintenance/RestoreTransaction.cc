/*
 * Swaps database and archive as a pair, using hard links to keep the old files and a log file as
 * the mark of an unfinished swap. Run and Recover share RollBack and RemoveLeftovers, so a failure
 * and a later recovery undo the work in the same way.
 */
#include "organizer/maintenance/RestoreTransaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "archive/KBXDiskFile.h"
#include "archive/KBXException.h"
#include "archive/KBXHugeFile.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "platform/os/FileHandle.h"

namespace kv::organizer {

namespace {

namespace fs = std::filesystem;

// For /data/a.db and .restore-old this gives /data/.a.db.restore-old.
std::string Beside(const std::string& File, const char* Suffix) {
  const fs::path path(File);
  return (path.parent_path() / ("." + path.filename().string() + Suffix)).string();
}

bool Exists(const std::string& File) { return ::access(File.c_str(), F_OK) == 0; }

// Reads errno, so it must directly follow the call that failed.
[[noreturn]] void Fail(const std::string& What, const std::string& File) {
  throw std::runtime_error("Cannot " + What + " " + File + ": " + std::strerror(errno));
}

void SyncFolderOf(const std::string& File) { os::FileHandle::SyncDirectoryOf(File); }

void Rename(const std::string& From, const std::string& To) {
  if (::rename(From.c_str(), To.c_str()) != 0) Fail("rename", From);
  SyncFolderOf(To);
}

// A missing file counts as removed, which lets the cleanup be repeated.
void Remove(const std::string& File) {
  if (::unlink(File.c_str()) != 0 && errno != ENOENT) Fail("remove", File);
}

// A second name for File (nothing when File does not exist).
void Keep(const std::string& File, const std::string& As) {
  // link refuses an existing name, so a stale one goes first.
  Remove(As);
  if (Exists(File) && ::link(File.c_str(), As.c_str()) != 0) Fail("keep", File);
}

}  // namespace

// The derived names use the members, because the parameters have been moved from by then.
TRestoreTransaction::TRestoreTransaction(std::string DatabaseFile, std::string ArchiveFile)
    : FDatabase(std::move(DatabaseFile)),
      FArchive(std::move(ArchiveFile)),
      FNewArchive(Beside(FArchive, ".restore-new")),
      FOldDatabase(Beside(FDatabase, ".restore-old")),
      FOldArchive(Beside(FArchive, ".restore-old")),
      FLog(Beside(FDatabase, ".restore-log")) {}

void TRestoreTransaction::ExtractArchive(const std::string& SfxFile, const std::string& TargetFile) {
  archive::TKBXHugeFile sfx(SfxFile, true, false, false, -1, true);
  if (!sfx.Open(false, false)) throw archive::EKBXException("Cannot open the archive of " + SfxFile);
  Remove(TargetFile);
  archive::TKBXDiskFile out(TargetFile, false, true);
  if (!out.Open(true)) Fail("create", TargetFile);
  try {
    sfx.AppendToStream(out);
    out.Flush();
    out.Close();
  } catch (...) {
    out.Close();
    Remove(TargetFile);
    throw;
  }
}

bool TRestoreTransaction::Run(engine::sql::TZYRDatabase& Database, const std::string& BackupFile,
                              const std::string& SfxFile) {
  // Must come first: after an interrupted restore the kept links may be the last copies of the old
  // files, and Keep would delete them.
  Recover(FDatabase, FArchive);
  // Done before the old files are touched, so an unreadable archive changes neither.
  ExtractArchive(SfxFile, FNewArchive);
  try {
    Keep(FDatabase, FOldDatabase);
    Keep(FArchive, FOldArchive);
    SyncFolderOf(FDatabase);
    // Made only after both links are synced, so a log implies that the old files are kept.
    const int log = ::open(FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) Fail("create", FLog);
    ::fsync(log);
    ::close(log);
    SyncFolderOf(FLog);
  } catch (...) {
    RemoveLeftovers();
    throw;
  }
  try {
    if (!Database.RestoreDatabase(BackupFile)) {
      RollBack();
      return false;
    }
    Rename(FNewArchive, FArchive);
  } catch (...) {
    RollBack();
    throw;
  }
  Remove(FLog);  // the commit
  SyncFolderOf(FLog);
  RemoveLeftovers();
  return true;
}

// If a file was never replaced, both names are links to the same file and rename leaves both;
// RemoveLeftovers then drops the spare one. A second call after an interruption skips what was
// already moved back.
void TRestoreTransaction::RollBack() {
  if (Exists(FOldDatabase)) Rename(FOldDatabase, FDatabase);
  if (Exists(FOldArchive)) Rename(FOldArchive, FArchive);
  Remove(FLog);
  SyncFolderOf(FLog);
  RemoveLeftovers();
}

void TRestoreTransaction::RemoveLeftovers() {
  Remove(FNewArchive);
  Remove(FOldDatabase);
  Remove(FOldArchive);
}

void TRestoreTransaction::Recover(const std::string& DatabaseFile, const std::string& ArchiveFile) {
  TRestoreTransaction t(DatabaseFile, ArchiveFile);
  if (Exists(t.FLog))
    t.RollBack();
  else
    t.RemoveLeftovers();
}

}  // namespace kv::organizer
