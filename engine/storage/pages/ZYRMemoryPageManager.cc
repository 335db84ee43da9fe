/*
 * Keeps pages in process memory: FUsedPages marks the page numbers taken, and FPages holds a block
 * per number. AllocatePage and ReadPage lend a page its block, so changes made through the lent
 * buffer are already in the store, and WritePage copies only from a separate buffer the page owns.
 * SaveToStream and LoadFromStream carry the whole store in one fixed field order.
 */
#include "engine/storage/pages/ZYRMemoryPageManager.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

TZYRMemoryPageManager::TZYRMemoryPageManager() {
  SetGeometry(ZYRMemoryPageSize, 0);
  TrackChanges();  // nothing but this process's sessions changes memory
}

TZYRMemoryPageManager::~TZYRMemoryPageManager() = default;

void TZYRMemoryPageManager::CheckReleased() const {
  if (FPageCount > 0) throw EZYRException(20023, "Index pages are not released");
}

// The range is tested before GetBit, so -1 or a number past the map counts as not allocated;
// ReadPage and WritePage rely on this before they index FPages.
bool TZYRMemoryPageManager::HasBit(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FUsedPages.BitsCount() && FUsedPages.GetBit(PageNo);
}

bool TZYRMemoryPageManager::IsPageAllocated(int32_t PageNo) const { return HasBit(PageNo); }

void TZYRMemoryPageManager::AllocatePage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  int32_t n = 0;
  if (!FUsedPages.FindFirst(false, n)) {
    // The map is full here, so the next number follows the highest page. With a step of 4, the
    // first allocation gives n = 0 and raises the capacity to 4; the fifth finds no clear bit,
    // takes n = 4 and raises it to 8.
    n = FCapacity == 0 ? 0 : FHighestPage + 1;
    if (n >= FCapacity) {
      FCapacity += FGrowthStep;
      FUsedPages.SetSize(FCapacity);
    }
  }
  ++FPageCount;
  if (n < FPageCount - 1 && FUsedPages.GetBit(n)) throw EZYRException(20037, "Not released page is allocated");
  FUsedPages.SetBit(n, true);
  if (size_t(n) >= FPages.size()) {
    size_t grown = std::max(size_t(n) + 1, FPages.size() + size_t(FGrowthStep));
    while (FPages.size() < grown) FPages.emplace_back(GetPageSize(), true);
  }
  FHighestPage = std::max(FHighestPage, n);
  Page.SetPageNo(n);
  Page.LendBuffer(FPages[size_t(n)].Data());
}

void TZYRMemoryPageManager::FreePage(int32_t PageNo) {
  std::lock_guard guard(GetLock());
  if (!HasBit(PageNo)) return;  // not allocated: freeing again changes nothing
  --FPageCount;
  // The block stays in FPages and FHighestPage is not lowered; the clear bit alone offers the
  // number to a later AllocatePage.
  FUsedPages.SetBit(PageNo, false);
}

void TZYRMemoryPageManager::ReadPage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  if (!HasBit(Page.GetPageNo())) throw EZYRException(10392, "Not released page is allocated");
  Page.LendBuffer(FPages[size_t(Page.GetPageNo())].Data());
}

void TZYRMemoryPageManager::WritePage(TZYRPage& Page) {
  std::lock_guard guard(GetLock());
  if (!HasBit(Page.GetPageNo())) throw EZYRException(10393, "Not released page is allocated");
  uint8_t* block = FPages[size_t(Page.GetPageNo())].Data();
  if (Page.OwnsBuffer() && Page.GetBuffer() != block)
    std::memcpy(block, Page.GetBuffer(), size_t(GetPageSize()));
}

void TZYRMemoryPageManager::SaveToStream(os::TStream& Stream) {
  std::lock_guard guard(GetLock());
  WriteStreamI32(Stream, FCapacity, 10362);
  WriteStreamI32(Stream, FHighestPage, 10363);
  WriteStreamI32(Stream, FGrowthStep, 10364);
  WriteStreamU16(Stream, uint16_t(GetPageSize()), 10365);
  WriteStreamU16(Stream, uint16_t(GetPageHeaderSize()), 10366);
  WriteStreamI32(Stream, FPageCount, 10367);
  FUsedPages.SaveToStream(Stream);
  while (FPages.size() < size_t(FCapacity)) FPages.emplace_back(GetPageSize(), true);
  // Blocks of free pages go out too, because LoadFromStream reads exactly capacity blocks.
  for (int32_t n = 0; n < FCapacity; ++n)
    WriteStreamBuffer(FPages[size_t(n)].Data(), GetPageSize(), Stream, 10368);
}

void TZYRMemoryPageManager::LoadFromStream(os::TStream& Stream) {
  std::lock_guard guard(GetLock());
  // Values are read into locals and the members replaced only after the last block has arrived, so
  // a short or refused stream leaves the store as it was.
  const int32_t capacity = ReadStreamI32(Stream, 10369);
  const int32_t highest = ReadStreamI32(Stream, 10370);
  const int32_t growth = ReadStreamI32(Stream, 10371);
  const int32_t pageSize = ReadStreamU16(Stream, 10372);
  const int32_t headerSize = ReadStreamU16(Stream, 10373);
  const int32_t pageCount = ReadStreamI32(Stream, 10374);
  TZYRBitsArray used;
  used.LoadFromStream(Stream);
  // Every number is checked against the others before a block is allocated.
  // The count must be the pages the map holds, and the highest page at
  // least the last of them: allocation takes the page after it once the map
  // is full, which must be a free one. The growth step is never above ours
  // (a larger one would make the next allocation take that many blocks).
  int32_t last = used.BitsCount() - 1;
  while (last >= 0 && !used.GetBit(last)) --last;
  // With capacity 4 and bits 0 and 2 set, last is 2: the count must be 2 and highest 2 or 3.
  // Capacity 0 passes only with highest 0 and count 0.
  if (capacity < 0 || growth <= 0 || growth > kGrowthStep || pageSize <= 0 || headerSize >= pageSize || highest < 0 ||
      (capacity > 0 ? highest >= capacity : highest != 0) || used.BitsCount() != capacity ||
      pageCount != used.SetBitsCount() || highest < last)
    throw EZYRException(10375, "Error - invalid memory page store in stream");
  // The product is taken in 64 bits: 100000 pages of 32768 bytes make 3276800000, past the int32_t
  // range.
  CheckStreamBytesLeft(Stream, int64_t(capacity) * pageSize, 10375);
  std::vector<TZYRMemoryBlock> pages;
  pages.reserve(size_t(capacity));
  for (int32_t n = 0; n < capacity; ++n) {
    pages.emplace_back(pageSize, true);
    ReadStreamBuffer(pages.back().Data(), pageSize, Stream, 10375);
  }
  FCapacity = capacity;
  FHighestPage = highest;
  FGrowthStep = growth;
  SetGeometry(pageSize, headerSize);
  FPageCount = pageCount;
  NoteChange();
  FUsedPages = std::move(used);
  FPages = std::move(pages);
}

}  // namespace kv::engine
