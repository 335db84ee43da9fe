// The running program's own file, which the programs read for what lies
// beside it (settings) or inside it (the restore program's appended archive).
#pragma once

#include <string>

namespace kv::os {

// Full path of the running executable (the target of /proc/self/exe);
// empty when the system does not say.
std::string ExecutableFileName();

// Folder part of a path with a trailing "/" ("/opt/app/" for "/opt/app/x");
// empty when the path holds no folder.
std::string ExtractFilePath(const std::string& FileName);

}  // namespace kv::os
