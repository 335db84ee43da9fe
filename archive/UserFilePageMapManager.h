// TUserFilePageMapManager: the page maps of stored files. A file of size S
// owns N = ceil(S / D) data pages, listed in order in a chain of page-map
// pages (D div 4 page numbers each) that starts at its directory entry's
// first map page. Maps of recently used files are cached by first map page.
//
// Invariants: a cached data list holds exactly the data pages the file owns
// (it grows and shrinks with every append and delete); a page number taken
// from a map lies inside the file and is checked before use; map pages are
// rewritten whole whenever the data pages they list change.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/FreeSpaceManager.h"
#include "archive/KBXDirEntry.h"
#include "archive/PageFileManager.h"

namespace kv::archive {

// One open handle of a stored file.
struct TUserFileHandle {
  int32_t Slot = -1;       // directory slot of the file
  int64_t Position = 0;
  uint16_t Mode = 0;
  std::string PageKey;     // the file's own page key, empty without an own password
};

class TUserFilePageMapManager {
 public:
  TUserFilePageMapManager(TPageFileManager& PageFileManager, TFreeSpaceManager& FreeSpaceManager);

  // ceil(Size / D) without overflow near the 64-bit maximum; 0 for Size <= 0.
  int64_t PageCountOf(int64_t Size) const { return Size <= 0 ? 0 : (Size - 1) / FDataSize + 1; }
  // The map and data page lists of a file; valid until the next call.
  void GetMaps(const TKBXDirEntry& Entry, const std::vector<int32_t>*& MapPages,
               const std::vector<int32_t>*& DataPages);
  bool AppendPages(TKBXDirEntry& Entry, int64_t Count, bool Initialise);
  void DeletePagesFromEOF(TKBXDirEntry& Entry, int64_t Count);
  bool SetFileSize(TKBXDirEntry& Entry, bool Initialise, int64_t NewSize);
  // Pages added for the range are written as zero data pages when allocated,
  // so no page of a file is ever left with stale bytes or another kind.
  bool GetPagesForRange(TKBXDirEntry& Entry, bool Extend, std::vector<int32_t>& List,
                        int64_t Count, int64_t Position);
  void WriteMaps(size_t FirstIndex, size_t MapCount, const std::vector<int32_t>& DataPages,
                 const std::vector<int32_t>& MapPages);
  // Frees every data and map page of the file; its first map page becomes -1.
  void ReleaseAll(TKBXDirEntry& Entry);

  int32_t LastError() const { return FLastError; }
  void ClearLastError() { FLastError = 0; }
  void ClearCache() { FCache.clear(); }

 private:
  struct Maps {
    std::vector<int32_t> MapPages;
    std::vector<int32_t> DataPages;
  };
  Maps& Lookup(const TKBXDirEntry& Entry);

  TPageFileManager& FPFM;
  TFreeSpaceManager& FFSM;
  int32_t FDataSize;                         // page data size D
  int32_t FPerMap;                           // data page numbers per map page (D div 4)
  int32_t FLastError = 0;                    // 0 or -17
  std::unordered_map<int32_t, Maps> FCache;  // by first map page; emptied above 100 files
};

}  // namespace kv::archive
