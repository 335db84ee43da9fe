#include "engine/sql/database/ZYRDatabaseFiles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/sql/services/DatabaseError.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "platform/os/FileHandle.h"

namespace kv::engine::sql {

namespace {

[[noreturn]] void Fail(const char* What, const std::string& FileName, int Error) {
  DatabaseError(std::string("Cannot ") + What + " database file '" + FileName + "': " + std::strerror(Error));
}

bool Exists(const std::string& FileName) {
  struct stat st;
  return ::lstat(FileName.c_str(), &st) == 0;
}

// Gives From the name To as well, never replacing an existing To; 0 or the
// error number. Without hard links the file is moved instead.
int LinkNoReplace(const std::string& From, const std::string& To, bool& Moved) {
  Moved = false;
  if (::link(From.c_str(), To.c_str()) == 0) return 0;
  const int error = errno;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) return error;
  if (::syscall(SYS_renameat2, AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) != 0) return errno;
  Moved = true;
  return 0;
}

// Holds the database shared with nobody for the operation: a file another
// process has open is refused (it would go on writing to a file without a
// name, or keep its journal under the old one), and nobody opens it
// meanwhile. Other failures to open are left to the operation itself.
class TNobodyElse {
 public:
  TNobodyElse(const char* What, const std::string& FileName) {
    using os::FileHandle;
    const int rc = FHandle.Open(FileName, FileHandle::Access::Read, FileHandle::Share::None,
                                FileHandle::Disposition::OpenExisting, false);
    if (rc == FileHandle::kErrShareViolation) Fail(What, FileName, rc);
  }

 private:
  os::FileHandle FHandle;
};

}  // namespace

void DeleteDatabaseFiles(const std::string& FileName) {
  TNobodyElse hold("delete", FileName);
  if (::unlink(FileName.c_str()) != 0) Fail("delete", FileName, errno);
  const std::string journal = TZYRRollbackJournal::JournalFileName(FileName);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) Fail("delete", journal, errno);
}

void RenameDatabaseFiles(const std::string& FileName, const std::string& NewFileName) {
  const std::string journal = TZYRRollbackJournal::JournalFileName(FileName);
  const std::string newJournal = TZYRRollbackJournal::JournalFileName(NewFileName);
  TNobodyElse hold("rename", FileName);
  const bool hasJournal = Exists(journal);
  // A journal under the new name would be another database's: refuse
  // before anything moves.
  if (Exists(newJournal)) Fail("rename", newJournal, EEXIST);
  bool moved = false;
  if (int error = LinkNoReplace(FileName, NewFileName, moved)) Fail("rename", FileName, error);
  if (hasJournal) {
    bool journalMoved = false;
    if (int error = LinkNoReplace(journal, newJournal, journalMoved)) {
      // Put the database back where its journal is.
      if (moved)
        ::syscall(SYS_renameat2, AT_FDCWD, NewFileName.c_str(), AT_FDCWD, FileName.c_str(), RENAME_NOREPLACE);
      else
        ::unlink(NewFileName.c_str());
      Fail("rename", journal, error);
    }
    if (!journalMoved && ::unlink(journal.c_str()) != 0 && errno != ENOENT) Fail("rename", journal, errno);
  }
  if (!moved && ::unlink(FileName.c_str()) != 0) Fail("rename", FileName, errno);
}

}  // namespace kv::engine::sql
