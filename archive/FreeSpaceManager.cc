/*
 * Hands out and takes back archive pages by working on in-memory copies of the PFS, GAM and SGAM
 * bitmaps. The constructor derives the map geometry from the file header and loads the maps.
 * GetPages takes pages from existing extents first and plans new extents when those do not
 * suffice; FreePages sets the bits again and may shorten the file. Both share the bitmaps, the
 * extent counters and one dirty flag per map page. PFS bits have to change before SettleExtent
 * derives an extent's GAM and SGAM bits from them, and saving comes last.
 */
#include "archive/FreeSpaceManager.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "archive/KBXException.h"

namespace kv::archive {

namespace {

struct Geometry {
  int64_t pfsBytes, extentsPerPFS, gamBytes, extentsPerGAM;
};

// Rounds both maps down so that their regions end on extent boundaries. With 100 data bytes and
// extents of 3 pages, 800 bits less 2 give 99 PFS bytes, and 792 / 3 = 264 extents per PFS page.
// For the GAM, 800 less 8 gives 99 bytes, so 792 extents, the span of 3 PFS pages.
Geometry ComputeGeometry(int64_t dataSize, int64_t extent) {
  Geometry g{};
  const int64_t bits = 8 * dataSize;
  g.pfsBytes = (bits - bits % extent) / 8;
  g.extentsPerPFS = 8 * g.pfsBytes / extent;
  // Without one whole extent per PFS page the GAM fields stay 0, which also avoids a remainder by
  // zero.
  if (g.extentsPerPFS > 0) {
    g.gamBytes = (bits - bits % g.extentsPerPFS) / 8;
    g.extentsPerGAM = 8 * g.gamBytes;
  }
  return g;
}

}  // namespace

bool TFreeSpaceManager::GeometryFits(int32_t PageSize, int32_t ExtentPageCount) {
  // This test has to come first, as ComputeGeometry divides by the extent size. The last condition
  // below can fail for odd extents: 100 data bytes with extents of 7 pages give 113 extents per
  // PFS page and 784 per GAM page, and 784 is no multiple of 113.
  if (PageSize <= kPageHeaderSize || ExtentPageCount < 1) return false;
  Geometry g = ComputeGeometry(PageSize - kPageHeaderSize, ExtentPageCount);
  return g.extentsPerPFS >= 1 && g.gamBytes >= 1 && g.extentsPerGAM % g.extentsPerPFS == 0;
}

int32_t TFreeSpaceManager::PFSBytesPerPage(int32_t PageSize, int32_t ExtentPageCount) {
  return int32_t(ComputeGeometry(PageSize - kPageHeaderSize, ExtentPageCount).pfsBytes);
}

int32_t TFreeSpaceManager::GAMBytesPerPage(int32_t PageSize, int32_t ExtentPageCount) {
  return int32_t(ComputeGeometry(PageSize - kPageHeaderSize, ExtentPageCount).gamBytes);
}

TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& PageFileManager) : FPFM(PageFileManager) {
  const TKBXFileHeader& h = FPFM.Header();
  if (!GeometryFits(h.PageSize, h.ExtentPageCount))
    throw EKBXException("TFreeSpaceManager.Create - invalid page size or extent page count.");
  FDataSize = FPFM.GetPageDataSize();
  FExtentSize = h.ExtentPageCount;
  FFirstManaged = h.FirstManagedPage;
  Geometry g = ComputeGeometry(FDataSize, FExtentSize);
  FPFSBytes = int32_t(g.pfsBytes);
  FExtentsPerPFS = int32_t(g.extentsPerPFS);
  FGAMBytes = int32_t(g.gamBytes);
  FExtentsPerGAM = int32_t(g.extentsPerGAM);
  // The division drops a trailing partial extent. With first managed page 1, 100 pages and extents
  // of 8, 99 / 8 gives 12 extents, and the last 3 pages stay unmanaged.
  FExtentCount = (h.TotalPageCount - FFirstManaged) / FExtentSize;
  // Bit and SetBit do not check their index, so the maps must cover every extent before one is
  // touched. The products are 64-bit so that a large page count in the header cannot wrap them.
  if (int64_t(FExtentsPerPFS) * h.PFSPageCount < FExtentCount)
    throw EKBXException("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  if (int64_t(FExtentsPerGAM) * h.GAMPageCount < FExtentCount)
    throw EKBXException("TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
  LoadMaps();
}

// The order matters: marking map pages needs the page lists that the two loads fill, and
// SettleExtent only adjusts the counters by differences, so CountExtents must have set them
// before.
void TFreeSpaceManager::LoadMaps() {
  LoadPFS();
  LoadGAM();
  MarkMapPagesInUse();
  CountExtents();
  // Free pages of partly used extents that an older writer left unmarked are
  // found again; the bits reach the file with the next save of their GAM page.
  for (int32_t x = 0; x < FExtentCount; ++x)
    if (!Bit(FGAM, x) && !Bit(FSGAM, x)) SettleExtent(x);
}

bool TFreeSpaceManager::SettleExtent(int32_t Extent) {
  const int64_t first = int64_t(Extent) * FExtentSize;
  int32_t free = 0;
  for (int64_t s = first; s < first + FExtentSize; ++s) free += Bit(FPFS, s);
  const bool gam = free == FExtentSize;
  const bool sgam = free > 0 && !gam;
  const bool oldGam = Bit(FGAM, Extent), oldSgam = Bit(FSGAM, Extent);
  if (gam == oldGam && sgam == oldSgam) return false;
  // Adding new minus old moves each counter by -1, 0 or 1, so no recount is needed. An extent
  // going from wholly free to partly free lowers FFreeExtents by one and raises FMixedExtents by
  // one.
  FFreeExtents += int32_t(gam) - int32_t(oldGam);
  FMixedExtents += int32_t(sgam) - int32_t(oldSgam);
  SetBit(FGAM, Extent, gam);
  SetBit(FSGAM, Extent, sgam);
  return true;
}

void TFreeSpaceManager::CountExtents() {
  FFreeExtents = FMixedExtents = 0;
  for (int32_t x = 0; x < FExtentCount; ++x) {
    FFreeExtents += Bit(FGAM, x);
    FMixedExtents += Bit(FSGAM, x);
  }
}

// Map pages are in use whatever a damaged PFS page says.
void TFreeSpaceManager::MarkMapPagesInUse() {
  auto mark = [&](int32_t page) {
    // The range check keeps a map page outside the loaded bitmap from writing past its end.
    int64_t s = int64_t(page) - FFirstManaged;
    if (s >= 0 && (s >> 3) < int64_t(FPFS.size())) SetBit(FPFS, s, false);
  };
  for (int32_t p : FPFSPages) mark(p);
  for (int32_t p : FGAMPages) {
    mark(p);
    // An SGAM page has no list of its own; it is the page right after its GAM page, which
    // IsMapPage relies on as well.
    mark(p + 1);
  }
}

bool TFreeSpaceManager::IsMapPage(int32_t PageNo) const {
  return std::find(FPFSPages.begin(), FPFSPages.end(), PageNo) != FPFSPages.end() ||
         std::find(FGAMPages.begin(), FGAMPages.end(), PageNo) != FGAMPages.end() ||
         std::find(FGAMPages.begin(), FGAMPages.end(), PageNo - 1) != FGAMPages.end();
}

// Pages before the first managed page or behind the last whole extent count as not free.
bool TFreeSpaceManager::IsPageFree(int32_t PageNo) const {
  int64_t s = int64_t(PageNo) - FFirstManaged;
  return s >= 0 && s < int64_t(FExtentCount) * FExtentSize && Bit(FPFS, s);
}

void TFreeSpaceManager::LoadPFS() {
  const TKBXFileHeader& h = FPFM.Header();
  FPFS.clear();
  FPFSPages.clear();
  TKBXPageRecord page;
  page.Data.resize(size_t(FPFSBytes));
  for (int32_t k = 0; k < h.PFSPageCount; ++k) {
    // Each PFS page is the first page of the region it describes. With 264 extents of 3 pages per
    // PFS page, they are pages 1, 793 and 1585. AddExtents has to place new ones by the same rule.
    int64_t pageNo = 1 + int64_t(k) * FExtentsPerPFS * FExtentSize;
    // The bitmap grows page by page, so a damaged count fails at the first missing page.
    if (pageNo >= h.TotalPageCount || !FPFM.ReadPage(page, int32_t(pageNo), true, std::string(),
                                                     FPFSBytes, pkPFS))
      throw EKBXException("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " +
                          std::to_string(pageNo));
    FPFS.insert(FPFS.end(), page.Data.begin(), page.Data.end());
    FPFSPages.push_back(int32_t(pageNo));
  }
}

void TFreeSpaceManager::LoadGAM() {
  const TKBXFileHeader& h = FPFM.Header();
  FGAM.clear();
  FSGAM.clear();
  FGAMPages.clear();
  TKBXPageRecord page;
  page.Data.resize(size_t(FGAMBytes));
  for (int32_t k = 0; k < h.GAMPageCount; ++k) {
    // A GAM page follows the PFS page that opens its region, which is why GeometryFits wants GAM
    // regions to start at PFS regions. With 792 extents of 3 pages, the second GAM page is 2378,
    // right behind PFS page 2377. The test below also covers the SGAM page after it.
    int64_t pageNo = 2 + int64_t(k) * FExtentsPerGAM * FExtentSize;
    if (pageNo + 1 >= h.TotalPageCount ||
        !FPFM.ReadPage(page, int32_t(pageNo), true, std::string(), FGAMBytes, pkGAM))
      throw EKBXException("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " +
                          std::to_string(pageNo));
    FGAM.insert(FGAM.end(), page.Data.begin(), page.Data.end());
    if (!FPFM.ReadPage(page, int32_t(pageNo + 1), true, std::string(), FGAMBytes, pkSGAM))
      throw EKBXException("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = " +
                          std::to_string(pageNo));
    FSGAM.insert(FSGAM.end(), page.Data.begin(), page.Data.end());
    FGAMPages.push_back(int32_t(pageNo));
  }
}

void TFreeSpaceManager::SavePFS(const std::vector<bool>& Dirty) {
  // One flag per PFS page is expected; AddExtents grows the flags together with FPFSPages to keep
  // the sizes equal.
  if (Dirty.size() != FPFSPages.size())
    throw EKBXException("TFreeSpaceManager.SavePFS - pages.ItemCount <> PFSPageMap.ItemCount!");
  TKBXPageRecord page;
  for (size_t k = 0; k < Dirty.size(); ++k) {
    if (!Dirty[k]) continue;
    page.Header = TKBXPageHeader();
    page.Header.PageKind = pkPFS;
    // Map page k owns exactly this slice of the bitmap, since the pages' bytes lie end to end.
    page.Data.assign(FPFS.begin() + k * FPFSBytes, FPFS.begin() + (k + 1) * FPFSBytes);
    if (!FPFM.WritePage(page, FPFSPages[k], std::string(), FPFSBytes))
      throw EKBXException("TFreeSpaceManager.SavePFS - can not save page, pageNo = " +
                          std::to_string(FPFSPages[k]));
  }
}

// GAM and SGAM pages share one dirty flag, so both of a pair are written even when only one
// changed.
void TFreeSpaceManager::SaveGAM(const std::vector<bool>& Dirty) {
  if (Dirty.size() != FGAMPages.size())
    throw EKBXException("TFreeSpaceManager.SaveGAM - pages.ItemCount <> GAMPageMap.ItemCount!");
  TKBXPageRecord page;
  for (size_t k = 0; k < Dirty.size(); ++k) {
    if (!Dirty[k]) continue;
    page.Header = TKBXPageHeader();
    page.Header.PageKind = pkGAM;
    page.Data.assign(FGAM.begin() + k * FGAMBytes, FGAM.begin() + (k + 1) * FGAMBytes);
    if (!FPFM.WritePage(page, FGAMPages[k], std::string(), FGAMBytes))
      throw EKBXException("TFreeSpaceManager.SaveGAM - can not save page, pageNo = " +
                          std::to_string(FGAMPages[k]));
    page.Header = TKBXPageHeader();
    page.Header.PageKind = pkSGAM;
    page.Data.assign(FSGAM.begin() + k * FGAMBytes, FSGAM.begin() + (k + 1) * FGAMBytes);
    if (!FPFM.WritePage(page, FGAMPages[k] + 1, std::string(), FGAMBytes))
      throw EKBXException("TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = " +
                          std::to_string(FGAMPages[k]));
  }
}

// Takes free pages in ascending order until List holds Count pages; Count is the wanted size of
// the whole list, not the number to take here. The bit changes at the first and last page are
// provisional, and the final SettleExtent decides. A uniform request for 3 pages from a free
// extent of 8 clears the GAM bit and leaves SGAM clear, then settling finds 5 free pages, sets
// SGAM and counts the extent as mixed.
void TFreeSpaceManager::TakeFromExtent(int32_t Extent, int32_t Count, std::vector<int32_t>& List,
                                       bool Uniform, std::vector<bool>& DirtyPFS,
                                       std::vector<bool>& DirtyGAM) {
  const int64_t first = int64_t(Extent) * FExtentSize;
  const int64_t last = first + FExtentSize - 1;
  const size_t before = List.size();
  for (int64_t s = first; s <= last && int32_t(List.size()) < Count; ++s) {
    if (!Bit(FPFS, s)) continue;
    DirtyPFS[size_t(Extent / FExtentsPerPFS)] = true;
    SetBit(FPFS, s, false);
    List.push_back(int32_t(s + FFirstManaged));
    if (s == first) {
      if (FFreeExtents > 0 && Bit(FGAM, Extent) && !Bit(FSGAM, Extent)) --FFreeExtents;
      SetBit(FGAM, Extent, false);
      if (Uniform) {
        if (Bit(FSGAM, Extent)) --FMixedExtents;
        SetBit(FSGAM, Extent, false);
      } else if (!Bit(FSGAM, Extent)) {
        SetBit(FSGAM, Extent, true);
        ++FMixedExtents;
      }
      DirtyGAM[size_t(Extent / FExtentsPerGAM)] = true;
    }
    if (s == last) {
      if (Bit(FSGAM, Extent)) --FMixedExtents;
      SetBit(FGAM, Extent, false);
      SetBit(FSGAM, Extent, false);
      DirtyGAM[size_t(Extent / FExtentsPerGAM)] = true;
    }
  }
  // When the extent's first page was already in use and its last was not reached, this is the only
  // step that updates GAM and SGAM. It is skipped when no page was taken.
  if (List.size() != before && SettleExtent(Extent)) DirtyGAM[size_t(Extent / FExtentsPerGAM)] = true;
}

// Visits extents upward from From and returns the first one not visited, so GetPages can go on
// from there after growing the file.
int32_t TFreeSpaceManager::ScanExtents(int32_t From, int32_t Count, std::vector<int32_t>& List,
                                       bool Uniform, std::vector<bool>& DirtyPFS,
                                       std::vector<bool>& DirtyGAM) {
  int32_t x = From;
  for (; x < FExtentCount && int32_t(List.size()) < Count; ++x) {
    // Runs of 64 extents that are neither free nor shared are passed in one step.
    while ((x & 63) == 0 && x + 64 <= FExtentCount && size_t(x / 8) + 8 <= FGAM.size() &&
           size_t(x / 8) + 8 <= FSGAM.size()) {
      uint64_t gam, sgam;
      std::memcpy(&gam, FGAM.data() + x / 8, 8);
      std::memcpy(&sgam, FSGAM.data() + x / 8, 8);
      if ((Uniform ? gam : gam | sgam) != 0) break;
      x += 64;
    }
    if (x >= FExtentCount) break;
    if (Bit(FGAM, x) || (Bit(FSGAM, x) && !Uniform))
      TakeFromExtent(x, Count, List, Uniform, DirtyPFS, DirtyGAM);
  }
  return x;
}

// Plans extents behind the current end until they offer Need usable pages, and returns how many
// were added. It changes only the bitmaps, page lists, counters and header counts; the caller
// grows the file and saves, or undoes the plan.
int32_t TFreeSpaceManager::AddExtents(int32_t Need, bool Uniform, std::vector<bool>& DirtyPFS,
                                      std::vector<bool>& DirtyGAM) {
  TKBXFileHeader& h = FPFM.Header();
  const int32_t e0 = FExtentCount;
  int64_t pages = 0;
  int32_t a = 0;
  auto setExtent = [&](int32_t x, bool gam, bool sgam) {
    SetBit(FGAM, x, gam);
    SetBit(FSGAM, x, sgam);
    DirtyGAM[size_t(x / FExtentsPerGAM)] = true;
  };
  while (pages < Need) {
    const int64_t x = int64_t(e0) + a;
    if (x + 2 > INT32_MAX / FExtentSize) break;  // the page numbers would not fit
    // The extent just past what the present map pages cover must begin with a new map page. Since
    // GAM regions start at PFS regions, needGAM comes together with needPFS, so a PFS page is
    // added in both cases.
    const bool needPFS = x == int64_t(FExtentsPerPFS) * h.PFSPageCount;
    const bool needGAM = x == int64_t(FExtentsPerGAM) * h.GAMPageCount;
    if (!needPFS && !needGAM) {
      // A plain new extent: all pages free, wholly free.
      for (int64_t s = x * FExtentSize; s < (x + 1) * FExtentSize; ++s) SetBit(FPFS, s, true);
      DirtyPFS[size_t(x / FExtentsPerPFS)] = true;
      setExtent(int32_t(x), true, false);
      pages += FExtentSize;
      ++FFreeExtents;
      ++a;
      continue;
    }
    ++h.PFSPageCount;
    // The new region starts with all pages free; the bits of the map pages themselves are cleared
    // below.
    FPFS.insert(FPFS.end(), size_t(FPFSBytes), 0xFF);
    FPFSPages.push_back(FPFSPages.empty() ? 1 : FPFSPages.back() + FExtentsPerPFS * FExtentSize);
    DirtyPFS.push_back(true);
    const int64_t e = x * FExtentSize;
    SetBit(FPFS, e, false);
    int32_t f = 1;
    if (needGAM) {
      ++h.GAMPageCount;
      FGAM.insert(FGAM.end(), size_t(FGAMBytes), 0xFF);
      FSGAM.insert(FSGAM.end(), size_t(FGAMBytes), 0);
      SetBit(FPFS, e + 1, false);
      SetBit(FPFS, e + 2, false);
      FGAMPages.push_back(FGAMPages.empty() ? 2 : FGAMPages.back() + FExtentsPerGAM * FExtentSize);
      DirtyGAM.push_back(true);
      f = 3;
    }
    // The f map pages may fill extents entirely and end inside another. With f = 3 and extents of
    // 8, one extent is touched and keeps 5 free pages, so it is mixed. With extents of 2, the
    // first is full and the second keeps 1 page. With extents of 1, three full extents are added.
    const int32_t whole = f / FExtentSize;
    for (int32_t i = 0; i < whole; ++i) setExtent(int32_t(x) + i, false, false);
    const int32_t touched = (f + FExtentSize - 1) / FExtentSize;
    const int32_t lastTouched = int32_t(x) + touched - 1;
    if (f % FExtentSize != 0) {
      setExtent(lastTouched, false, true);
      ++FMixedExtents;
      // A uniform scan passes over mixed extents, so their free pages do not count towards Need
      // and the loop goes on to a plain extent.
      if (!Uniform) pages += FExtentSize - f % FExtentSize;
    } else {
      setExtent(lastTouched, false, false);
    }
    a += touched;
  }
  FExtentCount = e0 + a;
  return a;
}

bool TFreeSpaceManager::GetPages(int32_t Count, int32_t Hint, std::vector<int32_t>& List,
                                 bool Uniform) {
  List.clear();
  if (Count <= 0) return true;
  TKBXFileHeader& h = FPFM.Header();
  const int32_t keepPFSCount = h.PFSPageCount, keepGAMCount = h.GAMPageCount;
  const int32_t keepExtents = FExtentCount;
  std::vector<bool> dirtyPFS(FPFSPages.size(), false), dirtyGAM(FGAMPages.size(), false);
  // On failure nothing planned may reach the file: the header counts are put
  // back and the bitmaps reloaded from their pages, which still hold the last saved state.
  auto undo = [&] {
    // The counts must be back before LoadMaps, which uses them to decide how many map pages to
    // read and extents to count.
    h.PFSPageCount = keepPFSCount;
    h.GAMPageCount = keepGAMCount;
    FExtentCount = keepExtents;
    List.clear();
    LoadMaps();
  };
  int32_t scan = 0;
  const int64_t hint = (int64_t(Hint) - FFirstManaged) / FExtentSize;
  if (hint >= 0 && hint < FExtentCount) {
    TakeFromExtent(int32_t(hint), Count, List, Uniform, dirtyPFS, dirtyGAM);
    scan = int32_t(hint);
  }
  // The counters spare a scan that could find nothing; a uniform request can only use wholly free
  // extents.
  if ((Uniform && FFreeExtents > 0) || (!Uniform && (FMixedExtents > 0 || FFreeExtents > 0)))
    scan = ScanExtents(0, Count, List, Uniform, dirtyPFS, dirtyGAM);
  bool result = true;
  if (int32_t(List.size()) < Count) {
    int32_t added = AddExtents(Count - int32_t(List.size()), Uniform, dirtyPFS, dirtyGAM);
    if (added == 0) {
      undo();
      throw EKBXException("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
    }
    if (!FPFM.AddPages(added * FExtentSize)) {
      undo();
      return false;
    }
    // If the first scan ran, it stopped at the old extent count, so this one starts with the new
    // extents.
    ScanExtents(scan, Count, List, Uniform, dirtyPFS, dirtyGAM);
    if (int32_t(List.size()) < Count) {
      SaveGAM(dirtyGAM);
      SavePFS(dirtyPFS);
      throw EKBXException("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
    }
  }
  const int32_t highest = *std::max_element(List.begin(), List.end());
  // FreePages can cut the file without lowering FExtentCount, so a page taken may lie behind the
  // end. With 100 pages and highest page 103, 4 more are added.
  if (highest >= h.TotalPageCount && !FPFM.AddPages(highest - h.TotalPageCount + 1)) {
    undo();
    return false;
  }
  // Both saves follow the last point where growth can fail, because undo relies on the stored maps
  // being unchanged.
  SaveGAM(dirtyGAM);
  SavePFS(dirtyPFS);
  return result;
}

void TFreeSpaceManager::FreePages(std::vector<int32_t>& List) {
  const int64_t managed = int64_t(FExtentCount) * FExtentSize;
  std::vector<bool> touched(size_t(FExtentCount), false);
  std::vector<bool> dirtyPFS(FPFSPages.size(), false), dirtyGAM(FGAMPages.size(), false);
  // Must be read before any bit is set, to tell later whether the highest used page was among
  // those freed.
  const int64_t last = HighestPageInUse();
  std::sort(List.begin(), List.end(), std::greater<int32_t>());
  const int32_t total = FPFM.Header().TotalPageCount;
  for (int32_t p : List) {
    // Only data pages of this file are released; map pages and numbers outside it are not.
    const int64_t s = int64_t(p) - FFirstManaged;
    if (p >= total || s < 0 || s >= managed || IsMapPage(p)) continue;
    // A page listed twice does no harm, as its bit is merely set again; counters change only in
    // SettleExtent, once per touched extent.
    SetBit(FPFS, s, true);
    touched[size_t(s / FExtentSize)] = true;
    dirtyPFS[size_t(s / FExtentSize / FExtentsPerPFS)] = true;
  }
  for (int32_t x = 0; x < FExtentCount; ++x) {
    // Wholly free extents become free; partly free ones mixed, so a scan finds them.
    if (touched[size_t(x)] && SettleExtent(x)) dirtyGAM[size_t(x / FExtentsPerGAM)] = true;
  }
  SaveGAM(dirtyGAM);
  SavePFS(dirtyPFS);
  // When the top page was freed, the file ends behind the highest page still in use.
  const int64_t keep = HighestPageInUse();
  // Page numbers start at 0, so the file keeps keep + 1 pages: for keep = 9 and pages of 4096
  // bytes it ends at 40960. Map pages are marked in use and thus are not cut off.
  const int64_t cut = (keep + 1) * FPFM.Header().PageSize;
  if (keep < last && cut < FPFM.GetArchiveSize()) FPFM.TruncateFile(cut);
}

// Searches downward from the last managed page. Page 0 is the answer when every managed page is
// free.
int64_t TFreeSpaceManager::HighestPageInUse() const {
  for (int64_t s = int64_t(FExtentCount) * FExtentSize - 1; s >= 0; --s)
    if (!Bit(FPFS, s)) return s + FFirstManaged;
  return 0;
}

int64_t TFreeSpaceManager::GetFreeSpaceSize() const {
  // Free pages in mixed extents are not included. Two free extents of 8 pages with 100 data bytes
  // each give 1600.
  return int64_t(FFreeExtents) * FExtentSize * FDataSize;
}

}  // namespace kv::archive
