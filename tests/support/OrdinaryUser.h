// Runs a piece of a test as an ordinary user, for checks of file modes that
// root would pass through (the tests may run as root in a container).
#pragma once

#include <grp.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace kv::test {

// Runs Body in a child process; when this process is root, the child first
// hands Folder to the user "nobody" (65534) and becomes that user. Answers
// Body's result (254 when it threw, 255 when the child died, 253 when the
// user could not be changed).
inline int AsOrdinaryUser(const std::string& Folder, const std::function<int()>& Body) {
  return InChild([&] {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::chown(Folder.c_str(), kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
          ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
        return 253;
    }
    return Body();
  });
}

}  // namespace kv::test
