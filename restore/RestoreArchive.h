// TRestoreArchive: the reading side of the archive store as the restore
// program uses it: the protection test, the password check, opening the
// archive appended to a program file read-only, and exporting all of it.
// Failures are exceptions whose message says what failed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::restore {

class TRestoreArchive {
 public:
  // Asked for a host file that exists already: FileName is the host file,
  // ArchiveFileName the stored file; true replaces the host file.
  using TConfirmOverwrite =
      std::function<bool(const std::string& FileName, const std::string& ArchiveFileName)>;

  // Asked for a stored file with a password of its own that the archive's
  // password does not open: Password holds the last try and receives the
  // next; false gives up on that file.
  using TAskFilePassword = std::function<bool(const std::string& FileName, std::string& Password)>;

  struct TEvents {
    TConfirmOverwrite ConfirmOverwrite;
    TAskFilePassword FilePassword;
  };

  // An entry an export left out, or extracted under another name or with
  // another time (Extracted).
  struct TProblem {
    std::string Path;
    std::string Reason;
    bool Extracted = false;
  };

  // Overwrite rules of an export.
  enum TOverwriteMode : int { omReplace = 0, omKeep = 1, omAsk = 2 };

  virtual ~TRestoreArchive() = default;

  // The header's encrypted flag of the archive in FileName (a plain archive or
  // one appended to a program); raises when there is no readable archive.
  virtual bool IsArchiveEncrypted(const std::string& FileName) = 0;
  // True when Password opens the archive (any password for one without).
  virtual bool CheckArchivePassword(const std::string& FileName, const std::string& Password) = 0;
  // Opens the archive read-only with Password.
  virtual void Open(const std::string& FileName, const std::string& Password) = 0;
  // Writes every stored file and folder below DestFolder (an absolute path).
  // Entries left out (an unsafe name, a damaged size, map or folder chain, a
  // password not given), and those extracted otherwise than stored (a
  // duplicate under a numbered name, a time out of range), come back with
  // the reason; the rest is extracted as stored.
  virtual std::vector<TProblem> ExportAll(const std::string& DestFolder, TOverwriteMode Mode,
                                             const TEvents& Events) = 0;
  // Closes the archive; harmless when none is open.
  virtual void Close() = 0;
};

// The archive store's own implementation.
std::unique_ptr<TRestoreArchive> NewParcelonRestoreArchive();

}  // namespace kv::restore
