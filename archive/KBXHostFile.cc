#include "archive/KBXHostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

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
  const bool made = std::filesystem::create_directories(Path, ec);
  THostFolder folder(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  folder.FFresh = made && !ec;
  return folder;
}

THostFolder THostFolder::Child(const std::string& Name) const {
  if (FFd < 0 || !IsSafeHostName(Name)) return THostFolder();
  bool made = ::mkdirat(FFd, Name.c_str(), 0755) == 0;
  if (!made && errno != EEXIST) return THostFolder();
  THostFolder child(::openat(FFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  child.FFresh = made;
  return child;
}

namespace {

// Cleared for good once linking an unnamed file failed (no /proc), or by tests.
std::atomic<bool> gUnnamedTemporaries{true};

// Seeded once per thread: opening the system's random device per file was
// a tenth of an export of many small files.
std::string HiddenName(const std::string& Name) {
  thread_local std::mt19937 rd(std::random_device{}());
  // Appended piece by piece: GCC 12 warns falsely on "." + std::string.
  std::string temp(".");
  temp.append(Name, 0, 200).append(".").append(std::to_string(rd() % 1000000)).append(".tmp");
  return temp;
}

}  // namespace

void THostFileWriter::UseUnnamedTemporaries(bool Use) { gUnnamedTemporaries = Use; }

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
  // An unnamed file needs one entry of the folder changed when it is put in
  // place (a named temporary needs three: created, removed, target added),
  // and nobody sees it before. Opened read-write: CopyToNamed reads it back.
  if (gUnnamedTemporaries) {
    FFd = ::openat(FDirFd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (FFd >= 0) {
      FUnnamed = true;
      return;
    }
  }
  OpenNamed();
}

void THostFileWriter::OpenNamed() {
  for (int i = 0; i < 100 && FFd < 0; ++i) {
    FTemp = HiddenName(FName);
    FFd = ::openat(FDirFd, FTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FFd < 0 && errno != EEXIST) break;
  }
  if (FFd < 0) throw EKBXException("Cannot create file " + FName + ": " + std::strerror(errno));
}

THostFileWriter::TLinked THostFileWriter::LinkUnnamed() {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", FFd);
  // linkat never replaces: the usual case (a new name) is one step.
  if (::linkat(AT_FDCWD, self, FDirFd, FName.c_str(), AT_SYMLINK_FOLLOW) == 0) return kLinked;
  if (errno != EEXIST) return kLinkFailed;
  if (FNoReplace) return kNameTaken;
  for (int i = 0; i < 100; ++i) {
    std::string temp = HiddenName(FName);
    if (::linkat(AT_FDCWD, self, FDirFd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      FTemp = std::move(temp);
      return kLinkedHidden;
    }
    if (errno != EEXIST) return kLinkFailed;
  }
  return kLinkFailed;
}

void THostFileWriter::CopyToNamed() {
  const int unnamed = FFd;
  FFd = -1;
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{unnamed};
  OpenNamed();
  std::vector<uint8_t> buf(1 << 16);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(unnamed, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EKBXException("Cannot write file " + FName + ": " + std::strerror(errno));
    if (n == 0) break;
    WriteAllToFd(FFd, buf.data(), size_t(n), FName);
    at += n;
  }
}

bool THostFileWriter::Commit() {
  auto fail = [&](const char* what, int err) {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    throw EKBXException(std::string(what) + FName + ": " + std::strerror(err));
  };
  // Time and mode first: the file is never seen without them.
  auto finish = [&] {
    if (FHasTime) {
      struct timespec ts[2];
      ts[0].tv_sec = ts[1].tv_sec = time_t(FTime);
      ts[0].tv_nsec = ts[1].tv_nsec = 0;
      ::futimens(FFd, ts);
    }
    ::fchmod(FFd, FMode);
    if (FSync && ::fsync(FFd) != 0) fail("Cannot write file ", errno);
    // Without a sync of its own the file's writeback starts now, so the
    // caller's later sync of its folder waits for little.
    if (!FSync) ::sync_file_range(FFd, 0, 0, SYNC_FILE_RANGE_WRITE);
  };
  finish();
  if (FUnnamed) {
    FUnnamed = false;
    switch (LinkUnnamed()) {
      case kLinked:
        FDone = true;
        if (::close(FFd) != 0) fail("Cannot write file ", errno);
        FFd = -1;
        return true;
      case kNameTaken:
        ::close(FFd);
        FFd = -1;
        return false;
      case kLinkedHidden:
        break;  // renamed over the target below
      case kLinkFailed: {
        // Without /proc an unnamed file cannot be linked: copied to a named
        // temporary, and later writers make named ones at once.
        const int err = errno;
        if (err != ENOENT || ::access("/proc/self/fd", F_OK) == 0) fail("Cannot create file ", err);
        gUnnamedTemporaries = false;
        CopyToNamed();
        finish();
        break;
      }
    }
  }
  if (::close(FFd) != 0) {
    FFd = -1;
    throw EKBXException("Cannot write file " + FName + ": " + std::strerror(errno));
  }
  FFd = -1;
  if (FNoReplace) {
    // A hidden name is in place only from a named temporary here: rename
    // would replace, so the name is linked and the temporary removed.
    if (::linkat(FDirFd, FTemp.c_str(), FDirFd, FName.c_str(), 0) != 0) {
      if (errno == EEXIST) return false;  // the destructor removes the temporary
      throw EKBXException("Cannot create file " + FName + ": " + std::strerror(errno));
    }
    ::unlinkat(FDirFd, FTemp.c_str(), 0);
    FTemp.clear();
    FDone = true;
    return true;
  }
  // rename replaces a link planted at the name itself, never its target.
  if (::renameat(FDirFd, FTemp.c_str(), FDirFd, FName.c_str()) != 0)
    throw EKBXException("Cannot create file " + FName + ": " + std::strerror(errno));
  FDone = true;
  return true;
}

THostFileWriter::~THostFileWriter() {
  if (FFd >= 0) ::close(FFd);
  if (!FDone && !FTemp.empty() && FDirFd >= 0) ::unlinkat(FDirFd, FTemp.c_str(), 0);
  if (FOwnDir && FDirFd >= 0) ::close(FDirFd);
}

}  // namespace kv::archive
