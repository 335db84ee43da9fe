// Safe writing of host files for export and extraction: names taken from an
// archive are checked component by component, files are created under an
// open destination folder with openat and O_NOFOLLOW, and every file is
// written to a temporary beside its target and renamed into place, so an
// existing file is replaced whole or not at all and no planted link is ever
// followed.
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
  THostFolder(THostFolder&& o) noexcept : FFd(o.FFd) { o.FFd = -1; }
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

 private:
  int FFd = -1;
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
  // Off when the caller syncs the whole destination once after many files.
  void SetSyncOnCommit(bool Sync) { FSync = Sync; }
  void Commit();

 private:
  void Open();

  int FDirFd = -1;        // folder of the target
  bool FOwnDir = false;   // FDirFd was opened here
  std::string FName;      // target name in that folder
  std::string FTemp;      // temporary name in that folder
  int FFd = -1;
  unsigned FMode = 0644;
  int64_t FTime = 0;
  bool FHasTime = false;
  bool FSync = true;      // fsync before the rename
  bool FDone = false;
};

}  // namespace kv::archive
