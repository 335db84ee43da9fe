// TKBXDirEntry: one 512-byte directory slot (a stored file or folder) decoded
// into fields, and the clock helpers for its times (Windows FILETIME, UTC).
#pragma once

#include <cstdint>
#include <string>

#include "archive/KBXFormat.h"

namespace kv::archive {

inline constexpr int kMaxNameLength = kDeNameSize - 1;  // 259 bytes
inline constexpr int32_t faDirectory = 16;
inline constexpr int32_t faHidden = 2;
inline constexpr int32_t faSysFile = 4;
inline constexpr int32_t faVolumeID = 8;
inline constexpr int32_t faAnyFile = 63;

struct TKBXDirEntry {
  int32_t FirstMapPage = -1;   // first page-map page, -1 while the file has no pages
  int64_t Size = 0;            // bytes; 0 for folders
  int64_t CreationTime = 0;    // FILETIME, UTC
  int64_t LastWriteTime = 0;
  int64_t LastAccessTime = 0;
  int32_t Attributes = 0;      // host attribute bits; folders 16
  int32_t Parent = -1;         // slot of the containing folder, -1 the root
  TKBXPasswordBlock PasswordBlock{};  // zero without an own password
  bool Folder = false;
  bool Deleted = false;
  bool Encrypted = false;      // the file has its own password
  std::string Name;            // at most 259 bytes

  void Encode(uint8_t* Out) const;  // 512 bytes
  void Decode(const uint8_t* In);
  void SetName(const std::string& Value);  // cut to 259 bytes, never inside a UTF-8 sequence
};

// The current time as a FILETIME (UTC), at the 2-second resolution of a DOS
// date-time as the stored times have always had.
int64_t NowFileTime();
// A FILETIME (UTC) as a local DOS date-time; -1 when it cannot be expressed.
int32_t FileTimeToLocalDos(int64_t FileTime);
// A FILETIME lies between 1601 (its origin) and the end of the year 9999.
bool FileTimeInRange(int64_t FileTime);
// A FILETIME as seconds since 1970 (UTC); the current time when out of range.
int64_t FileTimeToUnix(int64_t FileTime);

}  // namespace kv::archive
