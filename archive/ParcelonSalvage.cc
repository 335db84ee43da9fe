// Salvage of an archive that will not open. Nothing of the damaged archive
// is trusted without a check: a page counts by its header's kind and its
// data checksum, the directory is read along its chain of intact pages (the
// slots of a damaged page are lost, the others keep their numbers so their
// parent fields stay right), and a file is kept when its page map is
// intact. The salvaged archive is written beside the damaged one and takes
// its name only when complete; the damaged file is kept under a new name.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "archive/KBXException.h"
#include "archive/Parcelon.h"
#include "archive/RebuildPages.h"
#include "archive/RebuildPlacer.h"

namespace kv::archive {

namespace {

const char* const kCRLF = "\r\n";

bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

// The directory of a damaged archive: the slots along the chain of
// directory pages; a slot of a damaged page is an empty, deleted entry.
std::vector<TKBXDirEntry> SalvageDirectory(TPageFileManager& Old, std::string& Log) {
  const TKBXFileHeader& h = Old.Header();
  const int32_t total = h.TotalPageCount;
  const int32_t perPage = Old.GetPageDataSize() / kDirEntrySize;
  // Every page whose header says directory, and where each one's next field points.
  std::vector<int32_t> dirPages;
  std::set<int32_t> pointedAt;
  TKBXPageRecord rec;
  Old.InitPage(rec);
  for (int32_t p = 1; p < total; ++p) {
    if (!Old.ReadPage(rec, p, true, "", 0) || rec.Header.PageKind != pkDirectory) continue;
    dirPages.push_back(p);
    pointedAt.insert(rec.Header.NextPage);
  }
  auto isDirPage = [&](int32_t p) { return std::binary_search(dirPages.begin(), dirPages.end(), p); };
  int32_t first = Old.HeaderDamaged() ? -1 : h.FirstDirPage;
  if (!isDirPage(first)) {
    first = -1;
    for (int32_t p : dirPages)
      if (!pointedAt.count(p)) {
        first = p;  // the head of a chain: no other directory page names it
        break;
      }
  }
  const int64_t entries = Old.HeaderDamaged() ? INT64_MAX : h.DirEntryCount;
  std::vector<TKBXDirEntry> slots;
  std::set<int32_t> seen;
  for (int32_t page = first; isDirPage(page) && !seen.count(page) && int64_t(slots.size()) < entries;) {
    seen.insert(page);
    const bool intact = Old.ReadPage(rec, page, false, "", perPage * kDirEntrySize, pkDirectory);
    if (!intact)
      Log += "Directory page " + std::to_string(page) + " is damaged: the entries of slots " +
             std::to_string(slots.size()) + " to " + std::to_string(slots.size() + size_t(perPage) - 1) +
             " are lost. " + kCRLF;
    for (int32_t k = 0; k < perPage && int64_t(slots.size()) < entries; ++k) {
      TKBXDirEntry e;
      if (intact) {
        e.Decode(rec.Data.data() + size_t(k) * kDirEntrySize);
      } else {
        e.Deleted = true;
      }
      slots.push_back(e);
    }
    Old.ReadPage(rec, page, true, "", 0);
    page = rec.Header.NextPage;
  }
  // A made-up header has no entry count: empty slots at the end are no entries.
  while (!slots.empty() && slots.back().Name.empty() && !slots.back().Folder && slots.back().Parent == 0)
    slots.pop_back();
  for (int32_t p : dirPages)
    if (!seen.count(p))
      Log += "Directory page " + std::to_string(p) + " is not in the directory chain; its entries are lost. " + kCRLF;
  return slots;
}

// The data pages of a file along its page-map chain; false when a map page is damaged or missing.
bool SalvageDataPages(TPageFileManager& Old, const TKBXDirEntry& E, std::vector<int32_t>& Pages) {
  const int32_t d = Old.GetPageDataSize(), perMap = d / 4;
  const int32_t total = Old.Header().TotalPageCount;
  const int64_t n = E.Size <= 0 ? 0 : (E.Size - 1) / d + 1;
  if (n >= total) return false;
  Pages.clear();
  TKBXPageRecord rec;
  Old.InitPage(rec);
  std::set<int32_t> seen;
  for (int32_t map = E.FirstMapPage; int64_t(Pages.size()) < n; map = rec.Header.NextPage) {
    if (map < 1 || map >= total || !seen.insert(map).second ||
        !Old.ReadPage(rec, map, true, "", -1, pkPageMap))
      return false;
    for (int32_t k = 0; k < perMap && int64_t(Pages.size()) < n; ++k) {
      const int32_t p = LoadLE32s(rec.Data.data() + size_t(k) * 4);
      if (p < 1 || p >= total || seen.count(p)) return false;
      Pages.push_back(p);
    }
  }
  return true;
}

}  // namespace

bool TParcelon::SalvageFile(const std::string& FileName, const std::string& Password, std::string& Log) {
  Log.clear();
  const std::string newName = FileName + "_new";
  std::unique_ptr<TParcelon> na;
  {
    TPageFileManager old(FileName, Password, TPageFileManager::TSalvage{});
    const TKBXFileHeader& h = old.Header();
    if (old.HeaderDamaged())
      Log += "The archive header is damaged: the page size " + std::to_string(h.PageSize) +
             " is confirmed by the free-space map pages. " + kCRLF;
    if (h.Encrypted == 1 && old.PageKey().empty()) {
      Log += "The password does not open the archive's password block. ";
      return false;
    }
    const std::vector<TKBXDirEntry> entries = SalvageDirectory(old, Log);
    na = SharingMasterKey(newName, h, Password);
    try {
      TRebuildPlacer placer(entries, *na->FDIR, Log);
      const bool newEncrypted = na->IsEncrypted();
      for (int32_t s = 0; s < int32_t(entries.size()); ++s) {
        const TKBXDirEntry& e = entries[size_t(s)];
        if (e.Deleted) continue;
        if (placer.IsFolder(s)) {
          placer.Place(s);
          continue;
        }
        const int32_t parent = placer.PlaceParentOf(s);
        TKBXDirEntry ne = placer.NewEntry(s, parent);
        const std::string path = placer.PathOf(parent, ne.Name);
        std::vector<int32_t> pages, damaged;
        int32_t error = 0;
        if (e.Size < 0 || (e.Size > 0 && !SalvageDataPages(old, e, pages))) {
          Log += "File \"" + path + "\" deleted: its size or page map is damaged. " + kCRLF;
          continue;
        }
        CopyFilePages(old, pages, e, *na->FPFM, *na->FUFM, ne, false, false, newEncrypted, error, damaged);
        placer.Add(s, ne);
        if (!damaged.empty())
          Log += "File \"" + path + "\" kept with " + std::to_string(damaged.size()) +
                 " damaged page(s), first at page " + std::to_string(damaged[0]) + ". " + kCRLF;
      }
      na->FPFM->Flush();
    } catch (const std::exception& x) {
      Log += std::string("Critical error occured. Original file restored.") + kCRLF + x.what();
      na->FPFM->DeleteFiles();
      return false;
    }
  }
  na.reset();
  std::string kept;
  for (int n = 0; kept.empty() || Exists(kept); ++n) kept = FileName + std::to_string(n);
  if (std::rename(FileName.c_str(), kept.c_str()) != 0) {
    Log += "The damaged archive cannot be moved aside; the salvaged one stays as \"" + newName + "\". " + kCRLF;
    return false;
  }
  if (std::rename(newName.c_str(), FileName.c_str()) != 0) {
    std::rename(kept.c_str(), FileName.c_str());
    Log += "The salvaged archive stays as \"" + newName + "\". " + kCRLF;
    return false;
  }
  Log += "The damaged archive is kept as \"" + kept + "\". " + kCRLF;
  return true;
}

}  // namespace kv::archive
