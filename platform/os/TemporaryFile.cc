/*
 * Picks the folder for temporary files and creates uniquely named empty ones there, which stay on
 * disk until the caller removes them.
 */
#include "platform/os/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kv::os {

std::string TemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  struct stat st;
  if (env != nullptr && *env != '\0' && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
    // "/var/tmp//" becomes "/var/tmp", while a lone "/" is kept.
    std::string folder(env);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return "/tmp";
}

std::string CreateTemporaryFile(const std::string& folder, const std::string& prefix) {
  std::string name = folder + "/" + prefix + "XXXXXX";
  // mkostemp creates the file exclusively with mode 0600.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  // mkostemp has replaced the X characters in place, so name is now the real path.
  return name;
}

}  // namespace kv::os
