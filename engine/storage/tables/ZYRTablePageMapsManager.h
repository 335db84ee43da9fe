// TZYRTablePageMapsManager: a table's map of the database pages it owns.
// Each page has an entry on one of the table's TablePFS pages (type 13): a
// 16-bit value (rows on a rows page, free bytes on a data page, 0xFFFF for a
// page not the table's) and a 2-bit kind. The data area of a TablePFS page
// holds N values (u16 LE from byte 0) and then N kinds four to a byte
// (entry j in bits 2(j mod 4)..+1 of byte 2N + j div 4), N = data size x 8
// div 18. List position i of the PFS-map file covers pages i x N .. + N - 1.
//
// Invariants:
// - TrackedPageCount is one more than the highest page ever given to the
//   table, and the list holds exactly ceil(TrackedPageCount / N) pages;
// - the row count of list position i is the sum of the values of the kind-0
//   entries of its TablePFS page; scans skip positions with no rows;
// - entries past TrackedPageCount are never read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/pages/ZYRHeldPage.h"
#include "engine/storage/pages/ZYRPageCopy.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/pages/ZYRPageVisibility.h"
#include "engine/storage/tables/ZYRTablePFSMapFile.h"

namespace kv::engine {

enum TZYRTablePFSEntryKind : uint8_t {
  PFSKindRows = 0,        // rows page or a large record's first page: rows on it
  PFSKindLargeRest = 1,   // further pages of a large record: 0
  PFSKindStrings = 2,     // string item pages: free bytes
  PFSKindBLOBs = 3,       // BLOB item pages: free bytes
};

class TZYRTablePageMapsManager {
 public:
  static constexpr uint16_t kNoPage = 0xFFFF;

  TZYRTablePageMapsManager(TZYRPageManager* PageManager, int32_t TableID, int32_t RandomSearchRetryCount,
                           TZYRPageVisibility* Visibility = nullptr);

  // The TablePFS page a span of row changes holds (see TZYRHeldPage).
  TZYRHeldPage& GetHeldPage() { return FHeldPage; }

  // Entries one TablePFS page holds for a page data size.
  static uint16_t EntriesPerPage(int32_t PageDataSize) { return uint16_t(PageDataSize * 8 / 18); }

  void OpenMap(int32_t FirstPageNo, bool KeepLoaded);
  void LoadMap(int32_t SessionID);
  void SaveMap(int32_t SessionID);
  std::unique_ptr<TZYRTablePFSMapState> SaveMapState() const { return FMap.SaveState(); }
  void SaveMapState(TZYRTablePFSMapState& Into) const { FMap.SaveState(Into); }
  void RestoreMapState(const TZYRTablePFSMapState* State) {
    FMap.RestoreState(State);
    ForgetRoom();
  }
  static void FreeMapState(std::unique_ptr<TZYRTablePFSMapState>& State) { State.reset(); }

  void SetPageKind(int32_t SessionID, int32_t PageNo, uint8_t Kind);
  void SetPageValue(int32_t SessionID, int32_t PageNo, uint16_t Value, uint8_t Kind);
  void FreePageEntry(int32_t SessionID, int32_t PageNo, uint8_t Kind) { SetPageValue(SessionID, PageNo, kNoPage, Kind); }
  uint16_t GetPageValue(int32_t SessionID, int32_t PageNo);
  void GetPageInfo(int32_t SessionID, int32_t PageNo, uint8_t& Kind, uint16_t& Value);
  // The same for a read under Key (nil: as above): off a copy of the
  // TablePFS page (see TZYRPageCopy), taken at its first read under the key.
  void GetPageInfo(int32_t SessionID, int32_t PageNo, uint8_t& Kind, uint16_t& Value, const TZYRCommittedReadKey* Key);

  // A new page for the table, in use by the caller, its kind set; Filled as
  // for TZYRPageManager::AddNewPage.
  TZYRPage* GetNewPage(int32_t SessionID, uint8_t Kind, bool Filled = false);
  // A page of the kind with room (rows: value < Limit; items: value >= Limit),
  // in use by the caller, or a new page (Room 0xFFFF). The page last handed
  // out for the kind is tried first (while it has room, it is the one the
  // next row or item goes to), then up to the retry count of list positions
  // that may have room, in turn from where the last search stopped. A
  // running statement keeps no image of the page: the caller keeps the bytes
  // it changes (TZYRPageManager::KeepBytes).
  TZYRPage* GetPageWithRoom(int32_t SessionID, uint8_t Kind, uint16_t Limit, uint16_t& Room);
  bool FindPageInMap(const uint8_t* MapData, int32_t LastEntry, uint8_t Kind, uint16_t Limit, int32_t& Entry,
                     uint16_t& Value) const;

  int32_t GetFirstRowsPage(int32_t SessionID);
  int32_t GetLastRowsPage(int32_t SessionID);
  int32_t GetNextRowsPage(int32_t SessionID, int32_t PageNo);
  int32_t GetPriorRowsPage(int32_t SessionID, int32_t PageNo);
  int64_t GetRowsBeforePage(int32_t SessionID, int32_t PageNo);
  void FindPhysicalRow(int32_t SessionID, int64_t N, int32_t& PageNo, uint16_t& Ordinal);
  int64_t GetRowCount() const { return FMap.GetRowCount(); }
  void FreeAllPages(int32_t SessionID);

  uint16_t GetEntriesPerPage() const { return FEntries; }
  TZYRTablePFSMapFile& GetMap() { return FMap; }

 private:
  class TPFSPage;  // a TablePFS page in use
  int32_t LastEntry(size_t Position) const;
  size_t CheckedPosition(int32_t PageNo, int32_t Code) const;
  // The first rows page of position i from entry From up or down; -1 when
  // none (a From past the last entry starts a downward scan at the last).
  int32_t ScanRows(int32_t SessionID, size_t Position, int32_t From, bool Ascending);
  // Room of an entry of the kind as one measure, larger is roomier: free
  // bytes for items, rows short of full for rows pages.
  static uint16_t RoomScore(uint8_t Kind, uint16_t Value) {
    return Kind == PFSKindRows ? uint16_t(kNoPage - 1 - Value) : Value;
  }
  // Everything known of the positions' room goes (the list was read or put back).
  void ForgetRoom();

  TZYRPageManager* FPageManager;   // not owned
  int32_t FTableID;                // owner id of the table's pages
  uint16_t FEntries;               // N
  int32_t FKindOffset;             // 2N
  TZYRTablePFSMapFile FMap;        // the list of TablePFS pages
  int32_t FRandomSearchRetryCount;
  TZYRPageVisibility* FVisibility;
  // Per kind and list position, at least the best RoomScore of its entries
  // of the kind (0xFFFF: not known yet). A search reads only positions whose
  // bound admits the room wanted, and a position searched in vain gets its
  // exact best; a value set raises the bound. So a position with room is
  // never passed over, and one without is read again only once room was
  // given back on it. Positions past the end are not known yet.
  std::vector<uint16_t> FBestRoom[4];
  size_t FSearchFrom[4] = {0, 0, 0, 0};  // per kind, the position the next search starts at
  // Per kind, the page last handed out by GetPageWithRoom, or -1. Only a hint:
  // its entry is read again before it is used.
  int32_t FRoomHint[4] = {-1, -1, -1, -1};
  TZYRHeldPage FHeldPage;  // every TablePFS page is taken through it
  // Copies of the TablePFS pages of the first list positions, for reads
  // under one key: a read in index order looks up a random page's entry per row.
  static constexpr size_t kCopiedPositions = 64;
  std::vector<TZYRPageCopy> FCopies;
};

}  // namespace kv::engine
