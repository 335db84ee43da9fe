/*
 * Translates directory entries to and from fixed 512-byte little-endian slots, and converts
 * FILETIME values to Unix seconds and local DOS date-times. Encode and Decode rely on the same
 * field offsets, so a layout change must reach both. FileTimeToLocalDos goes through
 * FileTimeToUnix, which falls back on NowFileTime for a value out of range.
 */
#include "archive/KBXDirEntry.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace kv::archive {

namespace {
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in 100 ns units
constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kFileTimeYear10000 = 2650467744000000000LL;  // 10000-01-01 in 100 ns units
}  // namespace

bool FileTimeInRange(int64_t FileTime) { return FileTime >= 0 && FileTime < kFileTimeYear10000; }

void TKBXDirEntry::Encode(uint8_t* Out) const {
  // Clears the gaps and the rest of the name field, which gives Decode the zero byte that ends the
  // name.
  std::memset(Out, 0, kDirEntrySize);
  StoreLE32(Out + kDeFirstMapPage, uint32_t(FirstMapPage));
  StoreLE64(Out + kDeSize, Size);
  StoreLE64(Out + kDeCreationTime, CreationTime);
  StoreLE64(Out + kDeLastWriteTime, LastWriteTime);
  StoreLE64(Out + kDeLastAccessTime, LastAccessTime);
  StoreLE32(Out + kDeAttributes, uint32_t(Attributes));
  StoreLE32(Out + kDeParent, uint32_t(Parent));
  std::memcpy(Out + kDePasswordBlock, PasswordBlock.data(), kPasswordBlockSize);
  Out[kDeFolder] = Folder ? 1 : 0;
  Out[kDeDeleted] = Deleted ? 1 : 0;
  Out[kDeEncrypted] = Encrypted ? 1 : 0;
  std::memcpy(Out + kDeName, Name.data(), std::min<size_t>(Name.size(), kMaxNameLength));
}

void TKBXDirEntry::Decode(const uint8_t* In) {
  FirstMapPage = LoadLE32s(In + kDeFirstMapPage);
  Size = LoadLE64s(In + kDeSize);
  CreationTime = LoadLE64s(In + kDeCreationTime);
  LastWriteTime = LoadLE64s(In + kDeLastWriteTime);
  LastAccessTime = LoadLE64s(In + kDeLastAccessTime);
  Attributes = LoadLE32s(In + kDeAttributes);
  Parent = LoadLE32s(In + kDeParent);
  std::memcpy(PasswordBlock.data(), In + kDePasswordBlock, kPasswordBlockSize);
  // Only the value 1 reads as true; a byte of 255 becomes false and would be written back as 0.
  Folder = In[kDeFolder] == 1;
  Deleted = In[kDeDeleted] == 1;
  Encrypted = In[kDeEncrypted] == 1;
  const auto* name = reinterpret_cast<const char*>(In + kDeName);
  Name.assign(name, strnlen(name, kDeNameSize));
}

void TKBXDirEntry::SetName(const std::string& Value) {
  size_t n = std::min<size_t>(Value.size(), kMaxNameLength);
  // Never keep half of a UTF-8 sequence: step back over continuation bytes.
  if (n < Value.size())
    while (n > 0 && (static_cast<uint8_t>(Value[n]) & 0xC0) == 0x80) --n;
  // If a three-byte character starts at byte 258, Value[259] is a continuation byte, so n steps
  // back to 258 and the whole character is dropped.
  Name = Value.substr(0, n);
}

int64_t NowFileTime() {
  using namespace std::chrono;
  int64_t secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  secs -= secs % 2;
  return secs * kTicksPerSecond + kFileTimeUnixEpoch;
}

int64_t FileTimeToUnix(int64_t FileTime) {
  if (!FileTimeInRange(FileTime)) FileTime = NowFileTime();
  return (FileTime - kFileTimeUnixEpoch) / kTicksPerSecond;
}

int32_t FileTimeToLocalDos(int64_t FileTime) {
  // Tested before the conversion, because FileTimeToUnix would replace a bad value with the
  // current time.
  if (!FileTimeInRange(FileTime)) return -1;
  time_t t = time_t(FileTimeToUnix(FileTime));
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return -1;
  int year = tm.tm_year + 1900;
  // The year has seven bits: 1980 + 127 = 2107.
  if (year < 1980 || year > 2107) return -1;
  uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(tm.tm_mon + 1) << 5 | uint32_t(tm.tm_mday);
  // Seconds are stored halved to fit five bits: 13:45:30 packs as 13 << 11 | 45 << 5 | 15 =
  // 0x6DAF.
  uint32_t time = uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
  // From year 2044 on, 64 << 9 sets the top bit and the result is negative, so callers must test
  // for -1, not for below zero.
  return int32_t(date << 16 | time);
}

}  // namespace kv::archive
