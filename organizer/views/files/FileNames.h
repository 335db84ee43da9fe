// The names of attached files: the stored name of a new version, the node's
// archive folder, and the checks that keep names read from the database or
// the archive inside the folder meant for them (an archive folder of one
// node, a host folder of the program's own).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv::organizer::files {

// Longest stored name: the `Filename` column holds 250 bytes.
inline constexpr size_t kMaxStoredName = 250;

// The archive folder of a node's files: "\", the identifier, "\".
std::string NodeFolder(int64_t NodeID);

// True for one name without folders: not empty, no "/", "\" or NUL, not "."
// or "..", at most kMaxStoredName bytes.
bool IsPlainName(const std::string& Name);

// The stored file a row names, FilePath followed by Filename, when FilePath
// is the node's own folder and Filename a plain name; none otherwise.
std::optional<std::string> StoredPath(const std::string& FilePath, const std::string& Filename, int64_t NodeID);

// The next version's name of Name: base (before the first "."), "_01" and the
// extension (from the last "."); when that exists, "_0" and the first number
// from 2 on whose name does not exist ("_02" ... "_09", "_010", "_011").
std::string VersionName(const std::string& Name, const std::function<bool(const std::string&)>& Exists);

// The shown name of a stored name: the part before its first ".", cut to
// Limit bytes without splitting a UTF-8 sequence.
std::string ShownName(const std::string& Name, size_t Limit = 50);

// Text cut to at most Limit bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& Text, size_t Limit);

// The size text: "N Bytes" below 1024, else two decimals and " KB", " MB" or " GB".
std::string SizeText(int64_t Size);

}  // namespace kv::organizer::files
