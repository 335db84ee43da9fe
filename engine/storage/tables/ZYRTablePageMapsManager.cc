/*
 * Keeps the per-page entries by which a table finds its rows, its free room and its pages. A page
 * number is split by N into a list position and an entry; the list names the TablePFS page, which
 * TPFSPage takes and checks for the length of one access. The list has to cover a page before its
 * entry can be reached, which LoadMap or growth in GetNewPage sees to. SetPageValue keeps the
 * list's row counts in step with the entries, and scans rely on those counts to pass over whole
 * positions without reading them.
 */
#include "engine/storage/tables/ZYRTablePageMapsManager.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <set>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"

namespace kv::engine {

using namespace dbformat;

// A TablePFS page in use for as long as the object lives (the page a span
// holds stays in use until the span ends). A row change reads its page's
// entry and changes two bytes of it: a statement keeps those bytes, not an
// image of the page.
class TZYRTablePageMapsManager::TPFSPage : public TZYRPageController {
 public:
  TPFSPage(TZYRTablePageMapsManager& Owner, int32_t SessionID, int32_t PageNo)
      : TZYRPageController(Owner.FHeldPage.Take(SessionID, PageNo, Owner.FVisibility, false)),
        FHolder(Owner.FHeldPage),
        FManager(Owner.FPageManager),
        FKindOffset(Owner.FKindOffset) {
    // When a constructor throws, the destructor of its own class does not run, so Give would not
    // be called; the page has to be dropped here.
    if (LoadLE16(GetBuffer() + kPageOffType) != PageTypeIDTablePFS) {
      FHolder.Drop(FPage);
      throw EZYRException::CreateFmt(ifformat::kDamagedChainCode, "Damaged table page map, pageNo = %d: page type %d",
                                     PageNo, int(LoadLE16(GetBuffer() + kPageOffType)));
    }
  }
  ~TPFSPage() override { FHolder.Give(FPage); }
  TPFSPage(const TPFSPage&) = delete;
  TPFSPage& operator=(const TPFSPage&) = delete;

  const uint8_t* Data() const { return FPage->GetData(); }
  const TZYRPage& Page() const { return *FPage; }
  static uint16_t Value(const uint8_t* Data, int32_t j) { return LoadLE16(Data + 2 * j); }
  // Works on raw page bytes, so it serves a copied page as well as one in use. Entry 5 sits in
  // byte KindOffset + 1, shifted by 2: bits 2 and 3.
  static uint8_t Kind(const uint8_t* Data, int32_t KindOffset, int32_t j) {
    return (Data[KindOffset + j / 4] >> (2 * (j % 4))) & 3;
  }
  uint16_t Value(int32_t j) const { return Value(Data(), j); }
  void SetValue(int32_t j, uint16_t v) {
    // The bytes are kept before they are overwritten; after the store the old value would be gone.
    Keep(FPage->GetData() + 2 * j, 2);
    StoreLE16(FPage->GetData() + 2 * j, v);
    SetDirty(true);
  }
  uint8_t Kind(int32_t j) const { return Kind(Data(), FKindOffset, j); }
  void SetKind(int32_t j, uint8_t k) {
    uint8_t& b = FPage->GetData()[FKindOffset + j / 4];
    Keep(&b, 1);
    // Clears the entry's two bits and leaves its three neighbours alone. For entry 5 and kind 2
    // the mask 0x0C is cleared and 0x08 set.
    b = uint8_t((b & ~(3 << (2 * (j % 4)))) | ((k & 3) << (2 * (j % 4))));
    SetDirty(true);
  }

 private:
  // Offsets count from the start of the page buffer, header included, not from the data area the
  // entries are addressed by.
  void Keep(const uint8_t* At, int32_t Size) { FManager->KeepBytes(*FPage, {{int32_t(At - FPage->GetBuffer()), Size}}); }

  TZYRHeldPage& FHolder;
  TZYRPageManager* FManager;
  int32_t FKindOffset;
};

// FKindOffset is computed from FEntries, so FEntries must stay declared ahead of it in the class.
// With a data area of 4096 bytes N is 1820: values fill bytes 0 to 3639, kinds the next 455, and
// one byte is left over.
TZYRTablePageMapsManager::TZYRTablePageMapsManager(TZYRPageManager* PageManager, int32_t TableID,
                                                   int32_t RandomSearchRetryCount,
                                                   TZYRPageVisibility* Visibility)
    : FPageManager(PageManager),
      FTableID(TableID),
      FEntries(PageManager ? EntriesPerPage(PageManager->GetPageDataSize()) : 0),
      FKindOffset(2 * FEntries),
      FMap(PageManager, Visibility),
      FRandomSearchRetryCount(RandomSearchRetryCount),
      FVisibility(Visibility),
      FHeldPage(PageManager) {
  if (!PageManager) throw EZYRException(10502, "Nil pointer occured");
  // N is 0 when the data area cannot hold a single entry, and the position calculations divide by
  // N.
  if (FEntries == 0) throw EZYRException(10502, "Nil pointer occured");
}

void TZYRTablePageMapsManager::OpenMap(int32_t FirstPageNo, bool KeepLoaded) { FMap.OpenFile(FirstPageNo, KeepLoaded); }

// An emptied bound list is filled with 0xFFFF by the next GetPageWithRoom, so each position counts
// as unknown again. The page hints may stay, since their entries are read again before use.
void TZYRTablePageMapsManager::ForgetRoom() {
  for (auto& best : FBestRoom) best.clear();
}

void TZYRTablePageMapsManager::LoadMap(int32_t SessionID) {
  ForgetRoom();
  // Put back when a check below fails, so a list that was read but does not hold together is not
  // left in place.
  auto before = FMap.SaveState();
  FMap.Load(SessionID);
  // The list must cover exactly the pages tracked: ceil(tracked / N) entries.
  const int64_t count = FMap.GetCount();
  const int64_t tracked = FMap.TrackedPageCount;
  // With N = 1820 and two list entries, the tracked count must lie between 1821 and 3640.
  if (count > 0 && (tracked > count * FEntries || tracked <= (count - 1) * FEntries)) {
    FMap.RestoreState(before.get());
    throw EZYRException::CreateFmt(10481, "Invalid structure of table PFS map file. TrackedPageCount = %d, Count = %d",
                                   int32_t(tracked), int32_t(count));
  }
  // Each TablePFS page serves one position (two would make the table own,
  // and free, pages it never had), and a position counts at most the rows
  // its N values can hold.
  std::set<int32_t> pages;
  // The highest count an entry can hold is 0xFFFE, because 0xFFFF marks a page that is not the
  // table's.
  const int64_t maxRows = int64_t(FEntries) * (kNoPage - 1);
  for (int64_t i = 0; i < count; ++i) {
    const TZYRTablePFSMapItem& item = FMap.Items[size_t(i)];
    if (!pages.insert(item.PageNo).second || item.RowCount > maxRows) {
      FMap.RestoreState(before.get());
      throw EZYRException::CreateFmt(10481, "Invalid structure of table PFS map file. Item %d: PageNo = %d, RowCount = %d",
                                     int32_t(i), item.PageNo, item.RowCount);
    }
  }
}

void TZYRTablePageMapsManager::SaveMap(int32_t SessionID) { FMap.Save(SessionID); }

// Last entry of a position that may be read. With N = 1820 and 2000 pages tracked it is 1819 for
// position 0 and 179 for position 1.
int32_t TZYRTablePageMapsManager::LastEntry(size_t Position) const {
  if (Position + 1 < FMap.Items.size()) return FEntries - 1;
  return (FMap.TrackedPageCount - 1) % FEntries;
}

// Turns a page number into its list position or throws under the caller's code, so an error tells
// which operation was refused. A page inside the last position but past the tracked count is
// refused too.
size_t TZYRTablePageMapsManager::CheckedPosition(int32_t PageNo, int32_t Code) const {
  // The sign is tested first because division rounds toward zero: -1 / N would give position 0.
  const int64_t position = PageNo < 0 ? -1 : PageNo / FEntries;
  if (position < 0 || position >= FMap.GetCount() || PageNo >= FMap.TrackedPageCount)
    throw EZYRException::CreateFmt(Code, "Invalid PageNo = %d, Count = %d", int32_t(position), FMap.GetCount());
  return size_t(position);
}

// Changes the kind bits alone; the position's row count follows values, in SetPageValue.
void TZYRTablePageMapsManager::SetPageKind(int32_t SessionID, int32_t PageNo, uint8_t Kind) {
  size_t i = CheckedPosition(PageNo, 10512);
  TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
  pfs.SetKind(PageNo % FEntries, Kind);
  // The entry's room now counts for its new kind.
  if (std::vector<uint16_t>& best = FBestRoom[Kind & 3]; i < best.size())
    if (const uint16_t v = pfs.Value(PageNo % FEntries); v != kNoPage) best[i] = std::max(best[i], RoomScore(Kind, v));
}

// Kind comes from the caller and is not compared with the kind stored on the page. It decides
// which bound is raised and whether the row count changes, so it has to match the entry.
void TZYRTablePageMapsManager::SetPageValue(int32_t SessionID, int32_t PageNo, uint16_t Value, uint8_t Kind) {
  size_t i = CheckedPosition(PageNo, 10513);
  TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
  const int32_t j = PageNo % FEntries;
  const uint16_t old = pfs.Value(j);
  pfs.SetValue(j, Value);
  if (std::vector<uint16_t>& best = FBestRoom[Kind & 3]; Value != kNoPage && i < best.size())
    best[i] = std::max(best[i], RoomScore(Kind, Value));
  if (Kind != PFSKindRows) return;
  int32_t& rows = FMap.Items[i].RowCount;
  // 0xFFFF counts as no rows on either side: going from 0xFFFF to 3 adds 3, and freeing an entry
  // of 3 takes 3 away. The sum is done in 64 bits so that the range test below sees the true
  // result.
  const int64_t changed = int64_t(rows) + (Value == kNoPage ? 0 : Value) - (old == kNoPage ? 0 : old);
  // Only a damaged stored count can leave the range; a negative count would
  // make scans pass over the position's rows.
  if (changed < 0 || changed > INT32_MAX) {
    // The entry goes back to its old value, so that entry and row count still agree after the
    // throw.
    pfs.SetValue(j, old);
    throw EZYRException::CreateFmt(10481, "Invalid structure of table PFS map file. Item %d: PageNo = %d, RowCount = %d",
                                   int32_t(i), FMap.Items[i].PageNo, rows);
  }
  rows = int32_t(changed);
}

uint16_t TZYRTablePageMapsManager::GetPageValue(int32_t SessionID, int32_t PageNo) {
  size_t i = CheckedPosition(PageNo, 10515);
  TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
  return pfs.Value(PageNo % FEntries);
}

void TZYRTablePageMapsManager::GetPageInfo(int32_t SessionID, int32_t PageNo, uint8_t& Kind, uint16_t& Value) {
  GetPageInfo(SessionID, PageNo, Kind, Value, nullptr);
}

// With a key, the entry is looked up in a copy of the TablePFS page, and the page itself is taken
// only when no copy for that page and key is at hand.
void TZYRTablePageMapsManager::GetPageInfo(int32_t SessionID, int32_t PageNo, uint8_t& Kind, uint16_t& Value,
                                           const TZYRCommittedReadKey* Key) {
  const size_t i = CheckedPosition(PageNo, 10515);
  const int32_t j = PageNo % FEntries;
  const int32_t pfsNo = FMap.Items[i].PageNo;
  // Positions from kCopiedPositions on are read from their page each time, which bounds the memory
  // the copies use.
  const bool copied = Key && i < kCopiedPositions;
  if (copied && i < FCopies.size() && FCopies[i].Holds(pfsNo, *Key)) {
    Kind = TPFSPage::Kind(FCopies[i].GetData(), FKindOffset, j);
    Value = TPFSPage::Value(FCopies[i].GetData(), j);
    return;
  }
  TPFSPage pfs(*this, SessionID, pfsNo);
  Kind = pfs.Kind(j);
  Value = pfs.Value(j);
  if (!copied) return;
  if (FCopies.size() <= i) FCopies.resize(i + 1);
  // The copy is made while pfs still has the page in use.
  FCopies[i].Take(pfs.Page(), *Key);
}

// Only the kind is set here; the caller gives the entry its value through SetPageValue. On a
// freshly added TablePFS page the value still reads 0xFFFF, so scans pass over the new page until
// then.
TZYRPage* TZYRTablePageMapsManager::GetNewPage(int32_t SessionID, uint8_t Kind, bool Filled) {
  TZYRPage* page = FPageManager->AddNewPage(SessionID, Filled);
  // The new page is in use from here on, so a failure while the map grows has to release it before
  // passing the error on.
  try {
    const int32_t p = page->GetPageNo();
    if (p >= FMap.TrackedPageCount) {
      // Page numbers can jump, so more than one TablePFS page may be needed: page 4000 with N =
      // 1820 needs three positions, and a list of one gets two more.
      const int64_t needed = int64_t(p) / FEntries + 1;
      while (FMap.GetCount() < needed) {
        TZYRPage* pfs = FPageManager->AddNewPage(SessionID);
        if (pfs->GetPageNo() == -1) {
          FPageManager->ReleasePage(pfs);
          throw EZYRException::CreateFmt(10511, "Invalid PageNo = %d", pfs->GetPageNo());
        }
        StoreLE32(pfs->GetBuffer() + kPageOffOwner, FTableID);
        // This is the type TPFSPage checks for whenever it takes the page.
        StoreLE16(pfs->GetBuffer() + kPageOffType, PageTypeIDTablePFS);
        // Values 0xFFFF: no page is the table's yet; the kinds and the
        // byte the layout leaves over are zeros.
        std::memset(pfs->GetData(), 0xFF, size_t(FKindOffset));
        std::memset(pfs->GetData() + FKindOffset, 0, size_t(pfs->GetDataSize() - FKindOffset));
        // The number is fetched first because the page is no longer ours once released.
        const int32_t no = pfs->GetPageNo();
        FPageManager->ReleasePage(pfs);
        FMap.AddPage(SessionID, no);
      }
      // Raised only after the list covers p, which keeps the list at ceil(tracked / N) pages. It
      // must also come before SetPageKind, whose check refuses pages past the count.
      FMap.TrackedPageCount = p + 1;
    }
    SetPageKind(SessionID, p, Kind);
  } catch (...) {
    FPageManager->ReleasePage(page);
    throw;
  }
  return page;
}

// Finds the first entry of the kind with room, in entry order. Entry and Value are left untouched
// when there is none.
bool TZYRTablePageMapsManager::FindPageInMap(const uint8_t* MapData, int32_t Last, uint8_t Kind, uint16_t Limit,
                                             int32_t& Entry, uint16_t& Value) const {
  for (int32_t j = 0; j <= Last; ++j) {
    const uint16_t v = LoadLE16(MapData + 2 * j);
    // This test has to come first: read as free bytes, 0xFFFF would meet any limit.
    if (v == kNoPage) continue;
    const bool room = Kind == PFSKindRows ? v < Limit : v >= Limit;
    const uint8_t k = (MapData[FKindOffset + j / 4] >> (2 * (j % 4))) & 3;
    if (room && k == Kind) {
      Entry = j;
      Value = v;
      return true;
    }
  }
  return false;
}

// Tries the hinted page, then positions whose bound admits the room, and adds a page when both
// fail. The map is not changed for a page found; the caller records the new value with
// SetPageValue.
TZYRPage* TZYRTablePageMapsManager::GetPageWithRoom(int32_t SessionID, uint8_t Kind, uint16_t Limit, uint16_t& Room) {
  auto hasRoom = [&](uint16_t v) { return Kind == PFSKindRows ? v < Limit : v >= Limit; };
  int32_t& hint = FRoomHint[Kind & 3];
  // Rows and items go where the last ones went while it has room: a bulk
  // insert fills one page after another instead of probing the map per row.
  // A retry count of 0 means no search at all: always a new page.
  if (FRandomSearchRetryCount > 0 && hint >= 0 && hint < FMap.TrackedPageCount && size_t(hint / FEntries) < FMap.Items.size()) {
    const size_t i = size_t(hint / FEntries);
    const int32_t j = hint % FEntries;
    TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
    const uint16_t v = pfs.Value(j);
    // The page may have been freed, filled or given another kind since it was handed out.
    if (v != kNoPage && pfs.Kind(j) == Kind && hasRoom(v)) {
      Room = v;
      return FPageManager->GetPage(SessionID, hint, FVisibility, false);
    }
  }
  // Positions whose bound admits the room, in turn; each one read either
  // yields a page or gets its exact bound.
  std::vector<uint16_t>& best = FBestRoom[Kind & 3];
  const size_t count = FMap.Items.size();
  // Growing keeps the bounds already known and marks the added positions 0xFFFF, unknown.
  if (best.size() != count) best.resize(count, kNoPage);
  // Puts the limit on the RoomScore scale. For rows with Limit 50 the need is 65485: a page with
  // 49 rows scores just that, one with 50 rows scores 65484 and fails.
  const uint16_t need = Kind == PFSKindRows ? uint16_t(kNoPage - Limit) : Limit;
  size_t& from = FSearchFrom[Kind & 3];
  int32_t reads = 0;
  for (size_t n = 0; n < count && reads < FRandomSearchRetryCount; ++n) {
    const size_t i = (from + n) % count;
    // Positions skipped by their bound do not use up the retry count. With Limit 0 no rows page
    // can qualify, yet the need would be 0xFFFF and equal an unknown bound, so that case is shut
    // out separately.
    if (best[i] < need || (Kind == PFSKindRows && Limit == 0)) continue;
    ++reads;
    TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
    int32_t j;
    uint16_t value;
    if (FindPageInMap(pfs.Data(), LastEntry(i), Kind, Limit, j, value)) {
      // The next search starts at this same position, which may have more room.
      from = i;
      Room = value;
      TZYRPage* page = FPageManager->GetPage(SessionID, int32_t(i) * FEntries + j, FVisibility, false);
      hint = page->GetPageNo();
      return page;
    }
    // Stays 0 when the position has no entry of the kind, which rules it out for any need above 0
    // until a value or kind set there raises it.
    uint16_t found = 0;
    for (int32_t e = 0, last = LastEntry(i); e <= last; ++e)
      if (const uint16_t v = pfs.Value(e); v != kNoPage && pfs.Kind(e) == Kind) found = std::max(found, RoomScore(Kind, v));
    best[i] = found;
    from = (i + 1) % count;
  }
  // Tells the caller that the page is new and has no value in the map yet.
  Room = kNoPage;
  TZYRPage* page = GetNewPage(SessionID, Kind);
  hint = page->GetPageNo();
  return page;
}

// A rows page whose value is 0 is returned as well, as long as its position counts rows on some
// other page.
int32_t TZYRTablePageMapsManager::ScanRows(int32_t SessionID, size_t i, int32_t From, bool Ascending) {
  if (FMap.Items[i].RowCount <= 0) return -1;
  const int32_t last = LastEntry(i);
  // Callers step one entry past the page they know, so From can be -1 or one past the last. Upward
  // from past the end, or downward from -1, there is nothing left in this position and the caller
  // moves to the next one.
  if (From < 0 || From > last) {
    if (Ascending || From < 0) return -1;
    From = last;
  }
  TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
  for (int32_t j = From; Ascending ? j <= last : j >= 0; j += Ascending ? 1 : -1)
    if (pfs.Value(j) != kNoPage && pfs.Kind(j) == PFSKindRows) return int32_t(i) * FEntries + j;
  return -1;
}

int32_t TZYRTablePageMapsManager::GetFirstRowsPage(int32_t SessionID) {
  for (size_t i = 0; i < FMap.Items.size(); ++i)
    if (int32_t p = ScanRows(SessionID, i, 0, true); p != -1) return p;
  return -1;
}

int32_t TZYRTablePageMapsManager::GetLastRowsPage(int32_t SessionID) {
  // The test comes before the decrement, so an unsigned index runs down to 0 and an empty list is
  // not entered.
  for (size_t i = FMap.Items.size(); i-- > 0;)
    if (int32_t p = ScanRows(SessionID, i, LastEntry(i), false); p != -1) return p;
  return -1;
}

// PageNo need not be a rows page itself; the search starts one entry after it, then goes through
// the later positions. Returns -1 past the last rows page or for a page outside the list.
int32_t TZYRTablePageMapsManager::GetNextRowsPage(int32_t SessionID, int32_t PageNo) {
  if (PageNo < 0 || size_t(PageNo / FEntries) >= FMap.Items.size()) return -1;
  const size_t start = size_t(PageNo / FEntries);
  if (int32_t p = ScanRows(SessionID, start, PageNo % FEntries + 1, true); p != -1) return p;
  for (size_t i = start + 1; i < FMap.Items.size(); ++i)
    if (int32_t p = ScanRows(SessionID, i, 0, true); p != -1) return p;
  return -1;
}

int32_t TZYRTablePageMapsManager::GetPriorRowsPage(int32_t SessionID, int32_t PageNo) {
  if (PageNo < 0 || size_t(PageNo / FEntries) >= FMap.Items.size()) return -1;
  const size_t start = size_t(PageNo / FEntries);
  if (int32_t p = ScanRows(SessionID, start, PageNo % FEntries - 1, false); p != -1) return p;
  for (size_t i = start; i-- > 0;)
    if (int32_t p = ScanRows(SessionID, i, LastEntry(i), false); p != -1) return p;
  return -1;
}

// Adds the stored counts of the whole positions before the page, then the entries ahead of it on
// its own TablePFS page. For page 2000 with N = 1820 that is the count of position 0 plus entries
// 0 to 179 of position 1.
int64_t TZYRTablePageMapsManager::GetRowsBeforePage(int32_t SessionID, int32_t PageNo) {
  if (FMap.Items.empty() || PageNo < 0 || size_t(PageNo / FEntries) >= FMap.Items.size()) return -1;
  const size_t position = size_t(PageNo / FEntries);
  int64_t rows = 0;
  for (size_t i = 0; i < position; ++i) rows += FMap.Items[i].RowCount;
  // PageNo is checked only against the list here, so it may lie past the tracked count; the
  // minimum keeps the loop off unread entries.
  const int32_t end = std::min(PageNo % FEntries - 1, LastEntry(position));
  if (end < 0 || FMap.Items[position].RowCount <= 0) return rows;
  TPFSPage pfs(*this, SessionID, FMap.Items[position].PageNo);
  for (int32_t j = 0; j <= end; ++j)
    if (pfs.Value(j) != kNoPage && pfs.Kind(j) == PFSKindRows) rows += pfs.Value(j);
  return rows;
}

// N counts from 0. With positions of 100 and 50 rows, N = 120 skips the first; if the second
// starts with pages of 15 and 10 rows, the sums are 115 and 125, so the row is on the second page
// with ordinal 5. PageNo stays -1 when there is no such row.
void TZYRTablePageMapsManager::FindPhysicalRow(int32_t SessionID, int64_t N, int32_t& PageNo, uint16_t& Ordinal) {
  PageNo = -1;
  Ordinal = 0;
  if (N < 0) return;
  int64_t sum = 0;
  for (size_t i = 0; i < FMap.Items.size(); ++i) {
    const int32_t rows = FMap.Items[i].RowCount;
    if (sum + rows <= N) {
      sum += std::max(rows, 0);
      continue;
    }
    TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
    const int32_t last = LastEntry(i);
    for (int32_t j = 0; j <= last; ++j) {
      const uint16_t v = pfs.Value(j);
      if (v == kNoPage || pfs.Kind(j) != PFSKindRows) continue;
      if (sum + v > N) {
        PageNo = int32_t(i) * FEntries + j;
        Ordinal = uint16_t(N - sum);
        return;
      }
      sum += v;
    }
    // The position's count covers row N but its entries do not add up to it; later positions
    // cannot hold it, so the search ends with PageNo -1.
    return;
  }
}

void TZYRTablePageMapsManager::FreeAllPages(int32_t SessionID) {
  for (size_t i = 0; i < FMap.Items.size(); ++i) {
    {
      // The inner block ends the use of the TablePFS page before that page is itself removed.
      TPFSPage pfs(*this, SessionID, FMap.Items[i].PageNo);
      const int32_t last = LastEntry(i);
      for (int32_t j = 0; j <= last; ++j)
        if (pfs.Value(j) != kNoPage) FPageManager->RemovePage(SessionID, int32_t(i) * FEntries + j);
    }
    FPageManager->RemovePage(SessionID, FMap.Items[i].PageNo);
  }
  // Comes last, since the loop above takes the page numbers from the list.
  FMap.EmptyFile(SessionID);
}

}  // namespace kv::engine
