// TZYRDataItems: the string and BLOB values of a disk table, stored outside
// the rows as items (a 20-byte header and the stored bytes). Small items are
// packed on shared TableDataSmall pages that end in an item map; a larger item
// gets a chain of TableDataLarge pages of its own. A row refers to an item by
// a 6-byte TZYRRecordID: the page (or the chain's first page) and the item
// number (0 for a chain).
//
// Small page layout (data area of D bytes, n items):
//   [items packed in map order][...unused...][map: n x {u16 no, u16 size}][u16 n]
// Every count and size read from a page is checked against the page before
// use, so a damaged page gives an error rather than a read or write outside it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/pages/ZYRHeldPage.h"
#include "engine/storage/pages/ZYRPage.h"
#include "engine/storage/pages/ZYRPageCopy.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"

namespace kv::engine {

struct TZYRDataItemHeader {
  static constexpr int32_t StoredSize = 20;
  int32_t BlockCount = -1;  // -1: a string item
  int64_t UncompressedSize = 0;
  int64_t CompressedSize = 0;  // bytes that follow the header

  void Store(uint8_t* At) const;
  static TZYRDataItemHeader Load(const uint8_t* At);
  friend bool operator==(const TZYRDataItemHeader&, const TZYRDataItemHeader&) = default;
};

struct TZYRDataItemsMapEntry {
  uint16_t ItemNo = 0;
  uint16_t ItemSize = 0;  // header included
  friend bool operator==(const TZYRDataItemsMapEntry&, const TZYRDataItemsMapEntry&) = default;
};
using TZYRDataItemsMap = std::vector<TZYRDataItemsMapEntry>;

class TZYRDataItems {
 public:
  // Visibility: the table's, handed to the page store with every page (nil: always checked).
  TZYRDataItems(TZYRPageManager* PageManager, TZYRTablePageMapsManager* Maps, int32_t TableID, std::string TableName,
                TZYRPageVisibility* Visibility = nullptr);

  // With the flag set, references outside the file are refused up front.
  void SetRepairRead(bool On) { FRepairRead = On; }
  // Reads of small items may use a copy of their page taken under Key
  // (see TZYRPageCopy) until this is called with nil. A page is copied when
  // two reads in a row take items from it.
  void UseCopies(const TZYRCommittedReadKey* Key) { FCopyKey = Key; }
  const std::string& GetTableName() const { return FTableName; }
  // The items page a span of row changes holds (see TZYRHeldPage).
  TZYRHeldPage& GetHeldPage() { return FHeld; }

  // Whether an item of that many stored bytes goes on a shared page.
  bool IsSmallItem(int64_t StoredSize) const;

  // The map of a TableDataSmall page, checked: at least one entry, the map
  // and the items fit the data area, every item holds a header, the numbers
  // are unique. A damaged map raises Code. Used where items are added or freed.
  static TZYRDataItemsMap ReadDataItemsMap(int32_t Code, const TZYRPage& Page);
  static void WriteDataItemsMap(TZYRPage& Page, const TZYRDataItemsMap& Map);
  // What adding or freeing an item needs of the map, checked as
  // ReadDataItemsMap checks it, without copying the map out.
  struct TMapSummary {
    uint16_t Count = 0;     // entries
    int64_t Bytes = 0;      // the items' bytes, headers included
    uint16_t FreeNo = 0;    // the lowest number no item has
  };
  static TMapSummary CheckDataItemsMap(int32_t Code, const TZYRPage& Page);
  // Where the first item numbered ItemNo lies (offset in the data area and
  // size with the header); false when none. Checks the count and the entries
  // up to the item, and that the item ends before the map: a read needs no
  // more (Code as ReadDataItemsMap's).
  static bool FindDataItem(int32_t Code, const TZYRPage& Page, uint16_t ItemNo, int64_t& Offset, uint16_t& Size);
  // The same on a page's data area of DataSize bytes.
  static bool FindDataItem(int32_t Code, const uint8_t* Data, int32_t DataSize, int32_t PageNo, uint16_t ItemNo,
                           int64_t& Offset, uint16_t& Size);

  // 10538: an item whose stored bytes (Read) disagree with its header (Stored).
  static EZYRException BadDataSize(int64_t Read, int64_t Stored, const std::string& TableName, int32_t PageNo);

  TZYRRecordID WriteBlobItem(int32_t SessionID, const TZYRDataItemHeader& Header, std::span<const uint8_t> Data,
                             bool StringItem);
  // The item's header; its stored bytes replace Data.
  TZYRDataItemHeader ReadBlobItem(int32_t SessionID, TZYRRecordID Ref, std::vector<uint8_t>& Data);
  // The same, its stored bytes in Bytes: a view of the copy of its page when
  // that holds it (valid until the next read), else read into Scratch.
  TZYRDataItemHeader ViewBlobItem(int32_t SessionID, TZYRRecordID Ref, std::vector<uint8_t>& Scratch,
                                  std::span<const uint8_t>& Bytes);
  // FieldName only names the field in the error text.
  void FreeBlobItem(int32_t SessionID, TZYRRecordID Ref, bool StringItem, const std::string& FieldName);

 private:
  TZYRPage* FetchItemPage(int32_t SessionID, int32_t PageNo, int32_t Code);
  // A map checked before, as its bytes were then (entries and count), with
  // its summary and the numbers its entries use (one bit each).
  struct TCheckedMap {
    int32_t DataSize = 0;
    std::vector<uint8_t> Bytes;
    TMapSummary Summary;
    std::vector<uint64_t> Used;
  };
  // CheckDataItemsMap of the page, or the summary of a map of the same bytes
  // checked before (the summary is a function of those bytes alone): an add
  // and a free in turn on one or two pages check each map once. The slot
  // that holds the page's map comes back for NoteAdded / NoteFreed.
  TMapSummary CheckMap(int32_t Code, const TZYRPage& Page, TCheckedMap*& Slot);
  // The page's map after item No was added to it (the lowest free number)
  // or freed from it; Bytes the items' bytes now.
  void NoteAdded(TCheckedMap& Slot, const TZYRPage& Page, uint16_t No, int64_t Bytes);
  void NoteFreed(TCheckedMap& Slot, const TZYRPage& Page, uint16_t No, int64_t Bytes);
  static void CopyMap(TCheckedMap& Slot, const TZYRPage& Page);
  // A small item's stored bytes on the copy of its page; false when the copy
  // does not hold the page (it is then taken when the page was read last too).
  bool ViewCopiedItem(int32_t SessionID, TZYRRecordID Ref, std::span<const uint8_t>& Bytes,
                      TZYRDataItemHeader& Header);
  // ReadBlobItem from the pages themselves.
  TZYRDataItemHeader ReadStoredItem(int32_t SessionID, TZYRRecordID Ref, std::vector<uint8_t>& Data);
  // Copies a small-items page of the table, with where each item lies.
  void CopyItemPage(const TZYRPage& Page);
  void CheckPageNo(int32_t Code, int32_t PageNo);
  bool OwnedByTable(const TZYRPage& Page) const;
  // Before a page is freed: its page-map entry must be the table's, of the
  // item kind (and of value Value unless it is negative), else Code.
  void CheckOwnedEntry(int32_t SessionID, const TZYRPage& Page, uint8_t Kind, int32_t Value, int32_t Code);
  void StampPage(TZYRPage& Page, uint16_t Type, int32_t Next) const;
  TZYRRecordID WriteChain(int32_t SessionID, uint8_t Kind, const TZYRDataItemHeader& Header,
                          std::span<const uint8_t> Data);

  TZYRPageManager* FPageManager;       // not owned
  TZYRTablePageMapsManager* FMaps;     // not owned
  TZYRPageVisibility* FVisibility;     // not owned; nil: pages always checked
  int32_t FTableID;
  std::string FTableName;
  bool FRepairRead = false;
  // Copies for reads (see UseCopies): the page and, by item number, the
  // first entry of that number that comes before any entry FindDataItem
  // refuses, with each such entry's place.
  const TZYRCommittedReadKey* FCopyKey = nullptr;
  int32_t FLastItemPage = -1;
  TZYRPageCopy FCopy;
  std::vector<int32_t> FCopyEntryByNo;
  std::vector<std::pair<int64_t, uint16_t>> FCopyPlaces;
  TZYRHeldPage FHeld;  // an item's first page is taken through it (FetchItemPage)
  TCheckedMap FChecked[2];  // the maps checked last (see CheckMap)
  size_t FCheckedNext = 0;  // the slot the next map checked anew takes
};

}  // namespace kv::engine
