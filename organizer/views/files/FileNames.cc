/*
 * Builds and checks the names and paths under which a node's files are stored, and shapes names
 * and sizes for display.
 */
#include "organizer/views/files/FileNames.h"

#include <cstdio>

namespace kv::organizer::files {

std::string NodeFolder(int64_t NodeID) { return "\\" + std::to_string(NodeID) + "\\"; }

bool IsPlainName(const std::string& Name) {
  if (Name.empty() || Name.size() > kMaxStoredName || Name == "." || Name == "..") return false;
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  return Name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::optional<std::string> StoredPath(const std::string& FilePath, const std::string& Filename, int64_t NodeID) {
  if (FilePath != NodeFolder(NodeID) || !IsPlainName(Filename)) return std::nullopt;
  return FilePath + Filename;
}

std::string VersionName(const std::string& Name, const std::function<bool(const std::string&)>& Exists) {
  const size_t first = Name.find('.');
  const size_t last = Name.rfind('.');
  const std::string base = Name.substr(0, first);
  const std::string ext = last == std::string::npos ? std::string() : Name.substr(last);
  // With plan.txt the first try is plan_01.txt, and if that exists, plan_02.txt.
  std::string candidate = base + "_01" + ext;
  for (int n = 2; Exists(candidate); ++n) candidate = base + "_0" + std::to_string(n) + ext;
  return candidate;
}

std::string CutUtf8(const std::string& Text, size_t Limit) {
  if (Text.size() <= Limit) return Text;
  // In aé (3 bytes) with Limit 2, byte 2 continues é, so end steps back to 1 and the result is a.
  size_t end = Limit;
  while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) --end;
  return Text.substr(0, end);
}

std::string ShownName(const std::string& Name, size_t Limit) { return CutUtf8(Name.substr(0, Name.find('.')), Limit); }

std::string SizeText(int64_t Size) {
  if (Size < 1024) return std::to_string(Size) + " Bytes";
  static constexpr const char* kUnits[] = {" KB", " MB", " GB"};
  double value = double(Size) / 1024.0;
  int unit = 0;
  // 1048576 gives 1024 KB, then 1.00 MB; the loop stops at GB, so larger sizes stay in GB.
  while (unit < 2 && value >= 1024.0) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%s", value, kUnits[unit]);
  return text;
}

}  // namespace kv::organizer::files
