#include "engine/storage/items/ZYRDataItems.h"

#include <algorithm>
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

// Releases a page in use when the scope ends, unless handed on.
class TPageHold {
 public:
  TPageHold(TZYRPageManager* Manager, TZYRPage* Page) : FManager(Manager), FPage(Page) {}
  ~TPageHold() {
    if (FPage) FManager->ReleasePage(FPage);
  }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TZYRPage* operator->() const { return FPage; }
  TZYRPage& operator*() const { return *FPage; }
  void Release() { FManager->ReleasePage(std::exchange(FPage, nullptr)); }
  TZYRPage* Take() { return std::exchange(FPage, nullptr); }
  void Reset(TZYRPage* Page) {
    if (FPage) FManager->ReleasePage(FPage);
    FPage = Page;
  }

 private:
  TZYRPageManager* FManager;
  TZYRPage* FPage;
};

uint16_t PageType(const TZYRPage& Page) { return LoadLE16(Page.GetBuffer() + kPageOffType); }
int32_t NextPage(const TZYRPage& Page) { return LoadLE32s(Page.GetBuffer() + kPageOffNextPage); }

// Pages of a long item's chain read in one run at most: a run's page headers
// live on the stack.
constexpr int32_t kRunPages = 256;

int64_t SumSizes(const TZYRDataItemsMap& Map, size_t Count) {
  int64_t sum = 0;
  for (size_t i = 0; i < Count; ++i) sum += Map[i].ItemSize;
  return sum;
}

uint16_t FreeBytes(int32_t DataSize, const TZYRDataItemsMap& Map) {
  return uint16_t(DataSize - 2 - kEntry * int64_t(Map.size()) - SumSizes(Map, Map.size()));
}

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
    : FPageManager(PageManager), FMaps(Maps), FVisibility(Visibility), FTableID(TableID), FTableName(std::move(TableName)) {
  if (!PageManager || !Maps) throw EZYRException(10502, "Nil pointer occured");
}

bool TZYRDataItems::IsSmallItem(int64_t StoredSize) const {
  // The map stores item sizes in 16 bits, and a page must keep room for one
  // map entry and the count; both bound what a shared page takes.
  const int64_t size = kHeader + StoredSize;
  return size < FPageManager->GetPageDataSize() - 6 && size + kEntry <= 0xFFFF;
}

TZYRDataItemsMap TZYRDataItems::ReadDataItemsMap(int32_t Code, const TZYRPage& Page) {
  const int32_t d = Page.GetDataSize();
  const uint8_t* data = Page.GetData();
  const uint16_t n = LoadLE16(data + d - 2);
  if (n == 0 || 2 + kEntry * int64_t(n) > d)
    throw EZYRException::CreateFmt(Code, "Invalid item count - ItemCount = %d", int32_t(n));
  TZYRDataItemsMap map(n);
  const uint8_t* at = data + d - 2 - kEntry * n;
  for (uint16_t i = 0; i < n; ++i) map[i] = {LoadLE16(at + kEntry * i), LoadLE16(at + kEntry * i + 2)};
  std::vector<uint16_t> numbers;
  numbers.reserve(n);
  for (const auto& e : map) {
    if (e.ItemSize < kHeader)
      throw EZYRException::CreateFmt(Code, "Invalid item size - ItemNo = %d, ItemSize = %d, pageNo = %d",
                                     int32_t(e.ItemNo), int32_t(e.ItemSize), Page.GetPageNo());
    numbers.push_back(e.ItemNo);
  }
  // New numbers and frees rely on each number naming one item. Items are
  // mostly numbered in map order, which needs no sort.
  if (!std::is_sorted(numbers.begin(), numbers.end())) std::sort(numbers.begin(), numbers.end());
  if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end() ||
      SumSizes(map, n) > d - 2 - kEntry * int64_t(n))
    throw EZYRException::CreateFmt(Code, "Invalid item map - ItemCount = %d, pageNo = %d", int32_t(n),
                                   Page.GetPageNo());
  return map;
}

bool TZYRDataItems::FindDataItem(int32_t Code, const TZYRPage& Page, uint16_t ItemNo, int64_t& Offset,
                                 uint16_t& Size) {
  // Only the entries up to the item are needed to place it, and only its own
  // bytes must lie before the map; the walk stops there.
  const int32_t d = Page.GetDataSize();
  const uint8_t* data = Page.GetData();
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
                                     int32_t(LoadLE16(at)), int32_t(size), Page.GetPageNo());
    if (offset + size > room)
      throw EZYRException::CreateFmt(Code, "Invalid item map - ItemCount = %d, pageNo = %d", int32_t(n),
                                     Page.GetPageNo());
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
  if (room != TZYRTablePageMapsManager::kNoPage) {
    uint16_t no = 0;
    int64_t offset = 0;
    if (AppendToOrderedMap(*page, size, no, offset)) {
      uint8_t* data = page->GetData();
      header.Store(data + offset);
      if (!Data.empty()) std::memcpy(data + offset + kHeader, Data.data(), Data.size());
      // The map gains its last entry: the entries before it move down one place.
      uint8_t* at = data + d - 2 - kEntry * int64_t(no);
      std::memmove(at - kEntry, at, size_t(kEntry) * no);
      StoreLE16(data + d - 2 - kEntry, no);
      StoreLE16(data + d - 2 - kEntry + 2, size);
      StoreLE16(data + d - 2, uint16_t(no + 1));
      const int64_t free = d - 2 - kEntry * (int64_t(no) + 1) - (offset + size);
      FMaps->SetPageValue(SessionID, page->GetPageNo(), uint16_t(free), kind);
      page->SetDirty(true);
      return {page->GetPageNo(), no};
    }
  }
  TZYRDataItemsMap map;
  if (room == TZYRTablePageMapsManager::kNoPage) {
    StampPage(*page, PageTypeIDTableDataSmall, -1);
  } else {
    map = ReadDataItemsMap(10535, *page);
    // The map, not the page-map value, decides whether the item fits.
    if (FreeBytes(d, map) < size + kEntry)
      throw EZYRException::CreateFmt(10535, "Invalid item map - ItemCount = %d, pageNo = %d", int32_t(map.size()),
                                     page->GetPageNo());
  }
  std::vector<uint16_t> used;
  used.reserve(map.size());
  for (const auto& e : map) used.push_back(e.ItemNo);
  if (!std::is_sorted(used.begin(), used.end())) std::sort(used.begin(), used.end());
  uint16_t no = 0;
  for (uint16_t u : used) {
    if (u != no) break;
    ++no;
  }
  const int64_t offset = SumSizes(map, map.size());
  header.Store(page->GetData() + offset);
  if (!Data.empty()) std::memcpy(page->GetData() + offset + kHeader, Data.data(), Data.size());
  map.push_back({no, size});
  WriteDataItemsMap(*page, map);
  FMaps->SetPageValue(SessionID, page->GetPageNo(), FreeBytes(d, map), kind);
  page->SetDirty(true);
  return {page->GetPageNo(), no};
}

bool TZYRDataItems::AppendToOrderedMap(const TZYRPage& Page, uint16_t Size, uint16_t& ItemNo, int64_t& Offset) {
  // The usual map: items numbered 0 .. n - 1 in map order, each holding its
  // header, all before the map. The new item is then number n at the end of
  // the items. Any other map takes ReadDataItemsMap's checks and errors.
  const int32_t d = Page.GetDataSize();
  const uint8_t* data = Page.GetData();
  const uint16_t n = LoadLE16(data + d - 2);
  if (n == 0 || 2 + kEntry * int64_t(n) > d) return false;
  const uint8_t* at = data + d - 2 - kEntry * int64_t(n);
  // (Plain counters and flags, so that the compiler runs the loop in vectors.)
  uint32_t sum = 0, unusual = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = LoadLE32(at + kEntry * i);
    const uint32_t size = entry >> 16;
    sum += size;
    unusual |= uint32_t(size < uint32_t(kHeader)) | uint32_t((entry & 0xFFFFu) != i);
  }
  const int64_t room = d - 2 - kEntry * int64_t(n);
  if (unusual != 0 || sum > room) return false;
  // The map, not the page-map value, decides whether the item fits.
  if (room - sum < int64_t(Size) + kEntry)
    throw EZYRException::CreateFmt(10535, "Invalid item map - ItemCount = %d, pageNo = %d", int32_t(n),
                                   Page.GetPageNo());
  ItemNo = n;
  Offset = sum;
  return true;
}

TZYRRecordID TZYRDataItems::WriteChain(int32_t SessionID, uint8_t Kind, const TZYRDataItemHeader& Header,
                                       std::span<const uint8_t> Data) {
  const int32_t d = FPageManager->GetPageDataSize();
  // The chain's pages in one allocation rather than one each (a very long
  // chain takes the rest one by one, so the file lock is not held for long).
  constexpr int64_t kMostPreparedPages = 4096;
  const int64_t rest = std::max<int64_t>(0, int64_t(Data.size()) - (d - kHeader));
  TZYRPreparedPages prepared(*FPageManager, int32_t(std::min<int64_t>(1 + (rest + d - 1) / d, kMostPreparedPages)));
  TPageHold page(FPageManager, FMaps->GetNewPage(SessionID, Kind));
  const TZYRRecordID ref{page->GetPageNo(), 0};
  size_t done = std::min<size_t>(Data.size(), size_t(d - kHeader));
  StampPage(*page, PageTypeIDTableDataLarge, -1);
  Header.Store(page->GetData());
  if (done) std::memcpy(page->GetData() + kHeader, Data.data(), done);
  for (;;) {
    FMaps->SetPageValue(SessionID, page->GetPageNo(), 0, Kind);
    page->SetDirty(true);
    if (done == Data.size()) break;
    TPageHold next(FPageManager, FMaps->GetNewPage(SessionID, Kind));
    StoreLE32(page->GetBuffer() + kPageOffNextPage, uint32_t(next->GetPageNo()));
    page.Release();
    const size_t n = std::min<size_t>(Data.size() - done, size_t(d));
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
  TPageHold page(FPageManager, FPageManager->GetPage(SessionID, PageNo, FVisibility));
  const uint16_t type = PageType(*page);
  if ((type != PageTypeIDTableDataSmall && type != PageTypeIDTableDataLarge) || !OwnedByTable(*page))
    throw EZYRException::CreateFmt(Code, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                                   int32_t(type), FTableName, PageNo);
  return page.Take();
}

TZYRDataItemHeader TZYRDataItems::ReadBlobItem(int32_t SessionID, TZYRRecordID Ref, std::vector<uint8_t>& Data) {
  CheckPageNo(10248, Ref.PageNo);
  const int32_t d = FPageManager->GetPageDataSize();
  TPageHold page(FPageManager, FetchItemPage(SessionID, Ref.PageNo, 10536));
  TZYRDataItemHeader header;
  int64_t read = 0;
  if (PageType(*page) == PageTypeIDTableDataSmall) {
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

void TZYRDataItems::FreeBlobItem(int32_t SessionID, TZYRRecordID Ref, bool StringItem, const std::string& FieldName) {
  const uint8_t kind = StringItem ? PFSKindStrings : PFSKindBLOBs;
  const int32_t d = FPageManager->GetPageDataSize();
  TPageHold page(FPageManager, FetchItemPage(SessionID, Ref.PageNo, 10544));
  if (PageType(*page) == PageTypeIDTableDataSmall) {
    CheckOwnedEntry(SessionID, *page, kind, -1, 10544);
    TZYRDataItemsMap map = ReadDataItemsMap(10545, *page);
    auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.ItemNo == Ref.ItemNo; });
    if (it == map.end())
      throw EZYRException::CreateFmt(10546,
                                     "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = "
                                     "'%s', PageNo = %d, PageItemNo = %d, ItemCount = %d",
                                     FTableName, FieldName, Ref.PageNo, int32_t(Ref.ItemNo), int32_t(map.size()));
    if (map.size() == 1) {
      FMaps->FreePageEntry(SessionID, Ref.PageNo, kind);
      page.Release();
      FPageManager->RemovePage(SessionID, Ref.PageNo);
      return;
    }
    const size_t i = size_t(it - map.begin());
    const int64_t offset = SumSizes(map, i);
    const int64_t tail = SumSizes(map, map.size()) - offset - it->ItemSize;
    uint8_t* at = page->GetData() + offset;
    std::memmove(at, at + it->ItemSize, size_t(tail));
    map.erase(it);
    WriteDataItemsMap(*page, map);
    FMaps->SetPageValue(SessionID, Ref.PageNo, FreeBytes(d, map), kind);
    page->SetDirty(true);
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
  page.Release();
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
