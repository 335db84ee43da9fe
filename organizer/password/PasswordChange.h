// TPasswordChange: gives a closed collection a new password, or none, on
// both of its files: the archive (.kbx) and the database (.adb).
//
// Invariant: after any failure, cancel or kill, both files are old or both
// are new. Each file's new form is made on a copy beside it (a hidden name):
// the archive first, rebuilt by the archive store under the new password,
// then the database, rewritten by the engine's settings change with the
// collection's own page size and options. Only when both copies are
// complete and on disk is a commit mark written (atomically, by a rename);
// the copies then take the files' places, one rename each, and the mark
// goes. Recover, run before a collection is opened, finishes a change whose
// mark exists and removes the copies of one that has none. Until the mark,
// the live files are never written, so a failed database change needs no
// undo on the archive.
#pragma once

#include <functional>
#include <string>

namespace kv::engine::sql {
class TZYREngine;
}

namespace kv::organizer::password {

enum class TPasswordChangeResult {
  Changed,         // both files carry the new password
  DatabaseFailed,  // the database could not be rewritten; nothing changed
  ArchiveFailed,   // the archive could not be opened or rebuilt; nothing changed
  Cancelled,       // the user cancelled; nothing changed
};

class TPasswordChange {
 public:
  // Stage: 0 the archive, 1 the database; Percent of that stage. Answers
  // true to cancel.
  using TProgress = std::function<bool(int Stage, double Percent)>;

  TPasswordChange(engine::sql::TZYREngine& Engine, std::string DatabaseFile, std::string ArchiveFile);

  // Both files closed. OldPassword opens them now ("" when unprotected);
  // NewPassword "" removes the password. The archive may be missing: then
  // only the database changes.
  TPasswordChangeResult Run(const std::string& OldPassword, const std::string& NewPassword,
                            const TProgress& Progress = {});
  // What went wrong, for the log; empty after a success.
  const std::string& Error() const { return FError; }

  // Finishes or undoes a change interrupted by a kill; a no-op otherwise.
  void Recover() const;

  // The hidden names beside the files.
  std::string StagedDatabase() const;
  std::string StagedArchive() const;
  std::string CommitMark() const;

 private:
  bool StageArchive(const std::string& OldPassword, const std::string& NewPassword, const TProgress& Progress,
                    bool& Cancelled);
  bool StageDatabase(const std::string& OldPassword, const std::string& NewPassword, const TProgress& Progress,
                     bool& Cancelled);
  void Commit() const;
  void RemoveStaged() const;

  engine::sql::TZYREngine& FEngine;
  std::string FDatabaseFile;
  std::string FArchiveFile;
  std::string FError;
};

}  // namespace kv::organizer::password
