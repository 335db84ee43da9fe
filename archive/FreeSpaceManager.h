// TFreeSpaceManager: which pages of the archive are free, kept in three
// bitmaps stored in the archive's own pages, and the allocation of pages.
//
//   PFS  one bit per managed page:  1 free, 0 in use
//   GAM  one bit per extent:        1 the extent is wholly free
//   SGAM one bit per extent:        1 the extent is shared by several owners
//                                     and may still hold free pages (mixed)
//
// Invariants: map pages (PFS, GAM, SGAM) are always marked in use and are
// never handed out or freed; an extent's GAM bit is set again only when all
// its PFS bits are 1; an extent that holds free pages but is not wholly free
// has its SGAM bit set, so a scan finds those pages again (a uniform
// allocation that ends inside an extent, or a file freed from a full
// extent, would otherwise leave free pages no scan ever visits); the bitmaps reach the file only through SavePFS and
// SaveGAM at the end of a successful GetPages or FreePages, so a failed
// allocation is undone by reloading them.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/PageFileManager.h"

namespace kv::archive {

class TFreeSpaceManager {
 public:
  explicit TFreeSpaceManager(TPageFileManager& PageFileManager);

  // Allocates Count pages near Hint into List (in the order taken). Uniform
  // takes pages only from extents no other owner uses. False when the file
  // cannot grow; nothing of the allocation then remains.
  bool GetPages(int32_t Count, int32_t Hint, std::vector<int32_t>& List, bool Uniform);
  // Releases the pages of List (sorted descending by the call) and cuts the
  // file behind the highest page still in use.
  void FreePages(std::vector<int32_t>& List);
  int64_t GetFreeSpaceSize() const;

  void LoadPFS();
  void LoadGAM();
  void SavePFS(const std::vector<bool>& Dirty);
  void SaveGAM(const std::vector<bool>& Dirty);

  // The bitmap sizes derived from a page size and an extent page count are
  // usable: every map page covers at least one extent and every GAM region
  // begins at a PFS region.
  static bool GeometryFits(int32_t PageSize, int32_t ExtentPageCount);
  // Bitmap bytes one PFS page stores (for a geometry that fits); PFS page k is
  // page 1 + k x 8 x that, and its bits are the pages from there on.
  static int32_t PFSBytesPerPage(int32_t PageSize, int32_t ExtentPageCount);
  // Bitmap bytes one GAM (and SGAM) page stores.
  static int32_t GAMBytesPerPage(int32_t PageSize, int32_t ExtentPageCount);

  bool IsPageFree(int32_t PageNo) const;
  // A PFS or GAM/SGAM page: never a page of a stored file.
  bool IsMapPage(int32_t PageNo) const;
  int32_t ExtentCount() const { return FExtentCount; }
  int32_t FreeExtentCount() const { return FFreeExtents; }
  int32_t MixedExtentCount() const { return FMixedExtents; }
  bool GAMBit(int32_t Extent) const { return Bit(FGAM, Extent); }
  bool SGAMBit(int32_t Extent) const { return Bit(FSGAM, Extent); }
  const std::vector<int32_t>& PFSPages() const { return FPFSPages; }
  const std::vector<int32_t>& GAMPages() const { return FGAMPages; }

 private:
  static bool Bit(const std::vector<uint8_t>& Map, int64_t I) {
    return (Map[size_t(I >> 3)] >> (I & 7)) & 1;
  }
  static void SetBit(std::vector<uint8_t>& Map, int64_t I, bool On) {
    uint8_t mask = uint8_t(1u << (I & 7));
    if (On)
      Map[size_t(I >> 3)] |= mask;
    else
      Map[size_t(I >> 3)] &= uint8_t(~mask);
  }
  void TakeFromExtent(int32_t Extent, int32_t Count, std::vector<int32_t>& List, bool Uniform,
                      std::vector<bool>& DirtyPFS, std::vector<bool>& DirtyGAM);
  int32_t ScanExtents(int32_t From, int32_t Count, std::vector<int32_t>& List, bool Uniform,
                      std::vector<bool>& DirtyPFS, std::vector<bool>& DirtyGAM);
  int32_t AddExtents(int32_t Need, bool Uniform, std::vector<bool>& DirtyPFS,
                     std::vector<bool>& DirtyGAM);
  int64_t HighestPageInUse() const;
  // Sets the GAM and SGAM bits of an extent from its PFS bits (wholly free,
  // partly free = mixed, full) and keeps the counters; true when they changed.
  bool SettleExtent(int32_t Extent);
  void MarkMapPagesInUse();
  void CountExtents();
  void LoadMaps();

  TPageFileManager& FPFM;       // the archive's pages
  int32_t FDataSize;            // page data size D
  int32_t FExtentSize;          // pages per extent E
  int32_t FFirstManaged;        // first managed page (1)
  int32_t FPFSBytes;            // PFS bytes stored per PFS page
  int32_t FExtentsPerPFS;       // extents one PFS page covers
  int32_t FGAMBytes;            // GAM (and SGAM) bytes stored per GAM page
  int32_t FExtentsPerGAM;       // extents one GAM page covers
  std::vector<uint8_t> FPFS;    // PFS pages' bytes end to end
  std::vector<uint8_t> FGAM;    // GAM pages' bytes end to end
  std::vector<uint8_t> FSGAM;   // SGAM pages' bytes end to end
  std::vector<int32_t> FPFSPages;  // page numbers of the PFS pages
  std::vector<int32_t> FGAMPages;  // page numbers of the GAM pages (SGAM follows each)
  int32_t FExtentCount = 0;     // extents of the file
  int32_t FFreeExtents = 0;     // GAM bits set
  int32_t FMixedExtents = 0;    // SGAM bits set
};

}  // namespace kv::archive
