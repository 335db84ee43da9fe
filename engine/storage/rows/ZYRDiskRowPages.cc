/*
 * Stores, reads, rewrites, deletes and searches a table's disk records, either in bitmap-tracked
 * slots on shared pages or as one record per page chain. The page maps decide whether a page holds
 * rows and how many; the slot bitmap decides which slots they take, so inserts and deletes change
 * both together. A slot access first asks the maps, then takes the page, checks its header and the
 * slot's bit, and only then copies bytes. Chains are validated from end to end before a byte is
 * moved or a page is freed.
 */
#include "engine/storage/rows/ZYRDiskRowPages.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"

namespace kv::engine {

namespace {

using namespace dbformat;

constexpr const char* kBadCount =
    "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d";
constexpr const char* kBadPlace =
    "Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, NextPageNo = %d";

// Releases a page in use when the scope ends.
struct TPageHold {
  // Takes over a page that is already in use, and accepts null. Copying is deleted because two
  // holds would release the same page twice.
  TPageHold(TZYRPageManager* M, TZYRPage* P) : Manager(M), Page(P) {}
  ~TPageHold() {
    if (Page) Manager->ReleasePage(Page);
  }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TZYRPageManager* Manager;
  TZYRPage* Page;
};

// The same for a page taken through a holder.
struct THeldHold {
  THeldHold(TZYRHeldPage& H, int32_t SessionID, int32_t PageNo, TZYRPageVisibility* Visibility)
      : Holder(H), Page(H.Take(SessionID, PageNo, Visibility)) {}
  // Page can be null here: DeleteRecord takes it out of the hold when it drops the page itself,
  // and it must not be given back a second time.
  ~THeldHold() {
    if (Page) Holder.Give(Page);
  }
  THeldHold(const THeldHold&) = delete;
  THeldHold& operator=(const THeldHold&) = delete;
  TZYRHeldPage& Holder;
  TZYRPage* Page;
};

// Slot 10 is bit 2 of byte 1. The shift binds tighter than the &, so the result is that single
// bit.
bool SlotFree(const uint8_t* Data, int32_t S) { return Data[S / 8] >> (S % 8) & 1; }
bool SlotFree(const TZYRPage& P, int32_t S) { return SlotFree(P.GetData(), S); }
// The lowest free slot below PerPage, or PerPage when every slot is taken;
// a byte at a time, as a full page's bitmap is mostly taken bytes.
int32_t FirstFreeSlot(const TZYRPage& P, int32_t PerPage) {
  // The min covers the unused bits of the last byte, which stay set. With 9 slots all taken, byte
  // 1 is 0xFE, its lowest set bit gives 8 + 1 = 9, and that is PerPage, meaning no room.
  const uint8_t* bits = P.GetData();
  for (int32_t b = 0; b * 8 < PerPage; ++b)
    if (bits[b]) return std::min(PerPage, b * 8 + std::countr_zero(bits[b]));
  return PerPage;
}
// Changes one bit and leaves the other seven slots of the byte alone. It does not touch the count
// in the page maps, which the caller must keep in step.
void SetSlotFree(TZYRPage& P, int32_t S, bool Free) {
  uint8_t& b = P.GetData()[S / 8];
  b = uint8_t(Free ? b | 1 << (S % 8) : b & ~(1 << (S % 8)));
}

}  // namespace

// A null page manager becomes a data size of 0, for which the geometry throws the same 10502 that
// null maps get in the body.
TZYRDiskRowPages::TZYRDiskRowPages(TZYRPageManager* PageManager, TZYRTablePageMapsManager* Maps, int32_t TableID,
                                   std::string TableName, int32_t DiskRecordBufferSize,
                                   TZYRPageVisibility* Visibility)
    : FPageManager(PageManager),
      FMaps(Maps),
      FVisibility(Visibility),
      FTableID(TableID),
      FTableName(std::move(TableName)),
      FGeometry(PageManager ? PageManager->GetPageDataSize() : 0, DiskRecordBufferSize),
      FHeld(PageManager) {
  if (!Maps) throw EZYRException(10502, "Nil pointer occured");
}

// Turns a slot number into an offset in the page's data area and throws the caller's Code when the
// slot is out of range or would run past the page. No page has been read at this point, so the
// message gives -1 as the next page.
int32_t TZYRDiskRowPages::SlotOffset(int32_t Code, TZYRRecordID ID) const {
  const int64_t offset = FGeometry.SlotOffset(ID.ItemNo);
  if (ID.ItemNo >= FGeometry.GetRecordsPerPage() ||
      offset + FGeometry.GetDiskRecordBufferSize() > FPageManager->GetPageDataSize())
    throw EZYRException::CreateFmt(Code, kBadPlace, FTableName, offset, FGeometry.GetDiskRecordBufferSize(), ID.PageNo,
                                   int32_t(-1));
  return int32_t(offset);
}

// Puts the record in the lowest free slot of a page the maps offer and returns its place. The
// count that comes with the page is kNoPage for a page that holds no rows yet; otherwise it must
// be below the slots per page.
TZYRRecordID TZYRDiskRowPages::InsertRecord(int32_t SessionID, const uint8_t* Record) {
  if (FGeometry.GetLargeRecordMode()) return InsertLarge(SessionID, Record);
  const int32_t perPage = FGeometry.GetRecordsPerPage();
  uint16_t count = 0;
  TPageHold h(FPageManager, FMaps->GetPageWithRoom(SessionID, PFSKindRows, uint16_t(perPage), count));
  TZYRPage& p = *h.Page;
  const bool fresh = count == TZYRTablePageMapsManager::kNoPage;
  if (!fresh && count >= perPage)
    throw EZYRException::CreateFmt(10529, kBadCount, FTableName, int32_t(count), perPage);
  // A page the maps give rows room on must be one: another's page is not stamped over.
  if (!fresh && !IsRowsPage(p))
    throw EZYRException::CreateFmt(10527, "Error adding record to page. TableName = '%s', PageNo = %d", FTableName,
                                   p.GetPageNo());
  // Set bits mean free, so a fresh page starts with every slot free. Without this, leftover bytes
  // would be taken for rows.
  if (fresh) std::memset(p.GetData(), 0xFF, size_t(FGeometry.GetSlotBitmapSize()));
  const int32_t s = FirstFreeSlot(p, perPage);
  // The maps promised room but the bitmap has none: the two disagree, and writing anyway would
  // overwrite a row.
  if (s == perPage) throw EZYRException::CreateFmt(10527, "Error adding record to page. TableName = '%s', PageNo = %d",
                                                   FTableName, p.GetPageNo());
  const TZYRRecordID id{p.GetPageNo(), uint16_t(s)};
  const int32_t offset = SlotOffset(10528, id);
  // A running statement keeps the bytes this changes: the header's type,
  // link and owner, the slot's bit and the slot.
  const int32_t data = int32_t(p.GetData() - p.GetBuffer());
  FPageManager->KeepBytes(p, {{kPageOffType, kPageOffOwner + 4 - kPageOffType},
                              {data + s / 8, 1},
                              {data + offset, FGeometry.GetDiskRecordBufferSize()}});
  p.SetDirty(true);
  // On a page already in use these stores repeat the type and owner just checked. On a fresh page
  // they are what makes IsRowsPage accept it from now on.
  StoreLE32(p.GetBuffer() + kPageOffOwner, uint32_t(FTableID));
  StoreLE16(p.GetBuffer() + kPageOffType, PageTypeIDTableRows);
  StoreLE32(p.GetBuffer() + kPageOffNextPage, uint32_t(-1));
  SetSlotFree(p, s, false);
  std::memcpy(p.GetData() + offset, Record, size_t(FGeometry.GetDiskRecordBufferSize()));
  // The count must equal the number of taken slots: 1 for a fresh page, 4 for one that held 3.
  // DeleteRecord relies on it to know when the last row goes.
  FMaps->SetPageValue(SessionID, id.PageNo, uint16_t(fresh ? 1 : count + 1), PFSKindRows);
  return id;
}

// Spreads the record over new pages, each linked to the next and the last one to -1. The row is
// known by its first page and slot 0.
TZYRRecordID TZYRDiskRowPages::InsertLarge(int32_t SessionID, const uint8_t* Record) {
  const int32_t n = FGeometry.GetChainPageCount();
  TZYRPage* page = FMaps->GetNewPage(SessionID, PFSKindRows);
  const TZYRRecordID id{page->GetPageNo(), 0};
  int64_t done = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Holds one page for one round; the page taken for the next round is held when that round
    // begins.
    TPageHold h(FPageManager, page);
    const int32_t bytes = FGeometry.ChainPageBytes(i);
    std::memcpy(page->GetData(), Record + done, size_t(bytes));
    done += bytes;
    // Only the first page counts a row, so a three-page chain adds 1 and not 3. The kinds set here
    // are the ones ChainPages and DeleteRecord expect.
    FMaps->SetPageValue(SessionID, page->GetPageNo(), i == 0 ? 1 : 0, i == 0 ? PFSKindRows : PFSKindLargeRest);
    StoreLE32(page->GetBuffer() + kPageOffOwner, uint32_t(FTableID));
    StoreLE16(page->GetBuffer() + kPageOffType, PageTypeIDTableRows);
    // The next page has to be taken before this one is finished, because its number is stored as
    // this page's link.
    TZYRPage* next = i + 1 < n ? FMaps->GetNewPage(SessionID, PFSKindLargeRest) : nullptr;
    StoreLE32(page->GetBuffer() + kPageOffNextPage, uint32_t(next ? next->GetPageNo() : -1));
    page->SetDirty(true);
    page = next;
  }
  return id;
}

std::vector<int32_t> TZYRDiskRowPages::ChainPages(int32_t SessionID, TZYRRecordID ID, int32_t Code) {
  // Every link must name a rows page of the table that the page maps give
  // the row (its first page as rows, the rest as the rest of a large row),
  // and the chain must hold exactly the row's pages: a damaged link never
  // lets a row's bytes be read from, written to or freed with a page of
  // something else.
  const int32_t n = FGeometry.GetChainPageCount();
  const int32_t size = FGeometry.GetDiskRecordBufferSize();
  const int32_t d = FPageManager->GetPageDataSize();
  // The error code also selects the mode: 10542 means the chain is being walked for a delete,
  // which has its own messages.
  const bool deleting = Code == 10542;
  auto bad = [&](int32_t Done, int32_t No, int32_t Next) {
    if (deleting)
      return EZYRException::CreateFmt(
          10542, "Error deleting record - invalid chain. TableName = '%s', RecordID.PageNo = %d, PageNo = %d",
          FTableName, ID.PageNo, No);
    return EZYRException::CreateFmt(Code, kBadPlace, FTableName, Done, size, No, Next);
  };
  std::vector<int32_t> pages;
  for (int32_t no = ID.PageNo; no != -1;) {
    const int32_t done = int32_t(pages.size()) * d;
    uint8_t kind = 0;
    uint16_t value = TZYRTablePageMapsManager::kNoPage;
    // Once n pages are collected the maps are no longer asked, so kind and value keep their
    // failing defaults and the check below throws. This also ends a chain whose links form a loop.
    if (int32_t(pages.size()) < n && no >= 0 && no < FMaps->GetMap().TrackedPageCount)
      FMaps->GetPageInfo(SessionID, no, kind, value);
    const uint8_t wanted = pages.empty() ? PFSKindRows : PFSKindLargeRest;
    if (kind != wanted || value == TZYRTablePageMapsManager::kNoPage) throw bad(done, no, -1);
    TZYRPage* page = nullptr;
    try {
      page = FPageManager->GetPage(SessionID, no, FVisibility);
    } catch (const EZYRException&) {
      // A read or rewrite passes the fetch error on as it is; a delete reports it as 10543 with
      // the page it stopped at.
      if (!deleting) throw;
      throw EZYRException::CreateFmt(10543,
                                     "Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = "
                                     "%d, PageNo = %d, DataSize = %d, DiskRecordBufferSize = %d",
                                     FTableName, ID.PageNo, no, done, size);
    }
    TPageHold h(FPageManager, page);
    const int32_t next = LoadLE32s(page->GetBuffer() + kPageOffNextPage);
    if (!IsRowsPage(*page)) throw bad(done, no, next);
    pages.push_back(no);
    no = next;
  }
  // The links ended too early. A chain that is too long has already thrown inside the loop.
  if (int32_t(pages.size()) != n) throw bad(int32_t(pages.size()) * d, ID.PageNo, -1);
  return pages;
}

// Copies between Buffer and the chain in the direction Read gives. ChainPages runs to its end
// first, so a damaged chain throws before Buffer or a page is changed. With Read false, Buffer is
// only read, which is why UpdateRecord may cast away const.
void TZYRDiskRowPages::WalkChain(int32_t SessionID, TZYRRecordID ID, uint8_t* Buffer, bool Read) {
  const std::vector<int32_t> pages = ChainPages(SessionID, ID, 10524);
  int32_t done = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    TPageHold h(FPageManager, FPageManager->GetPage(SessionID, pages[i], FVisibility));
    const int32_t bytes = FGeometry.ChainPageBytes(int32_t(i));
    if (Read) {
      std::memcpy(Buffer + done, h.Page->GetData(), size_t(bytes));
    } else {
      std::memcpy(h.Page->GetData(), Buffer + done, size_t(bytes));
      h.Page->SetDirty(true);
    }
    done += bytes;
  }
}

void TZYRDiskRowPages::ThrowRowDeleted(TZYRRecordID ID) const {
  throw EZYRException::CreateFmt(10525,
                                 "Error loading record - record is deleted. TableName = '%s', PageNo = %d, "
                                 "PageItemNo = %d",
                                 FTableName, ID.PageNo, int32_t(ID.ItemNo));
}

// Throws 10525 unless the maps say the page holds rows. A large row must also have count 1 and
// slot 0, as InsertLarge gives it.
void TZYRDiskRowPages::CheckRowPage(int32_t SessionID, TZYRRecordID ID) {
  // A page freed with its last row keeps its bytes until the session
  // commits; only the page maps tell that it no longer holds rows.
  uint8_t kind = 0;
  // This default stays for a page number outside the tracked range, so such an ID is reported as a
  // deleted row.
  uint16_t value = TZYRTablePageMapsManager::kNoPage;
  if (ID.PageNo >= 0 && ID.PageNo < FMaps->GetMap().TrackedPageCount) FMaps->GetPageInfo(SessionID, ID.PageNo, kind, value);
  const bool rows = kind == PFSKindRows && value != 0 && value != TZYRTablePageMapsManager::kNoPage &&
                    (!FGeometry.GetLargeRecordMode() || (value == 1 && ID.ItemNo == 0));
  if (!rows)
    ThrowRowDeleted(ID);
}

void TZYRDiskRowPages::ReadDiskRecord(int32_t SessionID, TZYRRecordID ID, uint8_t* Target) {
  CheckRowPage(SessionID, ID);
  if (FGeometry.GetLargeRecordMode()) return WalkChain(SessionID, ID, Target, true);
  // Runs before the page is taken, so a bad slot number fails without a fetch.
  const int32_t offset = SlotOffset(10526, ID);
  THeldHold h(FHeld, SessionID, ID.PageNo, FVisibility);
  CheckIsRowsPage(10526, *h.Page, ID);
  if (SlotFree(*h.Page, ID.ItemNo))
    ThrowRowDeleted(ID);
  std::memcpy(Target, h.Page->GetData() + offset, size_t(FGeometry.GetDiskRecordBufferSize()));
}

// Overwrites a row in place. Its slot stays taken and the page's row count stays the same, so
// neither bitmap nor maps are written.
void TZYRDiskRowPages::UpdateRecord(int32_t SessionID, TZYRRecordID ID, const uint8_t* Record) {
  CheckRowPage(SessionID, ID);
  if (FGeometry.GetLargeRecordMode()) return WalkChain(SessionID, ID, const_cast<uint8_t*>(Record), false);
  const int32_t offset = SlotOffset(10547, ID);
  THeldHold h(FHeld, SessionID, ID.PageNo, FVisibility);
  CheckIsRowsPage(10547, *h.Page, ID);
  // Rewriting a free slot would bring back a deleted row unseen by the counts.
  if (SlotFree(*h.Page, ID.ItemNo))
    ThrowRowDeleted(ID);
  std::memcpy(h.Page->GetData() + offset, Record, size_t(FGeometry.GetDiskRecordBufferSize()));
  h.Page->SetDirty(true);
}

// Frees the row's slot, or whole pages when nothing else is left on them: a shared page with its
// last row, a chain at once.
void TZYRDiskRowPages::DeleteRecord(int32_t SessionID, TZYRRecordID ID) {
  const int32_t perPage = FGeometry.GetRecordsPerPage();
  if (!FGeometry.GetLargeRecordMode()) {
    // Called only for its range check; the offset is not needed.
    SlotOffset(10526, ID);
    const uint16_t count = FMaps->GetPageValue(SessionID, ID.PageNo);
    if (count == 0) throw EZYRException::CreateFmt(10539, kBadCount, FTableName, int32_t(count), perPage);
    if (count == TZYRTablePageMapsManager::kNoPage)
      throw EZYRException::CreateFmt(10540, kBadCount, FTableName, int32_t(count), perPage);
    THeldHold h(FHeld, SessionID, ID.PageNo, FVisibility);
    CheckIsRowsPage(10526, *h.Page, ID);
    if (SlotFree(*h.Page, ID.ItemNo))
      ThrowRowDeleted(ID);
    // The last row takes the page with it. Its bit is left as taken, so the bitmap alone would
    // still show the row; CheckRowPage and LookUpRecord therefore ask the maps first.
    if (count == 1) {
      FMaps->FreePageEntry(SessionID, ID.PageNo, PFSKindRows);
      // The exchange empties the hold, so its destructor does not give back a page that was
      // dropped. The holder lets go before the page is removed.
      FHeld.Drop(std::exchange(h.Page, nullptr));
      FPageManager->RemovePage(SessionID, ID.PageNo);
      return;
    }
    FMaps->SetPageValue(SessionID, ID.PageNo, uint16_t(count - 1), PFSKindRows);
    SetSlotFree(*h.Page, ID.ItemNo, true);
    h.Page->SetDirty(true);
    return;
  }
  if (const uint16_t v = FMaps->GetPageValue(SessionID, ID.PageNo); v != 1)
    throw EZYRException::CreateFmt(10541, kBadCount, FTableName, int32_t(v), perPage);
  // The whole chain is checked before its first page is freed.
  const std::vector<int32_t> pages = ChainPages(SessionID, ID, 10542);
  // Each entry is freed under the kind InsertLarge gave it: the first page as rows, the others as
  // the rest of a large row.
  for (size_t i = 0; i < pages.size(); ++i) {
    FMaps->FreePageEntry(SessionID, pages[i], i == 0 ? PFSKindRows : PFSKindLargeRest);
    FPageManager->RemovePage(SessionID, pages[i]);
  }
}

bool TZYRDiskRowPages::RecordExists(int32_t SessionID, TZYRRecordID ID) {
  return LookUpRecord(SessionID, ID, nullptr) != TLook::Missing;
}

// Tells whether a row exists without throwing for a missing one, and copies it to Target when that
// takes a single look at the page. Exists means the caller still has to read the row, as for a
// large record, whose chain is not walked here.
TZYRDiskRowPages::TLook TZYRDiskRowPages::LookUpRecord(int32_t SessionID, TZYRRecordID ID, uint8_t* Target,
                                                       const TZYRCommittedReadKey* Key) {
  if (FMaps->GetRowCount() == 0 || ID.PageNo < 0 || ID.PageNo >= FMaps->GetMap().TrackedPageCount)
    return TLook::Missing;
  uint8_t kind;
  uint16_t value;
  FMaps->GetPageInfo(SessionID, ID.PageNo, kind, value, Key);
  if (kind != PFSKindRows) return TLook::Missing;
  if (FGeometry.GetLargeRecordMode()) return value == 1 && ID.ItemNo == 0 ? TLook::Exists : TLook::Missing;
  if (value == 0 || value == TZYRTablePageMapsManager::kNoPage || ID.ItemNo >= FGeometry.GetRecordsPerPage())
    return TLook::Missing;
  THeldHold h(FHeld, SessionID, ID.PageNo, FVisibility);
  if (SlotFree(*h.Page, ID.ItemNo)) return TLook::Missing;
  // What ReadDiskRecord checks beyond the page maps: the slot's place and the page's header.
  const int64_t offset = FGeometry.SlotOffset(ID.ItemNo);
  // A bad place or header is answered with Exists and not Missing, so that the ReadDiskRecord that
  // follows raises the proper error instead of the row silently vanishing.
  if (Target == nullptr || offset + FGeometry.GetDiskRecordBufferSize() > FPageManager->GetPageDataSize() ||
      !IsRowsPage(*h.Page))
    return TLook::Exists;
  std::memcpy(Target, h.Page->GetData() + offset, size_t(FGeometry.GetDiskRecordBufferSize()));
  return TLook::Copied;
}

void TZYRDiskRowPages::CheckIsRowsPage(int32_t Code, const TZYRPage& Page, TZYRRecordID ID) const {
  if (!IsRowsPage(Page))
    throw EZYRException::CreateFmt(Code, kBadPlace, FTableName, FGeometry.SlotOffset(ID.ItemNo),
                                   FGeometry.GetDiskRecordBufferSize(), ID.PageNo,
                                   LoadLE32s(Page.GetBuffer() + kPageOffNextPage));
}

// The type alone is not enough, since another table's rows pages carry it too; the owner tells
// them apart.
bool TZYRDiskRowPages::IsRowsPage(const TZYRPage& Page) const {
  return LoadLE16(Page.GetBuffer() + kPageOffType) == PageTypeIDTableRows &&
         LoadLE32s(Page.GetBuffer() + kPageOffOwner) == FTableID;
}

// Returns -1 when there is no used slot from From onward, and also when the page is not a rows
// page of this table.
int32_t TZYRDiskRowPages::FindUsedSlot(int32_t SessionID, int32_t PageNo, int32_t From, bool Ascending,
                                       uint8_t* Copy, TZYRPageCopy* Keep, const TZYRCommittedReadKey* Key) {
  const int32_t perPage = FGeometry.GetRecordsPerPage();
  if (Ascending ? From >= perPage : From < 0) return -1;
  THeldHold h(FHeld, SessionID, PageNo, FVisibility);
  if (!IsRowsPage(*h.Page)) return -1;
  // Comes after the header check, so Keep only receives a page that passed it. StepFromPage can
  // then search that copy through FindUsedSlotIn on later steps.
  if (Keep && Key) Keep->Take(*h.Page, *Key);
  return FindUsedSlotIn(h.Page->GetData(), From, Ascending, Copy);
}

// Works on page bytes alone, from a page in use or from a copy, and trusts the caller to have
// checked them as a rows page.
int32_t TZYRDiskRowPages::FindUsedSlotIn(const uint8_t* Data, int32_t From, bool Ascending, uint8_t* Copy) const {
  const int32_t perPage = FGeometry.GetRecordsPerPage();
  if (Ascending ? From >= perPage : From < 0) return -1;
  // Only a start before the first slot in the search direction gets here out of range. With 9
  // slots, ascending from -1 starts at 0 and descending from 20 starts at 8.
  From = std::clamp(From, 0, perPage - 1);
  for (int32_t s = From; Ascending ? s < perPage : s >= 0; s += Ascending ? 1 : -1) {
    if (SlotFree(Data, s)) continue;
    if (Copy) std::memcpy(Copy, Data + FGeometry.SlotOffset(s), size_t(FGeometry.GetDiskRecordBufferSize()));
    return s;
  }
  return -1;
}

// Through is included and is cut to the last slot. With slots 0, 2 and 3 used, Through = 2 gives
// 2, which GetPhysicalRecNo adds to the rows on earlier pages.
int32_t TZYRDiskRowPages::CountUsedSlots(int32_t SessionID, int32_t PageNo, int32_t Through) {
  Through = std::min(Through, FGeometry.GetRecordsPerPage() - 1);
  if (Through < 0) return 0;
  TPageHold h(FPageManager, FPageManager->GetPage(SessionID, PageNo, FVisibility));
  if (!IsRowsPage(*h.Page)) return 0;
  int32_t n = 0;
  for (int32_t s = 0; s <= Through; ++s) n += !SlotFree(*h.Page, s);
  return n;
}

// The reverse of CountUsedSlots, with N counted from 0. With slots 0, 2 and 3 used, N = 1 gives
// slot 2: N drops only at used slots, because a free one ends the && before the decrement. Too
// large an N gives -1.
int32_t TZYRDiskRowPages::NthUsedSlot(int32_t SessionID, int32_t PageNo, int32_t N) {
  if (N < 0) return -1;
  TPageHold h(FPageManager, FPageManager->GetPage(SessionID, PageNo, FVisibility));
  if (!IsRowsPage(*h.Page)) return -1;
  for (int32_t s = 0; s < FGeometry.GetRecordsPerPage(); ++s)
    if (!SlotFree(*h.Page, s) && N-- == 0) return s;
  return -1;
}

}  // namespace kv::engine
