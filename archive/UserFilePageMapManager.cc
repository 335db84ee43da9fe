/*
 * Keeps, for a stored file, the ordered list of data pages it owns and the chain of map pages that
 * records it. Lookup builds both lists from disk or finds them in FCache, and the other operations
 * edit those cached lists and write changed map pages back through WriteMaps. Pages are taken from
 * and returned to FFSM, while page contents go through FPFM. SetFileSize turns a byte size into an
 * append or a delete, and GetPagesForRange builds on it. Entry.FirstMapPage is updated here, but
 * Entry.Size is left to the caller, so after a resize the cached list is the reliable page count.
 */
#include "archive/UserFilePageMapManager.h"

#include <algorithm>
#include <limits>

#include "archive/KBXErrors.h"
#include "archive/KBXException.h"

namespace kv::archive {

namespace {
// Reaching this count empties the whole cache instead of evicting one file, so references into it
// die together.
constexpr size_t kMaxCachedFiles = 100;
const char* const kWho = "TUserFilePageMapManager.";
}  // namespace

// Both managers are held by reference and must outlive this object. A map entry takes 4 bytes, so
// 4000 data bytes per page would give FPerMap = 1000, the figure used in the examples below.
TUserFilePageMapManager::TUserFilePageMapManager(TPageFileManager& PageFileManager,
                                                 TFreeSpaceManager& FreeSpaceManager)
    : FPFM(PageFileManager),
      FFSM(FreeSpaceManager),
      FDataSize(PageFileManager.GetPageDataSize()),
      FPerMap(PageFileManager.GetPageDataSize() / 4) {}

// Entry.Size matters only on a miss, where it tells how many entries to read; a cached list is
// returned as it is. The reference survives later insertions but not an erase or a clear.
TUserFilePageMapManager::Maps& TUserFilePageMapManager::Lookup(const TKBXDirEntry& Entry) {
  if (Entry.FirstMapPage == -1)
    throw EKBXException(std::string(kWho) + "GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  auto it = FCache.find(Entry.FirstMapPage);
  if (it != FCache.end()) return it->second;
  // Emptied only on a miss: the maps of the file in hand (grown, its size not
  // yet in its entry) are never dropped between two calls for that file.
  if (FCache.size() >= kMaxCachedFiles) FCache.clear();
  const int32_t total = FPFM.Header().TotalPageCount;
  // Checked before the reserve and the chain walk, so a damaged size can't ask for more memory or
  // reads than the archive has pages.
  if (Entry.Size < 0 || PageCountOf(Entry.Size) >= total)
    throw EKBXException(std::string(kWho) + "GetMaps - Invalid page No in map chain.");
  const int64_t n = PageCountOf(Entry.Size);
  // Rounds up: 1000 data pages need one map page, 1001 need two.
  const int64_t m = (n + FPerMap - 1) / FPerMap;
  Maps maps;
  if (m == 0) {
    // An empty file keeps its map page; a later write fills it, so it must
    // really be a map page of this archive, not a header or directory page.
    TKBXPageRecord rec;
    if (Entry.FirstMapPage < 1 || FFSM.IsMapPage(Entry.FirstMapPage) ||
        !FPFM.ReadPage(rec, Entry.FirstMapPage, false, std::string(), 0, pkPageMap))
      throw EKBXException(std::string(kWho) + "GetMaps - Invalid page No in map chain.");
    // With one map page and no data pages listed, AppendPages computes firstWrite = 0 and fills
    // this page before asking for more.
    maps.MapPages.push_back(Entry.FirstMapPage);
  } else {
    TKBXPageRecord rec;
    FPFM.InitPage(rec);
    int32_t page = Entry.FirstMapPage;
    maps.DataPages.reserve(size_t(n));
    // Runs for the m pages the size calls for, not until the chain ends, so a chain that loops
    // back on itself still terminates.
    for (int64_t i = 0; i < m; ++i) {
      if (page == -1) throw EKBXException(std::string(kWho) + "GetMaps - Invalid page No in map chain.");
      if (!FPFM.ReadPage(rec, page, false, std::string(), -1, pkPageMap))
        throw EKBXException(std::string(kWho) + "GetMaps - Error on reading map page.");
      maps.MapPages.push_back(page);
      for (int32_t k = 0; k < FPerMap && int64_t(maps.DataPages.size()) < n; ++k) {
        int32_t p = LoadLE32s(rec.Data.data() + size_t(k) * 4);
        // A data page that is a free-space map page would be overwritten by a write.
        if (p < 1 || p >= total || FFSM.IsMapPage(p))
          throw EKBXException(std::string(kWho) + "GetMaps - Invalid page No in map chain.");
        maps.DataPages.push_back(p);
      }
      page = rec.Header.NextPage;
    }
    // Nor may a data page be one of the file's own map pages.
    std::vector<int32_t> own = maps.MapPages;
    // Sorts a copy, because the order of MapPages is the order of the chain.
    std::sort(own.begin(), own.end());
    for (int32_t p : maps.DataPages)
      if (std::binary_search(own.begin(), own.end(), p))
        throw EKBXException(std::string(kWho) + "GetMaps - Invalid page No in map chain.");
  }
  // Reached only after all checks passed, so a chain that throws leaves no entry behind.
  return FCache.emplace(Entry.FirstMapPage, std::move(maps)).first->second;
}

void TUserFilePageMapManager::GetMaps(const TKBXDirEntry& Entry,
                                      const std::vector<int32_t>*& MapPages,
                                      const std::vector<int32_t>*& DataPages) {
  Maps& m = Lookup(Entry);
  if (m.MapPages.empty() || m.MapPages[0] != Entry.FirstMapPage)
    throw EKBXException(std::string(kWho) + "GetMaps - UFPMMap.Items[0] <> FirstMapPageNo");
  MapPages = &m.MapPages;
  DataPages = &m.DataPages;
}

// Map page i holds the data pages from index i * FPerMap on, so page 2 covers 2000 to 2999. Both
// lists must already have their final contents, since links and entries are taken from them. A
// failed write throws with the earlier pages of the range already saved.
void TUserFilePageMapManager::WriteMaps(size_t FirstIndex, size_t MapCount,
                                        const std::vector<int32_t>& DataPages,
                                        const std::vector<int32_t>& MapPages) {
  TKBXPageRecord rec;
  for (size_t i = FirstIndex; i < FirstIndex + MapCount && i < MapPages.size(); ++i) {
    FPFM.InitPage(rec);
    rec.Header.NextPage = i + 1 < MapPages.size() ? MapPages[i + 1] : -1;
    rec.Header.PageKind = pkPageMap;
    rec.Header.Cipher = ckNone;
    rec.Header.ChecksumKind = csXor;
    // The last map page may be partly filled; Lookup stops at the page count and doesn't read the
    // rest.
    for (size_t k = 0; k < size_t(FPerMap) && i * FPerMap + k < DataPages.size(); ++k)
      StoreLE32(rec.Data.data() + k * 4, uint32_t(DataPages[i * FPerMap + k]));
    if (!FPFM.WritePage(rec, MapPages[i]))
      throw EKBXException(std::string(kWho) + "WriteMaps - can not save map page, pageNo = " +
                          std::to_string(MapPages[i]));
  }
}

// Takes map pages first, then data pages, then writes the maps. If space runs out it restores the
// entry and the cached lists, sets FLastError and returns false; a failed page write throws
// instead.
bool TUserFilePageMapManager::AppendPages(TKBXDirEntry& Entry, int64_t Count, bool Initialise) {
  if (Count <= 0) throw EKBXException(std::string(kWho) + "AppendPages - PageCount <= 0.");
  // Keeps the narrowing of Count to int32_t below from losing bits.
  if (Count > std::numeric_limits<int32_t>::max() / 2) {
    FLastError = kbxErrNoSpace;
    return false;
  }
  std::vector<int32_t> newMaps;
  size_t firstWrite = 0;
  Maps* maps;
  // Remembered now because Entry.FirstMapPage is set below, and the rollback must know which case
  // it is undoing.
  const bool hadMap = Entry.FirstMapPage != -1;
  if (!hadMap) {
    if (!FFSM.GetPages(int32_t((Count + FPerMap - 1) / FPerMap), 1, newMaps, false)) {
      FLastError = kbxErrNoSpace;
      return false;
    }
    Entry.FirstMapPage = newMaps[0];
    // Has to come before the emplace, or it would destroy the element that maps points to.
    if (FCache.size() >= kMaxCachedFiles) FCache.clear();
    maps = &FCache.emplace(Entry.FirstMapPage, Maps{newMaps, {}}).first->second;
  } else {
    maps = &Lookup(Entry);
    const int64_t n = int64_t(maps->DataPages.size()), m = int64_t(maps->MapPages.size());
    // With n = 999, m = 1 and Count = 2, (999 + 2 + 999) / 1000 - 1 = 1 extra map page; with n =
    // 500 and Count = 100 it is 0.
    const int64_t extra = (n + Count + FPerMap - 1) / FPerMap - m;
    // The old last map page is rewritten too: it either has free entries to fill or needs a link
    // to the first new page.
    firstWrite = size_t(m - 1);
    if (extra > 0) {
      if (!FFSM.GetPages(int32_t(extra), maps->MapPages.back() + 1, newMaps, false)) {
        FLastError = kbxErrNoSpace;
        return false;
      }
      maps->MapPages.insert(maps->MapPages.end(), newMaps.begin(), newMaps.end());
    }
  }
  const int64_t n = int64_t(maps->DataPages.size());
  std::vector<int32_t> data;
  int32_t hint = maps->DataPages.empty() ? 1 : maps->DataPages.back() + 1;
  if (!FFSM.GetPages(int32_t(Count), hint, data, n + Count > FPFM.Header().ExtentPageCount)) {
    // Give back the map pages taken for this call so nothing leaks.
    if (!hadMap) {
      // The entry's field is the cache key, so the erase precedes its reset.
      FCache.erase(Entry.FirstMapPage);
      Entry.FirstMapPage = -1;
    } else {
      // The new map pages were added at the tail, so cutting that many restores the old list.
      maps->MapPages.resize(maps->MapPages.size() - newMaps.size());
    }
    if (!newMaps.empty()) FFSM.FreePages(newMaps);
    FLastError = kbxErrNoSpace;
    return false;
  }
  maps->DataPages.insert(maps->DataPages.end(), data.begin(), data.end());
  WriteMaps(firstWrite, maps->MapPages.size() - firstWrite, maps->DataPages, maps->MapPages);
  if (Initialise) {
    TKBXPageRecord rec;
    // Only the added pages are written; the file's earlier data stays untouched.
    for (int32_t p : data) {
      FPFM.InitPage(rec);
      rec.Header.PageKind = pkFileData;
      rec.Header.Cipher = ckNone;
      rec.Header.ChecksumKind = csXor;
      if (!FPFM.WritePage(rec, p))
        throw EKBXException(std::string(kWho) + "AppendPages - can not initialise page, pageNo = " +
                            std::to_string(p));
    }
  }
  return true;
}

// Count is clamped to the pages owned. With n = 2500 and Count = 600, 1900 pages and two map pages
// remain, and the third map page is released with the 600 data pages.
void TUserFilePageMapManager::DeletePagesFromEOF(TKBXDirEntry& Entry, int64_t Count) {
  if (Entry.FirstMapPage == -1)
    throw EKBXException(std::string(kWho) + "DeletePagesFromEOF - File map not exists.");
  Maps& maps = Lookup(Entry);
  const int64_t n = int64_t(maps.DataPages.size());
  Count = std::clamp<int64_t>(Count, 0, n);
  const int64_t keep = n - Count;
  const int64_t keepMaps = (keep + FPerMap - 1) / FPerMap;
  // Collected before the resizes and the erase, which discard these numbers.
  std::vector<int32_t> release(maps.MapPages.begin() + keepMaps, maps.MapPages.end());
  release.insert(release.end(), maps.DataPages.begin() + keep, maps.DataPages.end());
  maps.MapPages.resize(size_t(keepMaps));
  maps.DataPages.resize(size_t(keep));
  // No data pages left means the map goes as well, and the file returns to the state without a
  // first map page.
  if (keepMaps == 0) {
    FCache.erase(Entry.FirstMapPage);
    Entry.FirstMapPage = -1;
  } else {
    // Only the last kept map page changes: its list gets shorter and its link becomes -1.
    WriteMaps(size_t(keepMaps - 1), 1, maps.DataPages, maps.MapPages);
  }
  // Freed last, once a remaining map on disk no longer lists these pages.
  if (!release.empty()) FFSM.FreePages(release);
}

void TUserFilePageMapManager::ReleaseAll(TKBXDirEntry& Entry) {
  if (Entry.FirstMapPage == -1) return;
  Maps& maps = Lookup(Entry);
  // A copy, since the erase below destroys the lists that maps refers to.
  std::vector<int32_t> release = maps.MapPages;
  release.insert(release.end(), maps.DataPages.begin(), maps.DataPages.end());
  FCache.erase(Entry.FirstMapPage);
  Entry.FirstMapPage = -1;
  FFSM.FreePages(release);
}

// Changes page ownership only. A negative size returns false without setting FLastError.
bool TUserFilePageMapManager::SetFileSize(TKBXDirEntry& Entry, bool Initialise, int64_t NewSize) {
  if (NewSize < 0) return false;
  if (Entry.FirstMapPage == -1) return NewSize == 0 || AppendPages(Entry, PageCountOf(NewSize), Initialise);
  // Counts the cached list, because Entry.Size may lag behind an earlier append.
  const int64_t n = int64_t(Lookup(Entry).DataPages.size());
  const int64_t need = PageCountOf(NewSize);
  if (NewSize == Entry.Size && need == n) return true;
  if (need < n) {
    DeletePagesFromEOF(Entry, n - need);
    return true;
  }
  if (need > n) return AppendPages(Entry, need - n, Initialise);
  return true;
}

// Lists the pages that hold the bytes from Position on, in file order. Without Extend, a range
// passing the end still returns true with a shorter or empty list, so callers must look at the
// list's length.
bool TUserFilePageMapManager::GetPagesForRange(TKBXDirEntry& Entry, bool Extend,
                                               std::vector<int32_t>& List, int64_t Count,
                                               int64_t Position) {
  List.clear();
  if (Count <= 0 || Position < 0) return true;
  // Compares by subtraction, because Position + Count itself could overflow.
  if (Count > std::numeric_limits<int64_t>::max() - Position) return false;
  const int64_t end = Position + Count;
  // One resize for the whole range: the entry's size is not updated here, so
  // a second resize would take the pages of the first for missing ones.
  if (Extend && (end > Entry.Size || Entry.FirstMapPage == -1) &&
      !SetFileSize(Entry, true, std::max(end, Entry.Size)))
    return false;
  if (Entry.FirstMapPage == -1) return true;
  const auto& data = Lookup(Entry).DataPages;
  if (data.empty()) return true;
  int64_t from = Position / FDataSize;
  // The last byte is end - 1: with 4000-byte pages, Position 3999 and Count 2 give pages 0 to 1,
  // while Position 0 and Count 4000 give page 0 alone.
  int64_t to = std::min<int64_t>((end - 1) / FDataSize, int64_t(data.size()) - 1);
  for (int64_t i = from; i <= to; ++i) List.push_back(data[size_t(i)]);
  return true;
}

}  // namespace kv::archive
