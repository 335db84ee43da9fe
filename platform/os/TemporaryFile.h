// The system's temporary folder and named temporary files in it.
#pragma once

#include <string>

namespace kv::os {

// TMPDIR when it names a directory, else /tmp; no trailing '/'.
std::string TemporaryFolder();

// Creates an empty file named folder/prefix + six random characters, with
// mode 0600 and without following a planted name, and returns its path;
// empty with errno set on failure.
std::string CreateTemporaryFile(const std::string& folder, const std::string& prefix);

}  // namespace kv::os
