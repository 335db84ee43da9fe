#include "engine/storage/pages/ZYRPage.h"

#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRPageManager.h"

namespace kv::engine {

TZYRPage::TZYRPage(TZYRPageManager* PageManager)
    : FPageManager(PageManager),
      FHeaderSize(PageManager->GetPageHeaderSize()),
      FPageSize(PageManager->GetPageSize()) {}

void TZYRPage::InitHeader() {
  using namespace dbformat;
  // Stores without page headers (memory, temporary) have nothing to stamp.
  if (FHeaderSize < kPageHeaderSize || !FBuffer) return;
  uint8_t* h = FBuffer;
  std::memcpy(h + kPageOffSignature, kPageSignature, 4);
  StoreLE32(h + kPageOffReserved0, 0);
  StoreLE16(h + kPageOffType, PageTypeIDUnknown);
  StoreLE32(h + kPageOffNextPage, -1);
  StoreLE32(h + kPageOffReserved14, 0);
  StoreLE32(h + kPageOffReserved18, 0);
  StoreLE32(h + kPageOffOwner, -1);
  StoreLE32(h + kPageOffReserved26, -1);
  StoreLE16(h + kPageOffReserved30, 0);
}

TZYRPage::~TZYRPage() {
  // Grown buffers (B-tree pages keep room for one more entry) are kept too:
  // their next page uses the first FPageSize bytes and may grow into the rest.
  if (FOwnsBuffer && FOwned.Data() && FBufferSize >= FPageSize && FPageManager->GetPageSize() == FPageSize)
    FPageManager->KeepSpareBuffer(std::move(FOwned));
}

void TZYRPage::AllocBuffer(bool Zeroed) {
  FOwned = FPageManager->TakeSpareBuffer();
  if (!FOwned.Data()) {
    // Room beyond the page for the entry a B-tree page takes before it
    // splits (ExpandBuffer), so that growing it moves nothing.
    FOwned = TZYRMemoryBlock(FPageSize + kBufferSlack);
    if (Zeroed) std::memset(FOwned.Data(), 0, static_cast<size_t>(FPageSize));
  } else if (Zeroed) {
    std::memset(FOwned.Data(), 0, static_cast<size_t>(FPageSize));
  }
  FBuffer = FOwned.Data();
  FBufferSize = FPageSize;
  FOwnsBuffer = true;
  InitHeader();
}

void TZYRPage::FreeBuffer() {
  FOwned.Free();
  FBuffer = nullptr;
  FBufferSize = 0;
  FOwnsBuffer = true;
}

void TZYRPage::LendBuffer(uint8_t* Block) {
  FOwned.Free();
  FBuffer = Block;
  FBufferSize = FPageSize;
  FOwnsBuffer = false;
}

void TZYRPage::ExpandBuffer(int32_t Size) {
  if (!FBuffer) throw EZYRException(20038, "Invalid page buffer. Buffer is Nil");
  if (Size < FPageSize) throw EZYRException(20039, "Invalid page modification");
  if (Size <= FBufferSize && FOwnsBuffer) return;
  if (FOwnsBuffer && FOwned.Size() >= Size) {
    // A reused buffer may already hold the room: the growth reads as zeros.
    std::memset(FBuffer + FBufferSize, 0, static_cast<size_t>(Size - FBufferSize));
    FBufferSize = Size;
    return;
  }
  if (FOwnsBuffer) {
    FOwned.Resize(Size, true);
  } else {
    // A buffer a page object left behind serves (a memory store's B-tree
    // page takes a copy for every entry it gains): no heap, no zeros first.
    TZYRMemoryBlock copy = FPageManager->TakeSpareBuffer();
    if (copy.Size() < Size) copy = TZYRMemoryBlock(Size, false);
    std::memcpy(copy.Data(), FBuffer, static_cast<size_t>(FBufferSize));
    std::memset(copy.Data() + FBufferSize, 0, static_cast<size_t>(Size - FBufferSize));
    FOwned = std::move(copy);
  }
  FBuffer = FOwned.Data();
  FBufferSize = Size;
  FOwnsBuffer = true;
}

void TZYRPage::RestoreImage(const uint8_t* Bytes, int32_t Size, uint8_t* LentBlock) {
  if (LentBlock) {
    if (FBuffer != LentBlock) LendBuffer(LentBlock);
  } else if (FOwnsBuffer && FBuffer && FBufferSize != Size && FOwned.Size() >= Size) {
    FBufferSize = Size;  // the buffer's own room holds the image
  } else if (!FOwnsBuffer || FBufferSize != Size) {
    FOwned = TZYRMemoryBlock(Size);
    FBuffer = FOwned.Data();
    FBufferSize = Size;
    FOwnsBuffer = true;
  }
  std::memcpy(FBuffer, Bytes, static_cast<size_t>(Size));
}

void TZYRPage::Refresh() {
  // Counter first, then bytes: bytes newer than their counter only cause one
  // needless re-read later, never a stale page.
  int32_t counter = FPageManager->GetStateCounter();
  if (counter == FStateCounter) return;
  FPageManager->ReadPage(*this);
  FStateCounter = counter;
}

// ---------------------------------------------------------------------------

void TZYRPageList::Index(TZYRPage* Page) {
  if (Page->FStale) {
    Page->FIndexState = TZYRPage::TIndexState::NotIndexed;
    return;
  }
  if (FFirst.TryAdd(Page->FPageNo, Page)) {
    Page->FIndexState = TZYRPage::TIndexState::Indexed;
  } else {
    Page->FIndexState = TZYRPage::TIndexState::Shadowed;
    ++FShadowed;
  }
}

void TZYRPageList::Unindex(TZYRPage* Page) {
  switch (Page->FIndexState) {
    case TZYRPage::TIndexState::NotIndexed: break;
    case TZYRPage::TIndexState::Shadowed: --FShadowed; break;
    case TZYRPage::TIndexState::Indexed:
      FFirst.Remove(Page->FPageNo);
      if (FShadowed > 0) {
        // The next live page of that number in list order takes its place.
        for (auto& p : FItems) {
          if (p.get() != Page && p->FPageNo == Page->FPageNo &&
              p->FIndexState == TZYRPage::TIndexState::Shadowed) {
            p->FIndexState = TZYRPage::TIndexState::Indexed;
            FFirst.TryAdd(p->FPageNo, p.get());
            --FShadowed;
            break;
          }
        }
      }
      break;
  }
  Page->FIndexState = TZYRPage::TIndexState::NotIndexed;
}

TZYRPage* TZYRPageList::Append(std::unique_ptr<TZYRPage> Page) {
  TZYRPage* p = Page.get();
  FItems.push_back(std::move(Page));
  p->FPos = std::prev(FItems.end());
  p->FHoldingList = this;
  Index(p);
  return p;
}

void TZYRPageList::MoveToEnd(TZYRPage* Page) {
  TZYRPageList* from = Page->FHoldingList;
  if (from == this && FShadowed == 0) {
    // A cache hit within one list: no other page has its number, so the
    // index stays as it is (erasing and adding it costs a node each time).
    FItems.splice(FItems.end(), FItems, Page->FPos);
    return;
  }
  from->Unindex(Page);
  FItems.splice(FItems.end(), from->FItems, Page->FPos);  // the iterator stays valid
  Page->FHoldingList = this;
  Index(Page);
}

std::unique_ptr<TZYRPage> TZYRPageList::Remove(TZYRPage* Page) {
  Unindex(Page);
  std::unique_ptr<TZYRPage> owned = std::move(*Page->FPos);
  FItems.erase(Page->FPos);
  Page->FHoldingList = nullptr;
  return owned;
}

void TZYRPageList::MarkStale(TZYRPage* Page) {
  Unindex(Page);
  Page->FStale = true;
}

}  // namespace kv::engine
