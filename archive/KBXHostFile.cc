#include "archive/KBXHostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>

#include "archive/KBXException.h"

namespace kv::archive {

bool IsSafeHostName(const std::string& Name) {
  // A stored name may be longer than the host allows: skipped and reported, not a failed export.
  if (Name.empty() || Name == "." || Name == ".." || Name.size() > NAME_MAX) return false;
  for (unsigned char c : Name)
    if (c < 32 || c == 127 || c == '/' || c == '\\') return false;
  if (Name.size() >= 2 && Name[1] == ':' && std::isalpha(static_cast<unsigned char>(Name[0])))
    return false;
  return true;
}

void WriteAllToFd(int Fd, const void* Data, size_t Count, const std::string& HostName) {
  const auto* p = static_cast<const uint8_t*>(Data);
  while (Count > 0) {
    ssize_t n = ::write(Fd, p, Count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EKBXException("Cannot write file " + HostName + ": " + std::strerror(errno));
    p += n;
    Count -= size_t(n);
  }
}

THostFolder& THostFolder::operator=(THostFolder&& o) noexcept {
  if (this != &o) {
    if (FFd >= 0) ::close(FFd);
    FFd = o.FFd;
    o.FFd = -1;
  }
  return *this;
}

THostFolder::~THostFolder() {
  if (FFd >= 0) ::close(FFd);
}

THostFolder THostFolder::OpenPath(const std::string& Path) {
  std::error_code ec;
  std::filesystem::create_directories(Path, ec);
  return THostFolder(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

THostFolder THostFolder::Child(const std::string& Name) const {
  if (FFd < 0 || !IsSafeHostName(Name)) return THostFolder();
  if (::mkdirat(FFd, Name.c_str(), 0755) != 0 && errno != EEXIST) return THostFolder();
  return THostFolder(::openat(FFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

THostFileWriter::THostFileWriter(const THostFolder& Folder, const std::string& Name)
    : FDirFd(Folder.Fd()), FName(Name) {
  if (!IsSafeHostName(Name)) throw EKBXException("Invalid file name " + Name);
  Open();
}

THostFileWriter::THostFileWriter(const std::string& Path) {
  std::filesystem::path p(Path);
  std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  FName = p.filename().string();
  FDirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FOwnDir = true;
  if (FDirFd < 0 || FName.empty()) throw EKBXException("Cannot create file " + Path);
  Open();
}

void THostFileWriter::Open() {
  // Seeded once per thread: opening the system's random device per file was
  // a tenth of an export of many small files.
  thread_local std::mt19937 rd(std::random_device{}());
  for (int i = 0; i < 100 && FFd < 0; ++i) {
    // Appended piece by piece: GCC 12 warns falsely on "." + std::string.
    std::string temp(".");
    temp.append(FName, 0, 200).append(".").append(std::to_string(rd() % 1000000)).append(".tmp");
    FTemp = std::move(temp);
    FFd = ::openat(FDirFd, FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FFd < 0 && errno != EEXIST) break;
  }
  if (FFd < 0) throw EKBXException("Cannot create file " + FName + ": " + std::strerror(errno));
}

void THostFileWriter::Commit() {
  if (FHasTime) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = time_t(FTime);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ::futimens(FFd, ts);
  }
  ::fchmod(FFd, FMode);
  if ((FSync && ::fsync(FFd) != 0) || ::close(FFd) != 0) {
    FFd = -1;
    throw EKBXException("Cannot write file " + FName + ": " + std::strerror(errno));
  }
  FFd = -1;
  // rename replaces a link planted at the name itself, never its target.
  if (::renameat(FDirFd, FTemp.c_str(), FDirFd, FName.c_str()) != 0)
    throw EKBXException("Cannot create file " + FName + ": " + std::strerror(errno));
  FDone = true;
}

THostFileWriter::~THostFileWriter() {
  if (FFd >= 0) ::close(FFd);
  if (!FDone && !FTemp.empty() && FDirFd >= 0) ::unlinkat(FDirFd, FTemp.c_str(), 0);
  if (FOwnDir && FDirFd >= 0) ::close(FDirFd);
}

}  // namespace kv::archive
