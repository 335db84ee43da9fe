// Salvage of an archive that will not open. Nothing of the damaged archive
// is trusted without a check: a page counts by its header's kind and its
// data checksum; the page size comes from the file header or, when that is
// lost, from the pages themselves (PageSizeProbe.h); the directory is read
// along its chain of intact pages (the slots of a damaged page are lost, the
// others keep their numbers so their parent fields stay right); a file is
// kept when its page map is intact. A page map that no entry names any more
// is a file whose entry was lost: it comes back in a folder of recovered
// files, under the name an entry on a directory page outside the chain
// gives it, or under one made from its map page. Pages the free-space map
// shows free, and maps a deleted entry names, are deleted files and stay
// out. The salvaged archive is written beside the damaged one and takes its
// name only when complete; the damaged file is kept under a new name.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "archive/KBXException.h"
#include "archive/KBXPasswordBlock.h"
#include "archive/Parcelon.h"
#include "archive/RebuildPages.h"
#include "archive/RebuildPlacer.h"

namespace kv::archive {

namespace {

const char* const kCRLF = "\r\n";
// The root folder that takes the files found only by their page maps.
const char* const kRecoveredFolder = "recovered";

bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

// The pages of a damaged archive as a salvage sees them.
class TSalvageScan {
 public:
  TSalvageScan(TPageFileManager& Old, std::string& Log) : FOld(Old), FLog(Log) {
    const int32_t total = Old.Header().TotalPageCount;
    FKind.assign(size_t(total), 0);
    FClaimed.assign(size_t(total), false);
    TKBXPageRecord rec;
    Old.InitPage(rec);
    for (int32_t p = 1; p < total; ++p)
      if (Old.ReadPage(rec, p, true, "", 0)) FKind[size_t(p)] = rec.Header.PageKind;
    ReadFreeMap();
  }

  int32_t Total() const { return int32_t(FKind.size()); }
  uint8_t KindOf(int32_t Page) const { return InRange(Page) ? FKind[size_t(Page)] : 0; }
  bool InRange(int32_t Page) const { return Page >= 1 && Page < Total(); }
  // -1 unknown (its PFS page is damaged), 0 in use, 1 free.
  int8_t FreeState(int32_t Page) const { return InRange(Page) ? FFree[size_t(Page)] : -1; }
  bool Claimed(int32_t Page) const { return InRange(Page) && FClaimed[size_t(Page)]; }
  void Claim(int32_t Page) {
    if (InRange(Page)) FClaimed[size_t(Page)] = true;
  }
  TPageFileManager& Old() { return FOld; }
  std::string& Log() { return FLog; }

 private:
  // The PFS pages hold a bit per page, 1 for a free one.
  void ReadFreeMap() {
    const TKBXFileHeader& h = FOld.Header();
    FFree.assign(FKind.size(), -1);
    const int32_t bytes = TFreeSpaceManager::PFSBytesPerPage(h.PageSize, h.ExtentPageCount);
    if (bytes <= 0) return;
    const int64_t span = int64_t(bytes) * 8;
    TKBXPageRecord rec;
    FOld.InitPage(rec);
    for (int64_t first = 1; first < Total(); first += span) {
      if (!FOld.ReadPage(rec, int32_t(first), true, "", bytes, pkPFS)) continue;
      for (int64_t i = 0; i < span && first + i < Total(); ++i)
        FFree[size_t(first + i)] = int8_t((rec.Data[size_t(i >> 3)] >> (i & 7)) & 1);
    }
  }

  TPageFileManager& FOld;
  std::string& FLog;
  std::vector<uint8_t> FKind;  // kind of each page by its header, 0 when unreadable
  std::vector<bool> FClaimed;  // pages a salvaged file or folder already owns
  std::vector<int8_t> FFree;   // PFS state of each page
};

// The directory of a damaged archive: the slots along the chain of directory
// pages (a slot of a damaged page is an empty, deleted entry), and the file
// entries of intact directory pages outside the chain by their first map page.
struct TSalvagedDirectory {
  std::vector<TKBXDirEntry> Slots;
  std::map<int32_t, TKBXDirEntry> Strays;
};

TSalvagedDirectory SalvageDirectory(TSalvageScan& Scan) {
  TPageFileManager& old = Scan.Old();
  std::string& log = Scan.Log();
  const TKBXFileHeader& h = old.Header();
  const int32_t perPage = old.GetPageDataSize() / kDirEntrySize;
  // Every page whose header says directory, and where each one's next field points.
  std::vector<int32_t> dirPages;
  std::set<int32_t> pointedAt;
  TKBXPageRecord rec;
  old.InitPage(rec);
  for (int32_t p = 1; p < Scan.Total(); ++p) {
    if (Scan.KindOf(p) != pkDirectory || !old.ReadPage(rec, p, true, "", 0)) continue;
    dirPages.push_back(p);
    pointedAt.insert(rec.Header.NextPage);
  }
  auto isDirPage = [&](int32_t p) { return std::binary_search(dirPages.begin(), dirPages.end(), p); };
  int32_t first = old.HeaderDamaged() ? -1 : h.FirstDirPage;
  if (!isDirPage(first)) {
    first = -1;
    for (int32_t p : dirPages)
      if (!pointedAt.count(p)) {
        first = p;  // the head of a chain: no other directory page names it
        break;
      }
  }
  const int64_t entries = old.HeaderDamaged() ? INT64_MAX : h.DirEntryCount;
  TSalvagedDirectory dir;
  std::vector<TKBXDirEntry>& slots = dir.Slots;
  std::set<int32_t> seen;
  // The chain is followed to its end: pages after the last entry are the
  // directory's empty pages (a large directory takes its pages in runs).
  for (int32_t page = first; isDirPage(page) && !seen.count(page);) {
    seen.insert(page);
    Scan.Claim(page);
    const bool intact = old.ReadPage(rec, page, false, "", perPage * kDirEntrySize, pkDirectory);
    if (!intact && int64_t(slots.size()) < entries)
      log += "Directory page " + std::to_string(page) + " is damaged: the entries of slots " +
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
    old.ReadPage(rec, page, true, "", 0);
    page = rec.Header.NextPage;
  }
  // A made-up header has no entry count: empty slots at the end are no entries.
  while (!slots.empty() && slots.back().Name.empty() && !slots.back().Folder && slots.back().Parent == 0)
    slots.pop_back();
  for (int32_t p : dirPages) {
    if (seen.count(p)) continue;
    log += "Directory page " + std::to_string(p) +
           " is not in the directory chain: its folders are lost, its files are looked for among the "
           "recovered ones. " +
           kCRLF;
    Scan.Claim(p);
    if (!old.ReadPage(rec, p, false, "", perPage * kDirEntrySize, pkDirectory)) continue;
    for (int32_t k = 0; k < perPage; ++k) {
      TKBXDirEntry e;
      e.Decode(rec.Data.data() + size_t(k) * kDirEntrySize);
      if (!e.Deleted && !e.Folder && e.FirstMapPage >= 1 && e.Size > 0) dir.Strays.emplace(e.FirstMapPage, e);
    }
  }
  return dir;
}

// The map pages and data pages of a file along its page-map chain; false
// when a map page is damaged or missing or a page is out of place.
bool SalvageDataPages(TSalvageScan& Scan, const TKBXDirEntry& E, std::vector<int32_t>& Maps,
                      std::vector<int32_t>& Pages) {
  TPageFileManager& old = Scan.Old();
  const int32_t d = old.GetPageDataSize(), perMap = d / 4;
  const int64_t n = E.Size <= 0 ? 0 : (E.Size - 1) / d + 1;
  if (n >= Scan.Total()) return false;
  Maps.clear();
  Pages.clear();
  TKBXPageRecord rec;
  old.InitPage(rec);
  std::set<int32_t> seen;
  for (int32_t map = E.FirstMapPage; int64_t(Pages.size()) < n; map = rec.Header.NextPage) {
    if (!Scan.InRange(map) || !seen.insert(map).second || !old.ReadPage(rec, map, true, "", -1, pkPageMap))
      return false;
    Maps.push_back(map);
    for (int32_t k = 0; k < perMap && int64_t(Pages.size()) < n; ++k) {
      const int32_t p = LoadLE32s(rec.Data.data() + size_t(k) * 4);
      if (!Scan.InRange(p) || seen.count(p)) return false;
      Pages.push_back(p);
      seen.insert(p);
    }
  }
  return true;
}

// A page map no salvaged entry names: its data pages in order, up to the
// first entry that names no intact, unclaimed data page in use.
std::vector<int32_t> OrphanDataPages(TSalvageScan& Scan, int32_t Head, std::vector<int32_t>& Maps) {
  TPageFileManager& old = Scan.Old();
  const int32_t perMap = old.GetPageDataSize() / 4;
  std::vector<int32_t> pages;
  std::set<int32_t> seen;
  TKBXPageRecord rec;
  old.InitPage(rec);
  for (int32_t map = Head; Scan.KindOf(map) == pkPageMap && !Scan.Claimed(map) && seen.insert(map).second;
       map = rec.Header.NextPage) {
    if (!old.ReadPage(rec, map, true, "", -1, pkPageMap)) break;
    Maps.push_back(map);
    for (int32_t k = 0; k < perMap; ++k) {
      const int32_t p = LoadLE32s(rec.Data.data() + size_t(k) * 4);
      if (Scan.KindOf(p) != pkFileData || Scan.Claimed(p) || Scan.FreeState(p) == 1 || !seen.insert(p).second)
        return pages;  // entries after a file's last page are zero
      pages.push_back(p);
    }
  }
  return pages;
}

// The stored size of a compressed file on Pages, from its header and its
// chain of block headers (an empty one is its header alone); -1 when they do
// not hold together within the pages.
int64_t CompressedStoredSize(TPageFileManager& Old, const std::vector<int32_t>& Pages) {
  const int64_t d = Old.GetPageDataSize(), total = int64_t(Pages.size()) * d;
  TKBXPageRecord rec;
  Old.InitPage(rec);
  int64_t held = -1;  // index of the page in rec
  auto read = [&](int64_t At, uint8_t* Out, int64_t Count) {
    if (At < 0 || Count > total - At) return false;
    for (int64_t i = 0; i < Count; ++i) {
      const int64_t page = (At + i) / d;
      if (page != held) {
        if (!Old.ReadPage(rec, Pages[size_t(page)], false, "", -1, pkFileData)) return false;
        held = page;
      }
      Out[i] = rec.Data[size_t((At + i) % d)];
    }
    return true;
  };
  uint8_t h[kCompressedHeaderSize];
  if (!read(0, h, kCompressedHeaderSize)) return -1;
  const int32_t count = LoadLE32s(h + kChBlockCount), ext = LoadLE32s(h + kChExtension);
  if (count < 0 || ext < 0) return -1;
  int64_t pos = kCompressedHeaderSize + int64_t(ext), end = pos;
  if (end > total) return -1;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t bh[kBlockHeaderSize];
    if (!read(pos, bh, kBlockHeaderSize)) return -1;
    const int32_t packed = LoadLE32s(bh), next = LoadLE32s(bh + 12);
    end = pos + kBlockHeaderSize + int64_t(packed);
    if (packed <= 0 || end > total || next < end) return -1;
    pos = next;
  }
  return end;
}

// Files whose directory entries were lost while their page maps survive:
// each intact map chain that nothing names comes back in the recovered folder.
void RecoverOrphanMaps(TSalvageScan& Scan, const std::map<int32_t, TKBXDirEntry>& Strays,
                       const std::set<int32_t>& DeletedMaps, TDIRManager& NewDir, TPageFileManager& NewPFM,
                       TUserFilePageMapManager& NewUFM, bool NewEncrypted) {
  TPageFileManager& old = Scan.Old();
  std::string& log = Scan.Log();
  const int32_t d = old.GetPageDataSize();
  std::vector<int32_t> heads;
  std::set<int32_t> pointedAt;
  TKBXPageRecord rec;
  old.InitPage(rec);
  for (int32_t p = 1; p < Scan.Total(); ++p) {
    if (Scan.KindOf(p) != pkPageMap || Scan.Claimed(p) || !old.ReadPage(rec, p, true, "", -1, pkPageMap))
      continue;
    heads.push_back(p);
    pointedAt.insert(rec.Header.NextPage);
  }
  int32_t folder = -2;  // made on first use
  std::string folderName = kRecoveredFolder;
  for (int32_t head : heads) {
    if (pointedAt.count(head) || Scan.Claimed(head)) continue;
    // A free map page, or one a deleted entry names where the map cannot tell, is a deleted file's.
    const int8_t state = Scan.FreeState(head);
    if (state == 1 || (state == -1 && DeletedMaps.count(head))) continue;
    std::vector<int32_t> maps;
    std::vector<int32_t> pages = OrphanDataPages(Scan, head, maps);
    for (int32_t m : maps) Scan.Claim(m);
    if (pages.empty()) continue;
    TKBXDirEntry e;
    std::string how;
    auto stray = Strays.find(head);
    if (stray != Strays.end() && NewUFM.PageCountOf(stray->second.Size) <= int64_t(pages.size())) {
      e = stray->second;
      pages.resize(size_t(NewUFM.PageCountOf(e.Size)));
      how = "name and size from an entry outside the directory chain";
    } else {
      if (!old.ReadPage(rec, pages.front(), true, "", 0)) continue;
      if (rec.Header.Cipher != ckNone && old.Header().Encrypted != 1) {
        for (int32_t p : pages) Scan.Claim(p);
        log += "The " + std::to_string(pages.size()) + " page(s) of the page map at page " +
               std::to_string(head) +
               " are sealed with a password of the file's own, lost with its entry: they cannot be read. " +
               kCRLF;
        continue;
      }
      // The size is not stored with the pages: a compressed file knows its own
      // end and keeps whole pages; otherwise the zero bytes that fill the last
      // page after a file's end are dropped.
      e.Size = int64_t(pages.size()) * d;
      const bool compressed =
          old.ReadPage(rec, pages.front(), false, "", -1, pkFileData) &&
          std::equal(kCompressedSignature.begin(), kCompressedSignature.end(), rec.Data.begin());
      how = "size estimated: ";
      const int64_t packedEnd = compressed ? CompressedStoredSize(old, pages) : -1;
      if (packedEnd >= 0) {
        e.Size = packedEnd;
        pages.resize(size_t(NewUFM.PageCountOf(e.Size)));
        how += "a compressed file, up to the end of its last block";
      } else if (compressed) {
        how += "a compressed file whose blocks do not hold together, whole pages kept";
      } else if (old.ReadPage(rec, pages.back(), false, "", -1, pkFileData)) {
        int32_t used = d;
        while (used > 0 && rec.Data[size_t(used) - 1] == 0) --used;
        if (used > 0 || pages.size() > 1) e.Size -= d - used;
        how += "zero bytes at the end dropped";
      } else {
        how += "its last page is damaged, whole pages kept";
      }
      e.Name.clear();
      e.CreationTime = e.LastWriteTime = e.LastAccessTime = NowFileTime();
    }
    for (int32_t p : pages) Scan.Claim(p);
    if (folder == -2) {
      TKBXDirEntry f;
      for (int n = 2; NewDir.FindChild(-1, folderName) >= 0; ++n)
        folderName = NumberedName(kRecoveredFolder, n);
      f.Name = folderName;
      f.Folder = true;
      f.Attributes = faDirectory;
      f.CreationTime = f.LastWriteTime = f.LastAccessTime = NowFileTime();
      if (!NewDir.AddItem(f, &folder)) throw EKBXException("Not enough space");
    }
    TKBXDirEntry ne = e;
    ne.Parent = folder;
    ne.Deleted = ne.Folder = false;
    ne.Attributes &= ~faDirectory;
    ne.FirstMapPage = -1;
    ne.Size = 0;
    const std::string base = IsValidEntryName(e.Name) ? e.Name : "file at page " + std::to_string(head);
    ne.Name = base;
    for (int n = 2; NewDir.FindChild(folder, ne.Name) >= 0; ++n) ne.Name = NumberedName(base, n);
    int32_t error = 0;
    std::vector<int32_t> damaged;
    CopyFilePages(old, pages, e, NewPFM, NewUFM, ne, false, false, NewEncrypted, error, damaged);
    if (!NewDir.AddItem(ne)) throw EKBXException("Not enough space");
    log += "File \"\\" + folderName + "\\" + ne.Name + "\" recovered from the page map at page " +
           std::to_string(head) + ", which no directory entry names: " + std::to_string(pages.size()) +
           " page(s), " + std::to_string(ne.Size) + " bytes (" + how + ")";
    if (!damaged.empty()) log += ", " + std::to_string(damaged.size()) + " damaged page(s) kept as read";
    log += std::string(". ") + kCRLF;
  }
  int64_t lost = 0;
  for (int32_t p = 1; p < Scan.Total(); ++p)
    if (Scan.KindOf(p) == pkFileData && !Scan.Claimed(p) && Scan.FreeState(p) == 0) ++lost;
  if (lost > 0)
    log +=
        std::to_string(lost) + " data page(s) in use belong to no file found: their bytes are lost. " + kCRLF;
}

}  // namespace

bool TParcelon::SalvageFile(const std::string& FileName, const std::string& Password, std::string& Log) {
  Log.clear();
  const std::string newName = FileName + "_new";
  std::unique_ptr<TParcelon> na;
  std::unique_ptr<TPageFileManager> oldPFM;
  try {
    oldPFM = std::make_unique<TPageFileManager>(FileName, Password, TPageFileManager::TSalvage{});
  } catch (const std::exception& x) {
    Log += std::string("No page of the archive can be found: nothing can be salvaged. ") + kCRLF + x.what();
    return false;
  }
  {
    TPageFileManager& old = *oldPFM;
    const TKBXFileHeader& h = old.Header();
    Log += old.SalvageNotes();
    if (old.HeaderDamaged())
      Log += "The archive header is damaged: the page size " + std::to_string(h.PageSize) +
             " and the extent size " + std::to_string(h.ExtentPageCount) +
             " are taken from the pages, the page count from the file's length. " + kCRLF;
    if (h.Encrypted == 1) {
      const bool blockLost =
          std::all_of(h.PasswordBlock.begin(), h.PasswordBlock.end(), [](uint8_t b) { return b == 0; });
      if (blockLost) {
        Log += std::string(
                   "The archive is encrypted and its password block was lost with the header: "
                   "without it no directory entry and no stored file can be unsealed, so "
                   "nothing can be recovered. ") +
               kCRLF;
        return false;
      }
      if (old.PageKey().empty()) {
        Log += "The password does not open the archive's password block";
        if (old.HeaderDamaged())
          Log +=
              " (or the block was damaged with the header: then nothing sealed under the "
              "archive's key, that is every directory entry and every file without a password "
              "of its own, can be recovered)";
        Log += std::string(". ") + kCRLF;
        return false;
      }
    }
    std::unique_ptr<TSalvageScan> scanned;
    TSalvagedDirectory dir;
    try {
      scanned = std::make_unique<TSalvageScan>(old, Log);
      dir = SalvageDirectory(*scanned);
    } catch (const std::exception& x) {
      Log += std::string("The archive cannot be read: ") + x.what() + " " + kCRLF;
      return false;
    }
    TSalvageScan& scan = *scanned;
    const std::vector<TKBXDirEntry>& entries = dir.Slots;
    if (h.Encrypted == 1) {
      // The block's 16-bit check lets one wrong password in 65,536 through: a
      // sealed directory page must also unseal into sane entries.
      const int32_t perPage = old.GetPageDataSize() / kDirEntrySize;
      TKBXPageRecord rec;
      old.InitPage(rec);
      for (int32_t p = 1; p < scan.Total(); ++p)
        if (scan.KindOf(p) == pkDirectory &&
            old.ReadPage(rec, p, true, "", perPage * kDirEntrySize, pkDirectory)) {
          if (!old.DirectoryPageOpensWith(p, old.PageKey(), perPage, int32_t(entries.size()) + perPage)) {
            Log += std::string("The password does not open the archive. ") + kCRLF;
            return false;
          }
          break;
        }
    }
    // The salvaged archive carries a password block that holds together.
    TKBXFileHeader carried = h;
    if (h.Encrypted == 1) {
      std::string damage;
      carried.PasswordBlock = SoundPasswordBlock(h.PasswordBlock, damage);
      if (!damage.empty())
        Log += "The archive's password block is damaged in " + damage +
               ": it is written anew around the same key. " + kCRLF;
    } else if (std::any_of(h.PasswordBlock.begin(), h.PasswordBlock.end(), [](uint8_t b) { return b != 0; })) {
      carried.PasswordBlock.fill(0);
      Log += std::string("The archive is not encrypted, yet its password block holds bytes: it is written "
                         "anew, empty. ") +
             kCRLF;
    }
    try {
      na = SharingMasterKey(newName, carried, Password);
    } catch (const std::exception& x) {
      Log += std::string("The salvaged archive cannot be made: ") + x.what() + " " + kCRLF;
      return false;
    }
    try {
      TRebuildPlacer placer(entries, *na->FDIR, Log);
      const bool newEncrypted = na->IsEncrypted();
      std::vector<int32_t> maps, pages, damaged;
      // Pages of the files kept by their entries are theirs before any orphan map claims them.
      std::vector<std::vector<int32_t>> dataOf(entries.size());
      std::vector<uint8_t> intact(entries.size(), 0);
      // Files whose map chain ends early (an archive cut inside them): kept as their surviving head.
      std::vector<uint8_t> cutShort(entries.size(), 0);
      // Two intact maps naming one page cannot both be right, and the pages
      // cannot tell which: both files are kept as read and said to share.
      std::vector<uint8_t> shares(entries.size(), 0);
      std::vector<int32_t> holder(size_t(scan.Total()), -1);
      for (size_t s = 0; s < entries.size(); ++s) {
        const TKBXDirEntry& e = entries[s];
        if (e.Deleted || placer.IsFolder(int32_t(s)) || e.Size <= 0) continue;
        if (!SalvageDataPages(scan, e, maps, dataOf[s])) {
          // The head of its chain up to the first page lost is this file's, and no one else's.
          maps.clear();
          dataOf[s] = OrphanDataPages(scan, e.FirstMapPage, maps);
          const int64_t stated = (e.Size - 1) / old.GetPageDataSize() + 1;
          if (dataOf[s].empty() || int64_t(dataOf[s].size()) >= stated) {
            for (int32_t p : maps) scan.Claim(p);
            dataOf[s].clear();
            continue;
          }
          cutShort[s] = 1;
        }
        intact[s] = 1;
        maps.insert(maps.end(), dataOf[s].begin(), dataOf[s].end());
        for (int32_t p : maps) {
          int32_t& h = holder[size_t(p)];
          if (h >= 0) shares[s] = shares[size_t(h)] = 1;
          h = int32_t(s);
          scan.Claim(p);
        }
      }
      std::set<int32_t> deletedMaps;
      for (const auto& e : entries)
        if (e.Deleted && e.FirstMapPage >= 1) deletedMaps.insert(e.FirstMapPage);
      // Files that share pages are copied only while their copies stay within
      // the archive's own page count: a crafted directory of many entries
      // naming one large map must not fill the disk.
      int64_t sharedBudget = scan.Total();
      for (int32_t s = 0; s < int32_t(entries.size()); ++s) {
        const TKBXDirEntry& e = entries[size_t(s)];
        if (e.Deleted) continue;
        if (placer.IsFolder(s)) {
          placer.Place(s);
          continue;
        }
        const int32_t parent = placer.PlaceParentOf(s);
        TKBXDirEntry ne = placer.NewEntry(s, parent);
        if (e.Size < 0 || (e.Size > 0 && !intact[size_t(s)])) {
          Log += "File \"" + placer.PathOf(parent, ne.Name) +
                 "\" deleted: its size or page map is damaged. " + kCRLF;
          continue;
        }
        if (shares[size_t(s)]) {
          const int64_t pages = int64_t(dataOf[size_t(s)].size());
          if (pages <= sharedBudget) {
            sharedBudget -= pages;
          } else {
            Log += "File \"" + placer.PathOf(parent, ne.Name) +
                   "\" deleted: it shares pages with other files, and copying them once more would make "
                   "the salvaged archive larger than the damaged one. " +
                   kCRLF;
            continue;
          }
        }
        int32_t error = 0;
        damaged.clear();
        TKBXDirEntry head = e;
        if (cutShort[size_t(s)]) head.Size = int64_t(dataOf[size_t(s)].size()) * old.GetPageDataSize();
        CopyFilePages(old, dataOf[size_t(s)], head, *na->FPFM, *na->FUFM, ne, false, false, newEncrypted, error,
                      damaged);
        placer.Add(s, ne);
        if (cutShort[size_t(s)])
          Log += "File \"" + placer.PathOf(parent, ne.Name) + "\" kept cut short: " +
                 std::to_string(dataOf[size_t(s)].size()) + " page(s) of its beginning survive, " +
                 std::to_string(head.Size) + " of its " + std::to_string(e.Size) + " bytes; the rest is lost. " +
                 kCRLF;
        if (shares[size_t(s)])
          Log += "File \"" + placer.PathOf(parent, ne.Name) +
                 "\" shares pages with another file: one of their page maps is damaged, and its bytes "
                 "may be the other's. " +
                 kCRLF;
        if (!damaged.empty())
          Log += "File \"" + placer.PathOf(parent, ne.Name) + "\" kept with " +
                 std::to_string(damaged.size()) + " damaged page(s), first at page " +
                 std::to_string(damaged[0]) + ". " + kCRLF;
      }
      RecoverOrphanMaps(scan, dir.Strays, deletedMaps, *na->FDIR, *na->FPFM, *na->FUFM, newEncrypted);
      na->FPFM->Flush();
    } catch (const std::exception& x) {
      Log += std::string("Critical error occured. Original file restored.") + kCRLF + x.what();
      na->FPFM->DeleteFiles();
      return false;
    }
  }
  // The damaged chain's later parts go with its first part, under the names
  // a new chain of the kept name would give them, where a salvage finds them.
  std::vector<std::string> oldParts;
  for (int i = 1; i < oldPFM->File().PartCount(); ++i) oldParts.push_back(oldPFM->File().PartFileName(i));
  oldPFM.reset();
  na.reset();
  std::string kept;
  for (int n = 0; kept.empty() || Exists(kept); ++n) kept = FileName + std::to_string(n);
  if (std::rename(FileName.c_str(), kept.c_str()) != 0) {
    Log +=
        "The damaged archive cannot be moved aside; the salvaged one stays as \"" + newName + "\". " + kCRLF;
    return false;
  }
  if (std::rename(newName.c_str(), FileName.c_str()) != 0) {
    std::rename(kept.c_str(), FileName.c_str());
    Log += "The salvaged archive stays as \"" + newName + "\". " + kCRLF;
    return false;
  }
  Log += "The damaged archive is kept as \"" + kept + "\". " + kCRLF;
  for (const auto& part : oldParts) {
    const std::string to = kept + part.substr(std::min(part.size(), FileName.size()));
    if (part.rfind(FileName, 0) != 0 || Exists(to) || std::rename(part.c_str(), to.c_str()) != 0)
      Log += "Its part \"" + part + "\" keeps its name. " + kCRLF;
    else
      Log += "Its part \"" + part + "\" is kept as \"" + to + "\". " + kCRLF;
  }
  return true;
}

}  // namespace kv::archive
