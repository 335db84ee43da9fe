#include "engine/storage/backup/ZYRPendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/backup/ZYRBackupBodyFormat.h"
#include "platform/os/TemporaryFile.h"

namespace kv::engine {

namespace {

std::string FolderOf(const std::string& FileName) {
  std::filesystem::path p(FileName);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

// The file a name stands for: a symbolic link is followed, so that the
// rename replaces the file it names and the link stays.
std::string LinkTarget(const std::string& FileName) {
  std::error_code error;
  if (!std::filesystem::is_symlink(FileName, error)) return FileName;
  const std::filesystem::path target = std::filesystem::weakly_canonical(FileName, error);
  return error || target.empty() ? FileName : target.string();
}

}  // namespace

TZYRPendingFile::TZYRPendingFile(const std::string& FileName) : FFileName(LinkTarget(FileName)) {
  // A file that may not be written is not replaced behind its owner's back
  // (the rename needs only the folder to be writable).
  if (::access(FFileName.c_str(), F_OK) == 0 && ::access(FFileName.c_str(), W_OK) != 0)
    throw EZYRException::CreateFmt(10104, "Cannot create file. FileName = %s, Error = %s", FileName,
                                   std::strerror(errno));
  // Hidden, and in the same folder so that the final rename cannot cross
  // file systems; the name is cut so that prefix and suffix still fit.
  const std::string base = std::filesystem::path(FFileName).filename().string().substr(0, 200);
  FTemporaryName = os::CreateTemporaryFile(FolderOf(FFileName), "." + base + ".");
  if (base.empty() || FTemporaryName.empty())
    throw EZYRException::CreateFmt(10104, "Cannot create file. FileName = %s", FileName);
  try {
    FStream = std::make_unique<TZYRFileStream>(FTemporaryName, fmOpenReadWrite | fmShareExclusive);
  } catch (...) {
    ::unlink(FTemporaryName.c_str());
    throw;
  }
  // The file that is replaced keeps its permissions (the temporary is made
  // for the owner alone); set once open, so a read-only mode still lets us write.
  struct stat old {};
  if (::stat(FFileName.c_str(), &old) == 0) ::chmod(FTemporaryName.c_str(), old.st_mode & 07777);
}

TZYRPendingFile::~TZYRPendingFile() {
  if (FCommitted) return;
  FStream.reset();
  ::unlink(FTemporaryName.c_str());
}

void TZYRPendingFile::Commit() {
  int rc = FStream->Handle().Flush();
  FStream.reset();
  if (rc == 0 && std::rename(FTemporaryName.c_str(), FFileName.c_str()) != 0) rc = errno;
  if (rc != 0) {
    ::unlink(FTemporaryName.c_str());
    FCommitted = true;  // nothing is left to remove
    throw EZYRException::CreateFmt(ZYRErrBackupReplace, "Cannot replace file. FileName = %s, Error = %s",
                                   FFileName, std::strerror(rc));
  }
  FCommitted = true;
  // The new name is durable once the folder is synced too.
  int dir = ::open(FolderOf(FFileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace kv::engine
