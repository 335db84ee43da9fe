#include "engine/storage/items/ZYRDataItems.h"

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

constexpr int32_t kHeader = TZYRDataItemHeader::StoredSize;
constexpr int32_t kEntry = 4;

// Releases a page in use when the scope ends, unless handed on; a page
// taken through a holder goes back to it.
class TPageHold {
 public:
  TPageHold(TZYRPageManager* Manager, TZYRPage* Page) : FManager(Manager), FPage(Page) {}
  TPageHold(TZYRHeldPage& Holder, TZYRPage* Page) : FHolder(&Holder), FPage(Page) {}
  ~TPageHold() {
    if (FPage) Give(FPage);
  }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TZYRPage* operator->() const { return FPage; }
  TZYRPage& operator*() const { return *FPage; }
  void Release() { Give(std::exchange(FPage, nullptr)); }
  // Back to the store at once, held or not: the page is about to be removed.
  void Drop() {
    TZYRPage* page = std::exchange(FPage, nullptr);
    if (FHolder)
      FHolder->Drop(page);
    else
      FManager->ReleasePage(page);
  }
  TZYRPage* Take() { return std::exchange(FPage, nullptr); }
  void Reset(TZYRPage* Page) {
    if (FPage) Give(FPage);
    FPage = Page;
  }

 private:
  void Give(TZYRPage* Page) {
    if (FHolder)
      FHolder->Give(Page);
    else
      FManager->ReleasePage(Page);
  }

  TZYRPageManager* FManager = nullptr;
  TZYRHeldPage* FHolder = nullptr;  // set: the page was taken through it
  TZYRPage* FPage;
};

uint16_t PageType(const TZYRPage& Page) { return LoadLE16(Page.GetBuffer() + kPageOffType); }
int32_t NextPage(const TZYRPage& Page) { return LoadLE32s(Page.GetBuffer() + kPageOffNextPage); }

// Pages of a long item's chain read in one run at most: a run's page headers
// live on the stack.
constexpr int32_t kRunPages = 256;

}  // namespace

void TZYRDataItemHeader::Store(uint8_t* At) const {
  StoreLE32(At, uint32_t(BlockCount));
  StoreLE64(At + 4, uint64_t(UncompressedSize));
  StoreLE64(At + 12, uint64_t(CompressedSize));
}

TZYRDataItemHeader TZYRDataItemHeader::Load(const uint8_t* At) {
  return {LoadLE32s(At), int64_t(LoadLE64(At + 4)), int64_t(LoadLE64(At + 12))};
}

EZYRException TZYRDataItems::BadDataSize(int64_t Read, int64_t Stored, const std::string& TableName,
                                         int32_t PageNo) {
  return EZYRException::CreateFmt(
      10538,
      "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = '%s', PageNo = %d",
      Read, Stored, TableName, PageNo);
}

TZYRDataItems::TZYRDataItems(TZYRPageManager* PageManager, TZYRTablePageMapsManager* Maps, int32_t TableID,
                             std::string TableName, TZYRPageVisibility* Visibility)
    : FPageManager(PageManager),
      FMaps(Maps),
      FVisibility(Visibility),
      FTableID(TableID),
      FTableName(std::move(TableName)),
      FHeld(PageManager) {
  if (!PageManager || !Maps) throw EZYRException(10502, "Nil pointer occured");
}

bool TZYRDataItems::IsSmallItem(int64_t StoredSize) const {
  // The map stores item sizes in 16 bits, and a page must keep room for one
  // map entry and the count; both bound what a shared page takes.
  const int64_t size = kHeader + StoredSize;
  return size < FPageManager->GetPageDataSize() - 6 && size + kEntry <= 0xFFFF;
}

TZYRDataItems::TMapSummary TZYRDataItems::CheckDataItemsMap(int32_t Code, const TZYRPage& Page) {
  const int32_t d = Page.GetDataSize();
  const uint8_t* data = Page.GetData();
  const uint16_t n = LoadLE16(data + d - 2);
  if (n == 0 || 2 + kEntry * int64_t(n) > d)
    throw EZYRException::CreateFmt(Code, "Invalid item count - ItemCount = %d", int32_t(n));
  const uint8_t* at = data + d - 2 - kEntry * n;
  // New numbers and frees rely on each number naming one item. One pass
  // marks the numbers a page mostly has with this call's mark, a slot each
  // (no clearing, no two entries waiting on one word); a higher number
  // takes a second pass over bits for all.
  constexpr uint32_t kFewNumbers = 2048;
  thread_local uint32_t tSeen[kFewNumbers] = {};
  thread_local uint32_t tMark = 0;
  if (++tMark == 0) {
    std::fill(std::begin(tSeen), std::end(tSeen), 0u);
    tMark = 1;
  }
  uint32_t* seen = tSeen;
  const uint32_t mark = tMark;
  int64_t sum = 0;
  uint32_t small = 0, high = 0, repeated = 0, top = 0;
  for (uint16_t i = 0; i < n; ++i) {
    const uint32_t entry = LoadLE32(at + kEntry * i);
    const uint32_t no = entry & 0xFFFFu, size = entry >> 16;
    sum += size;
    small |= uint32_t(size < uint32_t(kHeader));
    high |= uint32_t(no >= kFewNumbers);
    top = std::max(top, no);
    repeated |= uint32_t(seen[no % kFewNumbers] == mark);
    seen[no % kFewNumbers] = mark;
  }
  if (small != 0)
    for (uint16_t i = 0; i < n; ++i)
      if (const uint16_t size = LoadLE16(at + kEntry * i + 2); size < kHeader)
        throw EZYRException::CreateFmt(Code, "Invalid item size - ItemNo = %d, ItemSize = %d, pageNo = %d",
                                       int32_t(LoadLE16(at + kEntry * i)), int32_t(size), Page.GetPageNo());
  std::vector<uint64_t> words;  // every number's bit, when one is high
  if (high != 0) {
    words.assign(0x10000 / 64, 0);
    repeated = 0;
    for (uint16_t i = 0; i < n; ++i) {
      const uint16_t no = LoadLE16(at + kEntry * i);
      const uint64_t bit = uint64_t{1} << (no % 64);
      repeated |= uint32_t((words[no / 64] & bit) != 0);
      words[no / 64] |= bit;
    }
  }
  if (repeated != 0 || sum > d - 2 - kEntry * int64_t(n))
    throw EZYRException::CreateFmt(Code, "Invalid item map - ItemCount = %d, pageNo = %d", int32_t(n),
                                   Page.GetPageNo());
  // The numbers are unique: with n of them, one of 0 .. n is free.
  size_t freeNo = 0;
  if (high != 0) {
    while (words[freeNo / 64] == ~uint64_t{0}) freeNo += 64;
    freeNo += size_t(std::countr_zero(~words[freeNo / 64]));
  } else if (top + 1 == n) {
    freeNo = n;  // n unique numbers below n: all of 0 .. n - 1
  } else {
    while (freeNo < kFewNumbers && seen[freeNo] == mark) ++freeNo;
  }
  return {n, sum, uint16_t(freeNo)};
}

void TZYRDataItems::CopyMap(TCheckedMap& Slot, const TZYRPage& Page) {
  const int32_t d = Page.GetDataSize();
  const uint16_t n = LoadLE16(Page.GetData() + d - 2);
  const uint8_t* at = Page.GetData() + d - 2 - kEntry * n;
  Slot.DataSize = d;
  Slot.Bytes.assign(at, at + kEntry * n + 2);
}

TZYRDataItems::TMapSummary TZYRDataItems::CheckMap(int32_t Code, const TZYRPage& Page, TCheckedMap*& Slot) {
  const int32_t d = Page.GetDataSize();
  const uint16_t n = LoadLE16(Page.GetData() + d - 2);
  const size_t size = size_t(kEntry) * n + 2;
  if (size <= size_t(d)) {
    const uint8_t* at = Page.GetData() + d - size;
    for (TCheckedMap& slot : FChecked)
      if (slot.DataSize == d && slot.Bytes.size() == size && std::memcmp(slot.Bytes.data(), at, size) == 0) {
        Slot = &slot;
        return slot.Summary;
      }
  }
  const TMapSummary summary = CheckDataItemsMap(Code, Page);
  TCheckedMap& slot = FChecked[FCheckedNext];
  FCheckedNext = (FCheckedNext + 1) % std::size(FChecked);
  // Unique numbers, checked: one bit each.
  const uint8_t* at = Page.GetData() + d - size;
  uint16_t highest = 0;
  for (uint16_t i = 0; i < n; ++i) highest = std::max(highest, LoadLE16(at + kEntry * i));
  slot.Used.assign(size_t(highest) / 64 + 1, 0);
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t no = LoadLE16(at + kEntry * i);
    slot.Used[no / 64] |= uint64_t{1} << (no % 64);
  }
  CopyMap(slot, Page);
  slot.Summary = summary;
  Slot = &slot;
  return summary;
}

void TZYRDataItems::NoteAdded(TCheckedMap& Slot, const TZYRPage& Page, uint16_t No, int64_t Bytes) {
  CopyMap(Slot, Page);
  if (No / 64 >= Slot.Used.size()) Slot.Used.resize(No / 64 + 1, 0);
  Slot.Used[No / 64] |= uint64_t{1} << (No % 64);
  // No was the lowest free number: the next free one lies above it.
  size_t next = No;
  while (next / 64 < Slot.Used.size() && (Slot.Used[next / 64] >> (next % 64) & 1) != 0) ++next;
  Slot.Summary = {uint16_t(Slot.Summary.Count + 1), Bytes, uint16_t(next)};
}

void TZYRDataItems::NoteFreed(TCheckedMap& Slot, const TZYRPage& Page, uint16_t No, int64_t Bytes) {
  CopyMap(Slot, Page);
  if (No / 64 < Slot.Used.size()) Slot.Used[No / 64] &= ~(uint64_t{1} << (No % 64));
  Slot.Summary = {uint16_t(Slot.Summary.Count - 1), Bytes, std::min(Slot.Summary.FreeNo, No)};
}

TZYRDataItemsMap TZYRDataItems::ReadDataItemsMap(int32_t Code, const TZYRPage& Page) {
  const TMapSummary summary = CheckDataItemsMap(Code, Page);
  const uint8_t* at = Page.GetData() + Page.GetDataSize() - 2 - kEntry * summary.Count;
  TZYRDataItemsMap map(summary.Count);
  for (uint16_t i = 0; i < summary.Count; ++i) map[i] = {LoadLE16(at + kEntry * i), LoadLE16(at + kEntry * i + 2)};
  return map;
}

bool TZYRDataItems::FindDataItem(int32_t Code, const TZYRPage& Page, uint16_t ItemNo, int64_t& Offset,
                                 uint16_t& Size) {
  return FindDataItem(Code, Page.GetData(), Page.GetDataSize(), Page.GetPageNo(), ItemNo, Offset, Size);
}

bool TZYRDataItems::FindDataItem(int32_t Code, const uint8_t* Data, int32_t DataSize, int32_t PageNo,
                                 uint16_t ItemNo, int64_t& Offset, uint16_t& Size) {
  // Only the entries up to the item are needed to place it, and only its own
  // bytes must lie before the map; the walk stops there.
  const int32_t d = DataSize;
  const uint8_t* data = Data;
  const uint16_t n = LoadLE16(data + d - 2);
  if (n == 0 || 2 + kEntry * int64_t(n) > d)
    throw EZYRException::CreateFmt(Code, "Invalid item count - ItemCount = %d", int32_t(n));
  const int64_t room = d - 2 - kEntry * int64_t(n);
  const uint8_t* at = data + room;
  // Items are mostly numbered in map order: the entry at the item's number
  // is tried first, the entries before it summed and checked without a
  // branch each. Anything unusual (another entry of that number first, a
  // size out of bounds) takes the walk below, which names the fault.
  if (ItemNo < n && LoadLE16(at + kEntry * ItemNo) == ItemNo) {
    // (Plain counters and flags, so that the compiler runs the loop in vectors.)
    uint32_t sum = 0, unusual = 0;
    const size_t before = ItemNo;
    for (size_t i = 0; i < before; ++i) {
      const uint32_t entry = LoadLE32(at + kEntry * i);
      const uint32_t size = entry >> 16;
      sum += size;
      unusual |= uint32_t(size < uint32_t(kHeader)) | uint32_t((entry & 0xFFFFu) == ItemNo);
    }
    const uint16_t size = LoadLE16(at + kEntry * ItemNo + 2);
    if (unusual == 0 && size >= kHeader && int64_t(sum) + size <= room) {
      Offset = sum;
      Size = size;
      return true;
    }
  }
  int64_t offset = 0;
  for (uint16_t i = 0; i < n; ++i, at += kEntry) {
    const uint16_t size = LoadLE16(at + 2);
    if (size < kHeader)
      throw EZYRException::CreateFmt(Code, "Invalid item size - ItemNo = %d, ItemSize = %d, pageNo = %d",
                                     int32_t(LoadLE16(at)), int32_t(size), PageNo);
    if (offset + size > room)
      throw EZYRException::CreateFmt(Code, "Invalid item map - ItemCount = %d, pageNo = %d", int32_t(n),
                                     PageNo);
    if (LoadLE16(at) == ItemNo) {
      Offset = offset;
      Size = size;
      return true;
    }
    offset += size;
  }
  return false;
}

void TZYRDataItems::WriteDataItemsMap(TZYRPage& Page, const TZYRDataItemsMap& Map) {
  const int32_t d = Page.GetDataSize();
  uint8_t* at = Page.GetData() + d - 2 - kEntry * int64_t(Map.size());
  for (size_t i = 0; i < Map.size(); ++i) {
    StoreLE16(at + kEntry * i, Map[i].ItemNo);
    StoreLE16(at + kEntry * i + 2, Map[i].ItemSize);
  }
  StoreLE16(Page.GetData() + d - 2, uint16_t(Map.size()));
}

void TZYRDataItems::StampPage(TZYRPage& Page, uint16_t Type, int32_t Next) const {
  StoreLE16(Page.GetBuffer() + kPageOffType, Type);
  StoreLE32(Page.GetBuffer() + kPageOffNextPage, uint32_t(Next));
  StoreLE32(Page.GetBuffer() + kPageOffOwner, uint32_t(FTableID));
}

TZYRRecordID TZYRDataItems::WriteBlobItem(int32_t SessionID, const TZYRDataItemHeader& Header,
                                          std::span<const uint8_t> Data, bool StringItem) {
  TZYRDataItemHeader header = Header;
  header.CompressedSize = int64_t(Data.size());  // the header describes the bytes stored, nothing else
  const uint8_t kind = StringItem ? PFSKindStrings : PFSKindBLOBs;
  if (!IsSmallItem(header.CompressedSize)) return WriteChain(SessionID, kind, header, Data);

  const int32_t d = FPageManager->GetPageDataSize();
  const uint16_t size = uint16_t(kHeader + Data.size());
  uint16_t room = 0;
  TPageHold page(FPageManager, FMaps->GetPageWithRoom(SessionID, kind, uint16_t(size + kEntry), room));
  TMapSummary map;
  TCheckedMap* checked = nullptr;
  if (room == TZYRTablePageMapsManager::kNoPage) {
    StampPage(*page, PageTypeIDTableDataSmall, -1);
  } else {
    map = CheckMap(10535, *page, checked);
    // The map, not the page-map value, decides whether the item fits.
    if (d - 2 - kEntry * int64_t(map.Count) - map.Bytes < size + kEntry)
      throw EZYRException::CreateFmt(10535, "Invalid item map - ItemCount = %d, pageNo = %d", int32_t(map.Count),
                                     page->GetPageNo());
  }
  const uint16_t no = map.FreeNo;
  uint8_t* data = page->GetData();
  const int32_t end = page->GetDataSize();  // the map's end
  // A running statement keeps the bytes this changes: the item's room and
  // the map, which grows by one entry (a new page is the statement's own).
  if (room != TZYRTablePageMapsManager::kNoPage) {
    const int32_t at = int32_t(data - page->GetBuffer());
    FPageManager->KeepBytes(*page, {{at + int32_t(map.Bytes), size},
                                    {at + end - 2 - kEntry * (int32_t(map.Count) + 1), kEntry * (int32_t(map.Count) + 1) + 2}});
  }
  header.Store(data + map.Bytes);
  if (!Data.empty()) std::memcpy(data + map.Bytes + kHeader, Data.data(), Data.size());
  // The map grows by one entry at its end, so it moves one entry down the page.
  uint8_t* entries = data + end - 2 - kEntry * int64_t(map.Count);
  std::memmove(entries - kEntry, entries, size_t(kEntry) * map.Count);
  StoreLE16(data + end - 2 - kEntry, no);
  StoreLE16(data + end - 2 - kEntry + 2, size);
  StoreLE16(data + end - 2, uint16_t(map.Count + 1));
  const int64_t used = map.Bytes + size + kEntry * (int64_t(map.Count) + 1);
  FMaps->SetPageValue(SessionID, page->GetPageNo(), uint16_t(d - 2 - used), kind);
  page->SetDirty(true);
  if (checked != nullptr) NoteAdded(*checked, *page, no, map.Bytes + size);
  return {page->GetPageNo(), no};
}

TZYRRecordID TZYRDataItems::WriteChain(int32_t SessionID, uint8_t Kind, const TZYRDataItemHeader& Header,
                                       std::span<const uint8_t> Data) {
  const int32_t d = FPageManager->GetPageDataSize();
  // The chain's pages in one allocation rather than one each (a very long
  // chain takes the rest one by one, so the file lock is not held for long).
  constexpr int64_t kMostPreparedPages = 4096;
  const int64_t rest = std::max<int64_t>(0, int64_t(Data.size()) - (d - kHeader));
  TZYRPreparedPages prepared(*FPageManager, int32_t(std::min<int64_t>(1 + (rest + d - 1) / d, kMostPreparedPages)));
  // Pages whose data area the chain fills whole need no clearing first.
  size_t done = std::min<size_t>(Data.size(), size_t(d - kHeader));
  TPageHold page(FPageManager, FMaps->GetNewPage(SessionID, Kind, done == size_t(d - kHeader)));
  const TZYRRecordID ref{page->GetPageNo(), 0};
  StampPage(*page, PageTypeIDTableDataLarge, -1);
  Header.Store(page->GetData());
  if (done) std::memcpy(page->GetData() + kHeader, Data.data(), done);
  for (;;) {
    FMaps->SetPageValue(SessionID, page->GetPageNo(), 0, Kind);
    page->SetDirty(true);
    if (done == Data.size()) break;
    const size_t n = std::min<size_t>(Data.size() - done, size_t(d));
    TPageHold next(FPageManager, FMaps->GetNewPage(SessionID, Kind, n == size_t(d)));
    StoreLE32(page->GetBuffer() + kPageOffNextPage, uint32_t(next->GetPageNo()));
    page.Release();
    StampPage(*next, PageTypeIDTableDataLarge, -1);
    std::memcpy(next->GetData(), Data.data() + done, n);
    done += n;
    page.Reset(next.Take());
  }
  return ref;
}

bool TZYRDataItems::OwnedByTable(const TZYRPage& Page) const {
  return LoadLE32s(Page.GetBuffer() + kPageOffOwner) == FTableID;
}

void TZYRDataItems::CheckOwnedEntry(int32_t SessionID, const TZYRPage& Page, uint8_t Kind, int32_t Value,
                                    int32_t Code) {
  const int32_t no = Page.GetPageNo();
  uint8_t kind = 0;
  uint16_t value = TZYRTablePageMapsManager::kNoPage;
  if (no >= 0 && no < FMaps->GetMap().TrackedPageCount) FMaps->GetPageInfo(SessionID, no, kind, value);
  if (kind != Kind || value == TZYRTablePageMapsManager::kNoPage || (Value >= 0 && value != Value))
    throw EZYRException::CreateFmt(Code, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                                   int32_t(PageType(Page)), FTableName, no);
}

void TZYRDataItems::CheckPageNo(int32_t Code, int32_t PageNo) {
  if (FRepairRead && (PageNo < 0 || PageNo >= FPageManager->GetPageCount()))
    throw EZYRException::CreateFmt(Code, "Invalid PageNo = %d", PageNo);
}

TZYRPage* TZYRDataItems::FetchItemPage(int32_t SessionID, int32_t PageNo, int32_t Code) {
  TPageHold page(FHeld, FHeld.Take(SessionID, PageNo, FVisibility));
  const uint16_t type = PageType(*page);
  if ((type != PageTypeIDTableDataSmall && type != PageTypeIDTableDataLarge) || !OwnedByTable(*page))
    throw EZYRException::CreateFmt(Code, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                                   int32_t(type), FTableName, PageNo);
  return page.Take();
}

TZYRDataItemHeader TZYRDataItems::ReadBlobItem(int32_t SessionID, TZYRRecordID Ref, std::vector<uint8_t>& Data) {
  std::span<const uint8_t> bytes;
  const TZYRDataItemHeader header = ViewBlobItem(SessionID, Ref, Data, bytes);
  // A view of the page copy is copied out; bytes read from the pages are in Data already.
  if (bytes.data() != Data.data()) Data.assign(bytes.begin(), bytes.end());
  return header;
}

TZYRDataItemHeader TZYRDataItems::ViewBlobItem(int32_t SessionID, TZYRRecordID Ref, std::vector<uint8_t>& Scratch,
                                               std::span<const uint8_t>& Bytes) {
  CheckPageNo(10248, Ref.PageNo);
  TZYRDataItemHeader header;
  if (FCopyKey && ViewCopiedItem(SessionID, Ref, Bytes, header)) return header;
  header = ReadStoredItem(SessionID, Ref, Scratch);
  Bytes = Scratch;
  return header;
}

TZYRDataItemHeader TZYRDataItems::ReadStoredItem(int32_t SessionID, TZYRRecordID Ref, std::vector<uint8_t>& Data) {
  const int32_t d = FPageManager->GetPageDataSize();
  TZYRDataItemHeader header;
  TPageHold page(FHeld, FetchItemPage(SessionID, Ref.PageNo, 10536));
  int64_t read = 0;
  if (PageType(*page) == PageTypeIDTableDataSmall) {
    if (FCopyKey && Ref.PageNo == std::exchange(FLastItemPage, Ref.PageNo)) CopyItemPage(*page);
    int64_t offset = 0;
    uint16_t size = 0;
    if (!FindDataItem(10537, *page, Ref.ItemNo, offset, size))
      throw EZYRException::CreateFmt(
          10549, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d", FTableName,
          SessionID, Ref.PageNo, int32_t(Ref.ItemNo));
    header = TZYRDataItemHeader::Load(page->GetData() + offset);
    read = size - kHeader;
    Data.assign(page->GetData() + offset + kHeader, page->GetData() + offset + kHeader + read);
  } else {
    header = TZYRDataItemHeader::Load(page->GetData());
    // A stored size the file cannot hold is damage; refuse it before allocating.
    auto limit = [&](int32_t Pages) { return int64_t(Pages) * d - kHeader; };
    if (header.CompressedSize < 0 || (header.CompressedSize > limit(FPageManager->GetKnownPageCount()) &&
                                      header.CompressedSize > limit(FPageManager->GetPageCount())))
      throw BadDataSize(int64_t(0), header.CompressedSize, FTableName, Ref.PageNo);
    Data.resize(size_t(header.CompressedSize));
    read = std::min<int64_t>(d - kHeader, header.CompressedSize);
    if (read > 0) std::memcpy(Data.data(), page->GetData() + kHeader, size_t(read));
    int32_t next = NextPage(*page);
    page.Release();
    // Each link is checked as it is reached, from its own page header.
    auto follow = [&](const uint8_t* Header, int32_t PageNo) {
      const uint16_t type = LoadLE16(Header + kPageOffType);
      if (type != PageTypeIDTableDataLarge || LoadLE32s(Header + kPageOffOwner) != FTableID)
        throw EZYRException::CreateFmt(10536, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                                       int32_t(type), FTableName, PageNo);
      read += std::min<int64_t>(d, header.CompressedSize - read);
      next = LoadLE32s(Header + kPageOffNextPage);
    };
    uint8_t headers[kRunPages * kPageHeaderSize];
    while (next != -1 && read < header.CompressedSize) {
      // A chain written in one go lies on consecutive pages: they are read in
      // runs, their data straight into place. The run is used up to the first
      // link that leaves it; what is read beyond is overwritten later.
      const int64_t left = header.CompressedSize - read;
      const int32_t want = int32_t(std::min<int64_t>(kRunPages, (left + d - 1) / d));
      const int32_t first = next;
      const int32_t run = want > 1 ? FPageManager->ReadPageRun(SessionID, first, want, left, headers,
                                                               Data.data() + read, FVisibility)
                                   : 0;
      for (int32_t i = 0; i < run && next == first + i && read < header.CompressedSize; ++i) {
        CheckPageNo(10247, next);
        follow(headers + size_t(i) * kPageHeaderSize, next);
      }
      if (run > 0) continue;
      CheckPageNo(10247, next);
      TPageHold link(FPageManager, FPageManager->GetPage(SessionID, next, FVisibility));
      const int64_t n = std::min<int64_t>(d, header.CompressedSize - read);
      const int32_t no = next;
      follow(link->GetBuffer(), no);
      std::memcpy(Data.data() + read - n, link->GetData(), size_t(n));
    }
  }
  if (read != header.CompressedSize)
    throw BadDataSize(read, header.CompressedSize, FTableName, Ref.PageNo);
  return header;
}

void TZYRDataItems::CopyItemPage(const TZYRPage& Page) {
  FCopy.Drop();
  // A page whose map FindDataItem refuses outright is not copied: its reads raise.
  const int32_t d = Page.GetDataSize();
  const uint8_t* data = Page.GetData();
  const uint16_t n = LoadLE16(data + d - 2);
  if (n == 0 || 2 + kEntry * int64_t(n) > d) return;
  const int64_t room = d - 2 - kEntry * int64_t(n);
  const uint8_t* at = data + room;
  FCopyPlaces.clear();
  FCopyEntryByNo.clear();
  // The walk of FindDataItem once for every entry.
  int64_t offset = 0;
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t no = LoadLE16(at + kEntry * i);
    const uint16_t size = LoadLE16(at + kEntry * i + 2);
    if (size < kHeader || offset + size > room) break;  // entries from here on are not indexed
    if (no >= FCopyEntryByNo.size()) FCopyEntryByNo.resize(size_t(no) + 1, -1);
    if (FCopyEntryByNo[no] < 0) FCopyEntryByNo[no] = i;
    FCopyPlaces.emplace_back(offset, size);
    offset += size;
  }
  FCopy.Take(Page, *FCopyKey);
}

bool TZYRDataItems::ViewCopiedItem(int32_t SessionID, TZYRRecordID Ref, std::span<const uint8_t>& Bytes,
                                   TZYRDataItemHeader& Header) {
  if (!FCopy.Holds(Ref.PageNo, *FCopyKey)) return false;
  const int32_t entry = Ref.ItemNo < FCopyEntryByNo.size() ? FCopyEntryByNo[Ref.ItemNo] : -1;
  int64_t offset = 0;
  uint16_t size = 0;
  if (entry >= 0) {
    offset = FCopyPlaces[size_t(entry)].first;
    size = FCopyPlaces[size_t(entry)].second;
  } else if (!FindDataItem(10537, FCopy.GetData(), FCopy.GetDataSize(), Ref.PageNo, Ref.ItemNo, offset, size)) {
    // No entry of that number before a damaged one: the walk raises at the
    // damage, or, on a sound map, finds none.
    throw EZYRException::CreateFmt(10549,
                                   "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
                                   FTableName, SessionID, Ref.PageNo, int32_t(Ref.ItemNo));
  }
  const uint8_t* at = FCopy.GetData() + offset;
  Header = TZYRDataItemHeader::Load(at);
  const int64_t read = size - kHeader;
  Bytes = std::span<const uint8_t>(at + kHeader, size_t(read));
  if (read != Header.CompressedSize) throw BadDataSize(read, Header.CompressedSize, FTableName, Ref.PageNo);
  return true;
}

void TZYRDataItems::FreeBlobItem(int32_t SessionID, TZYRRecordID Ref, bool StringItem, const std::string& FieldName) {
  const uint8_t kind = StringItem ? PFSKindStrings : PFSKindBLOBs;
  const int32_t d = FPageManager->GetPageDataSize();
  TPageHold page(FHeld, FetchItemPage(SessionID, Ref.PageNo, 10544));
  if (PageType(*page) == PageTypeIDTableDataSmall) {
    CheckOwnedEntry(SessionID, *page, kind, -1, 10544);
    TCheckedMap* checked = nullptr;
    const TMapSummary map = CheckMap(10545, *page, checked);
    uint8_t* data = page->GetData();
    const int32_t end = page->GetDataSize();  // the map's end
    uint8_t* entries = data + end - 2 - kEntry * int64_t(map.Count);
    uint16_t i = 0;
    int64_t offset = 0;
    while (i < map.Count && LoadLE16(entries + kEntry * i) != Ref.ItemNo) offset += LoadLE16(entries + kEntry * i++ + 2);
    if (i == map.Count)
      throw EZYRException::CreateFmt(10546,
                                     "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = "
                                     "'%s', PageNo = %d, PageItemNo = %d, ItemCount = %d",
                                     FTableName, FieldName, Ref.PageNo, int32_t(Ref.ItemNo), int32_t(map.Count));
    if (map.Count == 1) {
      FMaps->FreePageEntry(SessionID, Ref.PageNo, kind);
      page.Drop();
      FPageManager->RemovePage(SessionID, Ref.PageNo);
      return;
    }
    const uint16_t itemSize = LoadLE16(entries + kEntry * i + 2);
    const int64_t tail = map.Bytes - offset - itemSize;
    std::memmove(data + offset, data + offset + itemSize, size_t(tail));
    // The entries before the item's move one entry up the page; those after it stay.
    std::memmove(entries + kEntry, entries, size_t(kEntry) * i);
    StoreLE16(data + end - 2, uint16_t(map.Count - 1));
    const int64_t used = map.Bytes - itemSize + kEntry * (int64_t(map.Count) - 1);
    FMaps->SetPageValue(SessionID, Ref.PageNo, uint16_t(d - 2 - used), kind);
    page->SetDirty(true);
    NoteFreed(*checked, *page, Ref.ItemNo, map.Bytes - itemSize);
    return;
  }
  // A chain: every page is checked before the first is freed, so a damaged
  // link never frees a page the item does not own.
  const TZYRDataItemHeader header = TZYRDataItemHeader::Load(page->GetData());
  const int64_t limit = int64_t(FPageManager->GetPageCount()) * d - kHeader;
  if (header.CompressedSize < 0 || header.CompressedSize > limit)
    throw BadDataSize(int64_t(0), header.CompressedSize, FTableName, Ref.PageNo);
  const int64_t expected = (kHeader + header.CompressedSize + d - 1) / d;
  std::vector<int32_t> chain{Ref.PageNo};
  CheckOwnedEntry(SessionID, *page, kind, 0, 10544);
  int32_t next = NextPage(*page);
  page.Drop();  // the chain's pages go below
  while (next != -1 && int64_t(chain.size()) < expected) {
    if (next < 0 || next >= FPageManager->GetPageCount())
      throw EZYRException::CreateFmt(10247, "Invalid PageNo = %d", next);
    TPageHold link(FPageManager, FPageManager->GetPage(SessionID, next, FVisibility));
    if (PageType(*link) != PageTypeIDTableDataLarge || !OwnedByTable(*link))
      throw EZYRException::CreateFmt(10544, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                                     int32_t(PageType(*link)), FTableName, next);
    CheckOwnedEntry(SessionID, *link, kind, 0, 10544);
    chain.push_back(next);
    next = NextPage(*link);
  }
  if (int64_t(chain.size()) != expected || next != -1)
    throw BadDataSize(int64_t(chain.size()) * d - kHeader, header.CompressedSize, FTableName, Ref.PageNo);
  for (int32_t no : chain) {
    FMaps->FreePageEntry(SessionID, no, kind);
    FPageManager->RemovePage(SessionID, no);
  }
}

}  // namespace kv::engine
