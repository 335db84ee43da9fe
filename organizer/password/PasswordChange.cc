/*
 * Stages a password change in two steps and commits it in a third, and settles whatever an
 * interrupted run left on disk. Run calls Recover first, then sends StageArchive and StageDatabase
 * through one wrapper that turns a false answer or an exception into a result and drops the
 * copies. Commit writes the mark and calls Recover itself, so a normal change and one resumed
 * after a kill move the copies with the same code. The steps share FError and one cancel flag; on
 * disk, the hidden names alone tell how far a change got.
 */
#include "organizer/password/PasswordChange.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "archive/Parcelon.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "platform/os/FileHandle.h"

namespace kv::organizer::password {

namespace fs = std::filesystem;
using engine::sql::TZYRCryptoParamsEditor;
using engine::sql::TZYRDatabase;
using engine::sql::TZYROptionsEditor;
using os::FileHandle;

namespace {

// Name Tag hidden beside File.
std::string Beside(const std::string& File, const char* Tag) {
  // /data/a.adb with the tag ".password-new" gives /data/.a.adb.password-new. Staying in the same
  // folder lets the later rename replace the file without copying between file systems.
  const fs::path p(File);
  return (p.parent_path() / ("." + p.filename().string() + Tag)).string();
}

// A code other than 0 becomes an exception, so a chain of file steps stops at its first failure.
void Check(int Rc, const std::string& What) {
  if (Rc != 0) throw std::runtime_error(What + ": " + FileHandle::ErrorText(Rc));
}

// Copies Source to Target (made anew) and puts the copy on disk.
void CopyToDisk(const std::string& Source, const std::string& Target) {
  FileHandle in, out;
  Check(in.Open(Source, FileHandle::Access::Read, FileHandle::Share::ReadWrite,
                FileHandle::Disposition::OpenExisting, true),
        "Cannot open " + Source);
  Check(out.Open(Target, FileHandle::Access::ReadWrite, FileHandle::Share::None,
                 FileHandle::Disposition::CreateAlways),
        "Cannot create " + Target);
  std::vector<char> buffer(size_t(1) << 20);
  for (;;) {
    size_t done = 0;
    Check(in.Read(buffer.data(), buffer.size(), &done), "Cannot read " + Source);
    // Zero bytes read without an error is the end of the file.
    if (done == 0) break;
    Check(out.Write(buffer.data(), done), "Cannot write " + Target);
  }
  Check(out.Flush(), "Cannot write " + Target);
}

// Renames Source over Target and puts the folder's change on disk.
void Replace(const std::string& Source, const std::string& Target) {
  // On POSIX systems rename puts Source in Target's place in one step, so a kill leaves either the
  // old file or the new one under that name.
  if (std::rename(Source.c_str(), Target.c_str()) != 0)
    throw std::runtime_error("Cannot rename " + Source + " to " + Target);
  Check(FileHandle::SyncDirectoryOf(Target), "Cannot write the folder of " + Target);
}

void RemoveQuietly(const std::string& File) {
  // The error_code overload does not throw, so cleanup after a failure cannot hide the error that
  // led to it.
  std::error_code ec;
  fs::remove(File, ec);
}

}  // namespace

TPasswordChange::TPasswordChange(engine::sql::TZYREngine& Engine, std::string DatabaseFile, std::string ArchiveFile)
    : FEngine(Engine), FDatabaseFile(std::move(DatabaseFile)), FArchiveFile(std::move(ArchiveFile)) {}

std::string TPasswordChange::StagedDatabase() const { return Beside(FDatabaseFile, ".password-new"); }
std::string TPasswordChange::StagedArchive() const { return Beside(FArchiveFile, ".password-new"); }
std::string TPasswordChange::CommitMark() const { return Beside(FDatabaseFile, ".password-commit"); }

// Leaves the mark itself alone, removing only its ".tmp" form. Once the mark stands, the copies
// are what Recover still has to move, so that is no time to call this.
void TPasswordChange::RemoveStaged() const {
  // The copies, and what the archive's and the engine's rebuilds of them
  // leave when killed.
  for (const std::string& f : {StagedArchive(), StagedArchive() + "_new", StagedDatabase(), CommitMark() + ".tmp"})
    RemoveQuietly(f);
  RemoveQuietly(engine::TZYRRollbackJournal::JournalFileName(StagedDatabase()));
  // For a.adb the staged name already starts with a dot, so the prefix becomes
  // "..a.adb.password-new.rebuild." with two.
  const std::string rebuilds = "." + fs::path(StagedDatabase()).filename().string() + ".rebuild.";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(FDatabaseFile).parent_path(), ec))
    if (e.path().filename().string().starts_with(rebuilds)) RemoveQuietly(e.path().string());
}

void TPasswordChange::Recover() const {
  if (!fs::exists(CommitMark())) {
    RemoveStaged();
    return;
  }
  // Committed: the copies still waiting take their places.
  if (fs::exists(StagedArchive())) Replace(StagedArchive(), FArchiveFile);
  // Each copy is tested by itself because an earlier call may have stopped between the renames:
  // then the archive's copy is gone and only the database is moved. A collection without an
  // archive passes the same way.
  if (fs::exists(StagedDatabase())) Replace(StagedDatabase(), FDatabaseFile);
  // The mark goes last. Were it removed between the renames, a kill there would make the next call
  // delete the database's copy, leaving a new archive beside an old database.
  RemoveQuietly(CommitMark());
  // Puts the mark's removal on disk. A mark that came back after a crash would make the half-made
  // copies of a later change look finished.
  Check(FileHandle::SyncDirectoryOf(FDatabaseFile), "Cannot write the folder of " + FDatabaseFile);
}

void TPasswordChange::Commit() const {
  const std::string mark = CommitMark();
  {
    // The block ends the handle's life before the file is renamed.
    FileHandle f;
    Check(f.Open(mark + ".tmp", FileHandle::Access::ReadWrite, FileHandle::Share::None,
                 FileHandle::Disposition::CreateAlways),
          "Cannot create " + mark);
    static const char kText[] = "password change committed\n";
    Check(f.Write(kText, sizeof kText - 1), "Cannot write " + mark);
    Check(f.Flush(), "Cannot write " + mark);
  }
  // The mark's existence decides the outcome, so it gets its real name only after its content is
  // written and flushed.
  Replace(mark + ".tmp", mark);
  Recover();
}

bool TPasswordChange::StageArchive(const std::string& OldPassword, const std::string& NewPassword,
                                   const TProgress& Progress, bool& Cancelled) {
  // No copy is made here, and Recover then finds nothing to move for the archive.
  if (!fs::exists(FArchiveFile)) return true;
  const std::string staged = StagedArchive();
  CopyToDisk(FArchiveFile, staged);
  archive::TParcelon a(staged, archive::TParcelon::kModeReadWrite, OldPassword, "", "", 0);
  a.OnProgress = [&](archive::TParcelon&, bool& Cancel, double Percent) {
    // Cancel stops the rebuild, while Cancelled tells Run that the false answer came from the user
    // and not from a fault.
    if (Progress && Progress(0, Percent)) Cancel = Cancelled = true;
  };
  if (!a.ChangePassword(NewPassword, "", "")) {
    FError = Cancelled ? "cancelled" : "the archive could not be rebuilt (error " + std::to_string(a.LastError()) + ")";
    return false;
  }
  return true;
}

bool TPasswordChange::StageDatabase(const std::string& OldPassword, const std::string& NewPassword,
                                    const TProgress& Progress, bool& Cancelled) {
  auto component = [&](const std::string& File) {
    auto db = std::make_unique<TZYRDatabase>(FEngine);
    // The counter gives each component a database name of its own, since the original, the copy
    // and those of later runs share one engine.
    static int sCount = 0;
    db->SetDatabaseName("PasswordChange" + std::to_string(++sCount));
    db->SetDatabaseFileName(File);
    db->SetExclusive(true);
    db->GetCryptoParams().SetPassword(OldPassword);
    return db;
  };
  // A commit a dead writer left unfinished is rolled back first, so the copy
  // is the database the user last saw.
  if (fs::exists(engine::TZYRRollbackJournal::JournalFileName(FDatabaseFile))) {
    // This must come before the copy: the journal is found by the database's file name, so it
    // would not be found for the staged name.
    auto original = component(FDatabaseFile);
    original->Open();
    original->Close();
  }
  const std::string staged = StagedDatabase();
  CopyToDisk(FDatabaseFile, staged);
  auto db = component(staged);
  // The collection keeps its own page size and options: read them back.
  db->Open();
  TZYROptionsEditor options;
  options.Assign(db->GetOptions());
  db->Close();
  // With an empty NewPassword the editor goes on as constructed, with no algorithm or password set
  // here; that is how protection is removed.
  TZYRCryptoParamsEditor crypto(FEngine.GetDefaultCryptoPassword());
  if (!NewPassword.empty()) {
    crypto.SetCryptoAlgorithm(engine::craRijndael_256);
    crypto.SetCryptoMode(engine::acmCTS);
    crypto.SetPassword(NewPassword);
  }
  db->OnProgress = [&](TZYRDatabase&, double Percent, engine::sql::TZYRDatabaseOperation, bool& Abort) {
    if (Progress && Progress(1, Percent)) Abort = Cancelled = true;
  };
  if (!db->ChangeDatabaseSettings(options, crypto)) {
    FError = Cancelled ? "cancelled" : "the database could not be rewritten";
    return false;
  }
  return true;
}

TPasswordChangeResult TPasswordChange::Run(const std::string& OldPassword, const std::string& NewPassword,
                                           const TProgress& Progress) {
  FError.clear();
  // Comes before staging, as a committed change may still have to replace the live files that are
  // about to be copied.
  Recover();
  bool cancelled = false;
  auto stage = [&](bool (TPasswordChange::*Step)(const std::string&, const std::string&, const TProgress&, bool&),
                   TPasswordChangeResult Failure) -> std::optional<TPasswordChangeResult> {
    bool ok = false;
    try {
      ok = (this->*Step)(OldPassword, NewPassword, Progress, cancelled);
    } catch (const std::exception& e) {
      FError = e.what();
    }
    if (ok) return std::nullopt;
    RemoveStaged();
    // A cancel outranks the step's own failure, even when the step ended in an exception.
    return cancelled ? TPasswordChangeResult::Cancelled : Failure;
  };
  if (auto r = stage(&TPasswordChange::StageArchive, TPasswordChangeResult::ArchiveFailed)) return *r;
  if (auto r = stage(&TPasswordChange::StageDatabase, TPasswordChangeResult::DatabaseFailed)) return *r;
  try {
    Commit();
  } catch (const std::exception& e) {
    // Before the mark nothing changed; after it, the next opening finishes.
    FError = e.what();
    // The mark, not the exception, decides the result: if only a later rename failed, the change
    // is committed and counts as Changed.
    if (!fs::exists(CommitMark())) {
      RemoveStaged();
      return TPasswordChangeResult::DatabaseFailed;
    }
  }
  return TPasswordChangeResult::Changed;
}

}  // namespace kv::organizer::password
