// TZYRSystemDirectory: the list of the database's catalogue files, kept in a
// cached internal file that always starts on page 3. Written once when the
// database is created and only read afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"

namespace kv::engine {

// File kinds of the directory's entries.
enum TZYRSystemFileKind : uint8_t { SystemFileTableList = 1, SystemFileActiveSessions = 2 };

struct TZYRSystemDirectoryEntry {
  uint8_t FileKind = 0;
  int32_t FirstPageNo = -1;
};

class TZYRSystemDirectory {
 public:
  static constexpr int kEntrySize = 5;  // kind byte, i32 first page

  explicit TZYRSystemDirectory(TZYRDiskPageManager* DiskPageManager);

  void CreateFile();
  void AddFile(uint8_t FileKind, int32_t FirstPageNo);
  void Save();
  void Load();
  int32_t GetFilePageNo(uint8_t FileKind) const;
  const std::vector<TZYRSystemDirectoryEntry>& GetEntries() const { return FEntries; }

 private:
  TZYRDiskPageManager* FDiskPageManager;        // not owned
  TZYRInternalDBFile FFile;                     // page type 5, on page 3
  std::vector<TZYRSystemDirectoryEntry> FEntries;
};

}  // namespace kv::engine
