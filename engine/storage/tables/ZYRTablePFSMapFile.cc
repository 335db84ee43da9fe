/*
 * Keeps the page map in memory as Items and TrackedPageCount, and converts it to and from a
 * little-endian image in an internal file. The file must be open before Load or Save. AddPage and
 * RestoreState change memory only, until Save writes the whole map; EmptyFile clears both sides.
 * SaveState and RestoreState copy the map so that a caller can go back to an earlier one.
 */
#include "engine/storage/tables/ZYRTablePFSMapFile.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"

namespace kv::engine {

TZYRTablePFSMapFile::TZYRTablePFSMapFile(TZYRPageManager* PageManager, TZYRPageVisibility* Visibility)
    : FPageManager(PageManager), FFile(PageManager, PageTypeIDTablePFSMap, Visibility) {}

int32_t TZYRTablePFSMapFile::CreateFile(int32_t OwnerID) {
  FFile.CreateFile(SystemSessionID, OwnerID);
  return FFile.GetFirstPageNo();
}

void TZYRTablePFSMapFile::OpenFile(int32_t FirstPageNo, bool KeepLoaded) { FFile.OpenFile(FirstPageNo, KeepLoaded); }

void TZYRTablePFSMapFile::DeleteFile(int32_t SessionID, int32_t FirstPageNo) {
  FFile.DeleteFile(SessionID, FirstPageNo);
}

// Builds the map in locals and hands it over only after the checks pass, so a throw leaves Items
// and TrackedPageCount as they were. An empty file gives no items and a tracked count of 0.
void TZYRTablePFSMapFile::Load(int32_t SessionID) {
  FFile.ReadFile(SessionID);
  const int32_t size = FFile.GetSize();
  std::vector<TZYRTablePFSMapItem> items;
  int32_t tracked = 0;
  if (size > 0) {
    // The engine only ever stores 4 + 8k bytes with k >= 1.
    if (size < 4 + kItemSize || (size - 4) % kItemSize != 0)
      throw EZYRException::CreateFmt(10481, "Invalid structure of table PFS map file. File size = %d", size);
    const uint8_t* at = FFile.GetBuffer();
    tracked = LoadLE32s(at);
    // A 28-byte file gives (28 - 4) / 8 = 3 items; sizes such as 4 or 30 were refused above.
    const int32_t count = (size - 4) / kItemSize;
    // Against the page count last read; the header is read again only for a
    // page beyond it (a shared file may have grown since; it never shrinks
    // under a table's pages), as the internal files' chains are checked.
    int32_t pageCount = FPageManager->GetKnownPageCount();
    bool countRead = false;
    // With a known count of 100, page 120 triggers the one header read a load makes; if that
    // returns 150, the page passes and later items are compared with 150.
    const auto beyond = [&](int32_t PageNo) {
      if (PageNo >= pageCount && !countRead) {
        pageCount = FPageManager->GetPageCount();
        countRead = true;
      }
      return PageNo >= pageCount;
    };
    items.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* item = at + 4 + i * kItemSize;
      items[size_t(i)] = {LoadLE32s(item), LoadLE32s(item + 4)};
      if (items[size_t(i)].PageNo < ifformat::kSystemDirectoryPageNo || beyond(items[size_t(i)].PageNo) ||
          items[size_t(i)].RowCount < 0)
        throw EZYRException::CreateFmt(10481, "Invalid structure of table PFS map file. Item %d: PageNo = %d, RowCount = %d",
                                       i, items[size_t(i)].PageNo, items[size_t(i)].RowCount);
    }
    if (tracked < 0)
      throw EZYRException::CreateFmt(10481, "Invalid structure of table PFS map file. TrackedPageCount = %d", tracked);
  }
  TrackedPageCount = tracked;
  Items = std::move(items);
}

void TZYRTablePFSMapFile::Save(int32_t SessionID) {
  if (Items.empty()) {
    FFile.EmptyFile(SessionID);
    return;
  }
  FFile.SetBufferSize(4 + int32_t(Items.size()) * kItemSize);
  uint8_t* at = FFile.GetBuffer();
  StoreLE32(at, TrackedPageCount);
  for (size_t i = 0; i < Items.size(); ++i) {
    StoreLE32(at + 4 + i * kItemSize, Items[i].PageNo);
    StoreLE32(at + 8 + i * kItemSize, Items[i].RowCount);
  }
  FFile.WriteFile(SessionID);
}

void TZYRTablePFSMapFile::EmptyFile(int32_t SessionID) {
  FFile.EmptyFile(SessionID);
  TrackedPageCount = 0;
  Items.clear();
}

// Appends at the end because item order is coverage order, with no rows yet. The linear search
// refuses a page already listed, whose rows could otherwise be counted twice by GetRowCount.
void TZYRTablePFSMapFile::AddPage(int32_t, int32_t PageNo) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].PageNo == PageNo)
      throw EZYRException::CreateFmt(
          10480, "Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d, PageNo = %d",
          int32_t(Items.size()), int32_t(i), Items[i].PageNo, PageNo);
  Items.push_back({PageNo, 0});
}

// Sums in 64 bits: two items of 2,000,000,000 rows give 4,000,000,000, which an int32_t cannot
// hold.
int64_t TZYRTablePFSMapFile::GetRowCount() const {
  int64_t sum = 0;
  for (const auto& item : Items) sum += item.RowCount;
  return sum;
}

std::unique_ptr<TZYRTablePFSMapState> TZYRTablePFSMapFile::SaveState() const {
  auto state = std::make_unique<TZYRTablePFSMapState>();
  SaveState(*state);
  return state;
}

void TZYRTablePFSMapFile::SaveState(TZYRTablePFSMapState& Into) const {
  Into.TrackedPageCount = TrackedPageCount;
  Into.Count = int32_t(Items.size());
  Into.Items = Items;
}

// Copies rather than moves, so one snapshot can be restored repeatedly. Its Count is not
// consulted.
void TZYRTablePFSMapFile::RestoreState(const TZYRTablePFSMapState* State) {
  if (!State) throw EZYRException(10840, "Nil pointer occured");
  TrackedPageCount = State->TrackedPageCount;
  Items = State->Items;
}

}  // namespace kv::engine
