// TZYRPage: one page held by a page store, in the shared cache or in one
// session's list of changed pages; TZYRPageList: such a list, in order, with a
// look-up by page number; TZYRPageController: base of the objects that
// interpret one page's content.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/pages/ZYRPageNumberMap.h"

namespace kv::engine {

class TZYRPageManager;
class TZYRPageList;

class TZYRPage {
 public:
  explicit TZYRPage(TZYRPageManager* PageManager);
  // Gives a buffer of its own back to the store for the next page.
  ~TZYRPage();
  TZYRPage(const TZYRPage&) = delete;
  TZYRPage& operator=(const TZYRPage&) = delete;

  uint8_t* GetBuffer() const { return FBuffer; }
  int32_t GetHeaderSize() const { return FHeaderSize; }
  uint8_t* GetData() const { return FBuffer + FHeaderSize; }
  int32_t GetDataSize() const { return FPageSize - FHeaderSize; }
  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetBufferSize() const { return FBufferSize; }

  int32_t GetPageNo() const { return FPageNo; }
  void SetPageNo(int32_t PageNo) {
    FPageNo = PageNo;
    FStatementMark = 0;
  }
  bool IsDirty() const { return FDirty; }
  void SetDirty(bool Dirty) { FDirty = Dirty; }
  int32_t GetUseCount() const { return FUseCount; }
  int32_t GetSessionID() const { return FSessionID; }
  int32_t GetStateCounter() const { return FStateCounter; }
  void SetStateCounter(int32_t Counter) { FStateCounter = Counter; }
  bool OwnsBuffer() const { return FOwnsBuffer; }
  TZYRPageList* GetHoldingList() const { return FHoldingList; }

  // Writes a fresh page header into the buffer.
  void InitHeader();
  // A page-size buffer of the page's own from the engine memory manager,
  // zero-filled unless the caller overwrites it at once, then a fresh header.
  void AllocBuffer(bool Zeroed = true);
  void FreeBuffer();
  // Uses Block (page-size bytes owned by the store) as the page's buffer.
  void LendBuffer(uint8_t* Block);
  // Makes the buffer at least Size bytes, keeping its content; a lent buffer
  // is replaced by an owned copy.
  void ExpandBuffer(int32_t Size);
  // Puts Size bytes back as the page's content: into LentBlock, borrowed again,
  // when it is not nil, else into a buffer of the page's own of that size.
  void RestoreImage(const uint8_t* Bytes, int32_t Size, uint8_t* LentBlock);
  // Reads the page again when the store's state counter moved since it was read.
  void Refresh();

 private:
  friend class TZYRPageManager;
  friend class TZYRPageList;
  static constexpr int32_t kBufferSlack = 256;  // bytes past the page in a new buffer
  enum class TIndexState : uint8_t { NotIndexed, Indexed, Shadowed };

  TZYRPageManager* FPageManager;             // not owned
  int32_t FPageNo = -1;                      // -1 = none yet
  uint8_t* FBuffer = nullptr;                // FOwned's bytes or a block lent by the store
  TZYRMemoryBlock FOwned;                    // the buffer when the page owns it
  int32_t FBufferSize = 0;                   // at least the page size once there is a buffer
  bool FOwnsBuffer = true;                   // false while the buffer is lent
  bool FDirty = false;
  bool FStale = false;                       // a newer committed copy exists; never reused
  bool FReleasedAgain = false;               // in a dirty list: released since it was last passed over for a spill
  int32_t FUseCount = 0;                     // current users
  TZYRPageList* FHoldingList = nullptr;      // the cache or one session's dirty list
  std::list<std::unique_ptr<TZYRPage>>::iterator FPos;  // place in the holding list
  TIndexState FIndexState = TIndexState::NotIndexed;    // how the holding list finds it
  int32_t FSessionID = 0;                    // the session that last took the page
  uint64_t FStatementMark = 0;               // the statement that needs no more image of it (0: none)
  int32_t FStateCounter = 0;                 // store's state counter when read or committed
  int32_t FHeaderSize;                       // 40 on disk, 0 in memory stores
  int32_t FPageSize;
};

// Pages in order (least recently released first in the cache). Find answers
// the first live page of a number in list order; stale pages are never found.
class TZYRPageList {
 public:
  using TItems = std::list<std::unique_ptr<TZYRPage>>;

  TZYRPage* Find(int32_t PageNo) const { return FFirst.Find(PageNo); }
  TZYRPage* Append(std::unique_ptr<TZYRPage> Page);
  // Moves Page from the list holding it (this one or another) to the end of this one.
  void MoveToEnd(TZYRPage* Page);
  std::unique_ptr<TZYRPage> Remove(TZYRPage* Page);
  // Takes Page out of look-ups for good; it stays listed until removed.
  void MarkStale(TZYRPage* Page);

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const TItems& Items() const { return FItems; }

 private:
  void Index(TZYRPage* Page);
  void Unindex(TZYRPage* Page);

  TItems FItems;
  TZYRPageNumberMap FFirst;  // first live page of each number
  size_t FShadowed = 0;  // live pages hidden behind an earlier page of their number
};

class TZYRPageController {
 public:
  explicit TZYRPageController(TZYRPage* Page) : FPage(Page) {}
  virtual ~TZYRPageController() = default;

  TZYRPage* GetPage() const { return FPage; }
  int32_t GetPageNo() const { return FPage->GetPageNo(); }
  void SetPageNo(int32_t PageNo) { FPage->SetPageNo(PageNo); }
  int32_t GetPageSize() const { return FPage->GetPageSize(); }
  uint8_t* GetBuffer() const { return FPage->GetBuffer(); }
  void SetDirty(bool Dirty) { FPage->SetDirty(Dirty); }
  void ExpandBuffer(int32_t Size) { FPage->ExpandBuffer(Size); }

 protected:
  TZYRPage* FPage;  // the page worked on; not owned
};

}  // namespace kv::engine
