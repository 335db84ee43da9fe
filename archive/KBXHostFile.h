// Safe writing of host files for export and extraction: names taken from an
// archive are checked component by component, files are created under an
// open destination folder with openat and O_NOFOLLOW, and every file is
// written to a temporary beside its target and put in place only when
// complete, so an existing file is replaced whole or not at all and no
// planted link is ever followed. The temporary is an unnamed file
// (O_TMPFILE) linked under its name where the file system allows, else a
// hidden named one renamed into place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::archive {

// A name a stored entry may take on the host: not empty, not "." or "..",
// no separator, no control character, no drive prefix ("C:"), no longer
// than the host allows (NAME_MAX).
bool IsSafeHostName(const std::string& Name);

// Writes all Count bytes to Fd or raises an error naming HostName.
void WriteAllToFd(int Fd, const void* Data, size_t Count, const std::string& HostName);

// An open folder of the host.
class THostFolder {
 public:
  THostFolder() = default;
  explicit THostFolder(int Fd) : FFd(Fd) {}
  THostFolder(THostFolder&& o) noexcept : FFd(o.FFd), FFresh(o.FFresh) { o.FFd = -1; }
  THostFolder& operator=(THostFolder&& o) noexcept;
  ~THostFolder();
  // Opens (creating it with its parents) a folder given by an absolute or
  // relative host path chosen by the user.
  static THostFolder OpenPath(const std::string& Path);
  // Opens or creates the child folder Name (a safe name) without following
  // a link; an invalid folder on failure.
  THostFolder Child(const std::string& Name) const;
  bool Valid() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  // The folder was made by this export (Child or OpenPath created it), so
  // it held nothing when opened: no name in it needs a look before writing.
  bool Fresh() const { return FFresh; }
  void SetFresh(bool Fresh) { FFresh = Fresh; }

 private:
  int FFd = -1;
  bool FFresh = false;  // created empty by us
};

// A new host file written through a temporary in the same folder and renamed
// over Name on Commit; dropped when not committed.
class THostFileWriter {
 public:
  // Name is a safe name inside Folder.
  THostFileWriter(const THostFolder& Folder, const std::string& Name);
  // A path chosen by the user (its folder must exist).
  explicit THostFileWriter(const std::string& Path);
  ~THostFileWriter();
  THostFileWriter(const THostFileWriter&) = delete;
  THostFileWriter& operator=(const THostFileWriter&) = delete;

  int Fd() const { return FFd; }
  // Mode bits and modification time (seconds since 1970) of the new file.
  void SetMode(unsigned Mode) { FMode = Mode; }
  void SetModificationTime(int64_t UnixTime) { FTime = UnixTime; FHasTime = true; }
  // Off when the caller syncs the folders it wrote into once after many
  // files: Commit then only starts the file's writeback.
  void SetSyncOnCommit(bool Sync) { FSync = Sync; }
  // When set, Commit leaves a name that exists as it is and answers false
  // (the new file is dropped): for a caller that did not look before writing.
  void SetNoReplace(bool NoReplace) { FNoReplace = NoReplace; }
  // Puts the file in place; false only when refused by SetNoReplace.
  bool Commit();

  // Off: every writer uses a named temporary (tests run both ways).
  static void UseUnnamedTemporaries(bool Use);

 private:
  void Open();
  void OpenNamed();
  enum TLinked { kLinked, kLinkedHidden, kNameTaken, kLinkFailed };
  // Links the unnamed temporary under FName, else (FName exists) under a
  // hidden name FTemp for a rename over it, unless FNoReplace.
  TLinked LinkUnnamed();
  // Copies the unnamed temporary into a named one (a system without /proc).
  void CopyToNamed();

  int FDirFd = -1;        // folder of the target
  bool FOwnDir = false;   // FDirFd was opened here
  std::string FName;      // target name in that folder
  std::string FTemp;      // temporary name in that folder (none for an unnamed file until linked)
  int FFd = -1;
  unsigned FMode = 0644;
  int64_t FTime = 0;
  bool FHasTime = false;
  bool FSync = true;      // fsync before the rename
  bool FNoReplace = false;
  bool FUnnamed = false;  // FFd is an O_TMPFILE file, FTemp unused until linked
  bool FDone = false;
};


}  // namespace kv::archive
