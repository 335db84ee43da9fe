#include "platform/os/ExecutablePath.h"

#include <unistd.h>

#include <vector>

namespace kv::os {

std::string ExecutableFileName() {
  // readlink does not say whether it cut the name short: grow until it fits.
  std::vector<char> Buf(256);
  for (;;) {
    const ssize_t N = readlink("/proc/self/exe", Buf.data(), Buf.size());
    if (N < 0) return std::string();
    if (size_t(N) < Buf.size()) return std::string(Buf.data(), size_t(N));
    Buf.resize(Buf.size() * 2);
  }
}

std::string ExtractFilePath(const std::string& FileName) {
  const size_t Slash = FileName.rfind('/');
  return Slash == std::string::npos ? std::string() : FileName.substr(0, Slash + 1);
}

}  // namespace kv::os
