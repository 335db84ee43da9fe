// TZYRDatabaseFreeSpaceManager: which page of a disk database a new page
// gets, and giving pages back. It keeps three bitmaps in the file itself and
// works on them directly, outside the cache and outside transactions, under
// the state lock byte shared by all processes.
//
// With D = page data size, 8D bits per map page and E pages per extent, an
// interval of E x 8D pages begins with its PFS, GAM and SGAM pages:
//   PFS   page k*8D          bit b: page k*8D + b is in use
//   GAM   interval start + 1 bit x: extent x holds at least one page in use
//   SGAM  interval start + 2 bit x: all E pages of extent x are in use
// Invariants kept by every operation:
// - map pages are in use in their PFS page and can never be freed;
// - an SGAM bit is set only for an extent whose E pages all exist and are in
//   use, so an allocation that finds no clear SGAM bit with a free page can
//   grow the file: every page below the end is then in use;
// - PFS bits of pages beyond the page count are clear;
// - 8D is a multiple of E, so an extent never straddles two PFS pages;
// - on a shared file nothing is kept between calls: each call rereads the
//   header and the maps it needs under the state lock, so other processes'
//   changes are always seen, and clears its buffers;
// - on an exclusive file only we change the maps, so the map pages last
//   worked on stay loaded between calls, together with the first interval
//   that may hold a free page (every interval below it is known full) and
//   whether the last page is known to be in use. Changed map pages are
//   written when the store flushes: before the pages of a commit, at Flush
//   and at close, and when a buffer is needed for another map page; a
//   buffer whose write fails stays changed and loaded, since the file lacks
//   its bits. A page handed out is therefore on disk as in use before any
//   commit that uses it, and the file holds the same bytes after each flush
//   as a shared store leaves after each call. Encrypted maps are kept
//   deciphered like plain ones: they hold only allocation bits.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/file/ZYRLockRetry.h"

namespace kv::engine {

class TZYRDiskPageManager;

enum TZYRFreeSpaceMapKind : int32_t { fsmPFS = 0, fsmGAM = 1, fsmSGAM = 2 };

class TZYRDatabaseFreeSpaceManager {
 public:
  TZYRDatabaseFreeSpaceManager(TZYRDiskPageManager* PageManager, const TZYRLockParams& LockParams);
  ~TZYRDatabaseFreeSpaceManager();

  // Raises unless page size and extent page count make a valid map geometry.
  static void CheckGeometry(int32_t PageSize, int32_t ExtentPageCount);

  void InitNew();
  int32_t AllocatePage();
  // Count pages appended to Out in one call, the same numbers Count calls of
  // AllocatePage would give: one lock, one header read, and on a shared file
  // the grown size, the maps and then the header written once at the end.
  // A failure after the first page ends the run with the pages so far.
  void AllocatePages(int32_t Count, std::vector<int32_t>& Out);
  void FreePage(int32_t PageNo);
  // The pages freed as FreePage frees each, in one call: one lock, one header
  // read, and on a shared file the maps, the header and then the cut size
  // written once at the end. A failure ends the run; the pages not freed
  // stay taken.
  void FreePages(const std::vector<int32_t>& Pages);
  // Gives back pages a dead writer's commit had allocated, after its journal
  // was put back (nothing refers to them): each one still in use below the
  // end is freed, map pages are passed over, and the maps are cleared of
  // every page past the end (its growth, which the journal's header undid).
  void Reclaim(const std::vector<int32_t>& Pages);
  int32_t GetFreePageCount();
  // Every page below the end: 0 free, 1 in use, 2 a map page.
  std::vector<uint8_t> GetPageUse();
  // Sets every extent's GAM bit from its pages in use and clears an SGAM bit
  // of an extent not full, for maps a killed process left out of step (a GAM
  // bit with no page in use).
  void SyncExtentMaps();

  void LoadMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind);
  // Marks a map page changed: written at once on a shared file, at the next
  // FlushMaps (or when its buffer is needed for another page) on an exclusive one.
  void SaveMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind);
  // Writes the map pages changed since the last flush.
  void FlushMaps();

 private:
  struct TGeometry {
    int64_t DataSize;      // D
    int64_t BitsPerMap;    // 8D
    int64_t Extent;        // E
    int64_t Interval;      // E x 8D
    int64_t PageCount;     // of the file, read afresh
  };
  template <class Body>
  auto Locked(int32_t LockCode, int32_t UnlockCode, Body body);
  TGeometry ReadGeometry();
  int32_t Allocate(const TGeometry& g);
  int32_t Grow(const TGeometry& g);
  void TruncateFreeTail(const TGeometry& g, int64_t Freed);
  // FreePage's work under the lock: refuses map pages and pages past the end.
  void FreeChecked(const TGeometry& g, int32_t PageNo);
  // For a many-page call: the maps kept as on an exclusive file, and the
  // file's growth or cut waiting for FlushDeferred, until the scope ends.
  struct TBatch {
    TZYRDatabaseFreeSpaceManager& M;
    explicit TBatch(TZYRDatabaseFreeSpaceManager& m);
    ~TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;
  };
  // Clears page n (neither a map page nor past the end) in the maps.
  void FreeInMaps(const TGeometry& g, int64_t n);
  static bool IsMapPage(const TGeometry& g, int64_t n);
  // PFS bits of pages past the end clear, and the last interval's GAM and
  // SGAM bits of extents that reach past it as those pages make them.
  void ClearBeyondEnd(const TGeometry& g);
  // Whole map page of one kind: header then bits.
  uint8_t* MapPage(TZYRFreeSpaceMapKind Kind);
  uint8_t* Bits(TZYRFreeSpaceMapKind Kind);
  // Deciphers (when encrypted) and checks the type of a map page just read.
  bool AcceptMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind);
  void LoadIntervalMaps(int64_t Base);
  bool KeepMaps() const;
  bool GetBit(TZYRFreeSpaceMapKind Kind, int64_t Bit, int32_t NativeCode);
  void SetBit(TZYRFreeSpaceMapKind Kind, int64_t Bit, bool Value, int32_t NativeCode);
  void WriteMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind);
  void WriteBack(TZYRFreeSpaceMapKind Kind);
  void WriteBackAll();
  void ClearBuffers();
  void Forget();  // buffers and everything known about the file

  TZYRDiskPageManager* FPageManager;     // not owned
  TZYRLockParams FLockParams;
  // The PFS, GAM and SGAM pages being worked on, one page each in that
  // order, so that an interval's first three pages arrive in one read.
  std::vector<uint8_t> FMaps;
  std::vector<uint8_t> FScratch;         // enciphered copy of a map page being written
  int32_t FLoaded[3] = {-1, -1, -1};     // page number held for each kind, -1 = none
  bool FDirty[3] = {false, false, false};  // exclusive files: buffer changed, not yet written
  int64_t FOpenInterval = 0;             // exclusive files: intervals below are full
  bool FTailInUse = false;               // exclusive files: the last page is in use
  bool FBatch = false;                   // inside AllocatePages: maps kept as on an exclusive file
};

}  // namespace kv::engine
