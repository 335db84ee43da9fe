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
// - nothing is cached between calls: each call rereads the header and maps,
//   so other processes' changes are always seen, and clears its buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/ZYRLockRetry.h"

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
  void FreePage(int32_t PageNo);
  int32_t GetFreePageCount();

  void LoadMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind);
  void SaveMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind);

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
  void TruncateFreeTail(const TGeometry& g);
  uint8_t* Bits(TZYRFreeSpaceMapKind Kind);
  bool GetBit(TZYRFreeSpaceMapKind Kind, int64_t Bit, int32_t NativeCode);
  void SetBit(TZYRFreeSpaceMapKind Kind, int64_t Bit, bool Value, int32_t NativeCode);
  void ClearBuffers();

  TZYRDiskPageManager* FPageManager;     // not owned
  TZYRLockParams FLockParams;
  std::vector<uint8_t> FBuffers[3];      // whole map pages being worked on, by kind
  int32_t FLoaded[3] = {-1, -1, -1};     // page number in each buffer, -1 = none
};

}  // namespace kv::engine
