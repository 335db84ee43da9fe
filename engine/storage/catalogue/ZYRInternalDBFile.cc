/*
 * Keeps a run of bytes in a chain of pages of one type, linked by the next-page number in each
 * page; the first page also carries a header with the content size. OpenFile only notes the first
 * page, ReadFile fills FBuffer and FPageList, and WriteFile stores FBuffer over the pages in that
 * list. A file with content must therefore be read before it is rewritten, or the list knows only
 * its first page. Emptying and deleting walk the stored chain instead.
 */
#include "engine/storage/catalogue/ZYRInternalDBFile.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"

namespace kv::engine {

using namespace dbformat;

namespace {

int32_t NextOf(const TZYRPage* p) { return LoadLE32s(p->GetBuffer() + kPageOffNextPage); }
void SetNext(TZYRPage* p, int32_t Next) { StoreLE32(p->GetBuffer() + kPageOffNextPage, Next); }
void SetType(TZYRPage* p, uint16_t Type) { StoreLE16(p->GetBuffer() + kPageOffType, Type); }
uint16_t TypeOf(const TZYRPage* p) { return LoadLE16(p->GetBuffer() + kPageOffType); }

// Gives the page back on every path out of a block.
struct TPageHold {
  TZYRPageManager* Manager;
  TZYRPage* Page;
  ~TPageHold() {
    if (Page) Manager->ReleasePage(Page);
  }
  void Release() {
    TZYRPage* p = Page;
    // Cleared before the call, so the destructor cannot release the page a second time.
    Page = nullptr;
    Manager->ReleasePage(p);
  }
};

}  // namespace

TZYRInternalDBFile::TZYRInternalDBFile(TZYRPageManager* PageManager, uint16_t PageType,
                                       TZYRPageVisibility* Visibility)
    : FPageManager(PageManager), FPageType(PageType), FVisibility(Visibility) {}

void TZYRInternalDBFile::CheckOpened(const char* Operation) const {
  if (FFirstPageNo == -1)
    throw EZYRException::CreateFmt(30389, "Cannot perform this operation (%s) on closed internal file",
                                   Operation);
}

void TZYRInternalDBFile::RaiseDamaged(int32_t PageNo, const char* Why) const {
  throw EZYRException::CreateFmt(ifformat::kDamagedChainCode,
                                 "Damaged internal file, type = %d, first page = %d, pageNo = %d: %s",
                                 int(FPageType), FFirstPageNo, PageNo, Why);
}

// Seen must already contain From, so that a page linking to itself is found too: after pages 5 and
// 9, a link back to 5 or to 9 raises. The search is linear, so its cost grows with the square of
// the chain length.
void TZYRInternalDBFile::CheckLink(int32_t From, int32_t Next, const std::vector<int32_t>& Seen,
                                   int32_t PageCount) {
  if (Next == -1) return;
  if (Next < ifformat::kSystemDirectoryPageNo || Next >= PageCount)
    RaiseDamaged(From, "next page outside the database");
  if (std::find(Seen.begin(), Seen.end(), Next) != Seen.end()) RaiseDamaged(From, "chain loops");
}

// The page comes back held and the caller must release it. On a type mismatch it is released here,
// because RaiseDamaged does not return.
TZYRPage* TZYRInternalDBFile::GetChainPage(int32_t SessionID, int32_t PageNo) {
  TZYRPage* p = FPageManager->GetPage(SessionID, PageNo, FVisibility);
  if (TypeOf(p) != FPageType) {
    FPageManager->ReleasePage(p);
    RaiseDamaged(PageNo, "page of another type");
  }
  return p;
}

void TZYRInternalDBFile::CreateFile(int32_t SessionID, int32_t OwnerID) {
  TZYRPage* p = FPageManager->AddNewPage(SessionID);
  TPageHold hold{FPageManager, p};
  SetType(p, FPageType);
  SetNext(p, -1);
  StoreLE32(p->GetBuffer() + kPageOffOwner, OwnerID);
  ifformat::StoreHeader(p->GetData(), 0);
  // Read while the page is still held; the pointer is not used after the release.
  int32_t no = p->GetPageNo();
  hold.Release();
  FFirstPageNo = no;
  ResetPages();
}

// No page is read here, so a number that passes the range check but names a wrong page is noticed
// only when the chain is first used. A refused number leaves the file closed.
void TZYRInternalDBFile::OpenFile(int32_t FirstPageNo, bool KeepLoaded) {
  FFirstPageNo = FirstPageNo;
  if (FirstPageNo < ifformat::kSystemDirectoryPageNo) {
    FFirstPageNo = -1;
    throw EZYRException::CreateFmt(10698, "Error - cannot open internal file, type = %d, pageNo = %d",
                                   int(FPageType), FirstPageNo);
  }
  ResetPages();
  FKeepLoaded = KeepLoaded;
  FLoaded = false;
}

void TZYRInternalDBFile::ResetPages() {
  FPageList.assign(1, FFirstPageNo);
  FBuffer.Free();
  FSize = 0;
}

// Drops the old content without copying it, and treats a negative size as 0, which makes WriteFile
// empty the file. FPageList stays, so the pages already known are reused.
void TZYRInternalDBFile::SetBufferSize(int32_t Size) {
  FBuffer.Free();
  FSize = std::max(Size, 0);
  if (FSize > 0) FBuffer = TZYRMemoryBlock(FSize);
}

void TZYRInternalDBFile::ReadFile(int32_t SessionID) {
  CheckOpened("ReadFile");
  if (FKeepLoaded && FLoaded) return;
  const int32_t D = FPageManager->GetPageDataSize();
  FPageList.clear();
  FBuffer.Free();
  FSize = 0;
  int32_t headerSize = 0;
  int64_t read = 0;
  int32_t pageNo = FFirstPageNo;
  // Bounds use the page count last read; the header is read again only for
  // a value beyond it (a shared file may have grown since; it never shrinks
  // under a reader's pages), not on every read of the file.
  int32_t pageCount = FPageManager->GetKnownPageCount();
  bool countRead = false;
  // Rereads the count at most once per ReadFile. With a known count of 100, a link to page 120
  // asks for 121 pages; if the fresh count is 150, the link is good.
  const auto within = [&](int64_t Pages) {
    if (Pages > pageCount && !countRead) {
      pageCount = FPageManager->GetPageCount();
      countRead = true;
    }
    return Pages <= pageCount;
  };
  try {
    while (pageNo != -1) {
      TZYRPage* p = GetChainPage(SessionID, pageNo);
      TPageHold hold{FPageManager, p};
      FPageList.push_back(pageNo);
      int32_t start = 0;
      if (FPageList.size() == 1) {
        if (!ifformat::HasSignature(p->GetData())) RaiseDamaged(pageNo, "no internal file signature");
        headerSize = LoadLE32s(p->GetData() + ifformat::kOffSize);
        // A size of 0 is a valid empty file and ends the read here; a negative one also leaves the
        // loop, but raises below.
        if (headerSize < 1) break;
        // The size must fit the pages that exist before it is allocated.
        if (!within(ifformat::PagesFor(headerSize, D))) RaiseDamaged(pageNo, "size larger than the database");
        FBuffer = TZYRMemoryBlock(headerSize);
        start = ifformat::kHeaderSize;
      }
      // The first page holds less, since its data begins with the header. If that header took 20
      // bytes and D were 1000, a size of 2500 would be read as 980, 1000 and 520.
      int64_t chunk = std::min<int64_t>(D - start, headerSize - read);
      std::memcpy(FBuffer.Data() + read, p->GetData() + start, size_t(chunk));
      read += chunk;
      int32_t next = NextOf(p);
      if (read == headerSize) {
        if (next != -1) RaiseDamaged(pageNo, "chain longer than its content");
        break;
      }
      // Called only for its effect on pageCount, which CheckLink uses next. The sum is made in 64
      // bits because a damaged link may hold the largest int32.
      if (next != -1) within(int64_t(next) + 1);
      CheckLink(pageNo, next, FPageList, pageCount);
      pageNo = next;
    }
    // Reached with too few bytes when the chain ends before the stated size has been read.
    if (headerSize > 0 && read != headerSize)
      throw EZYRException::CreateFmt(10663, "Cannot read file. Size = %d, BytesRead = %d", headerSize,
                                     int32_t(read));
    if (headerSize < 0)
      throw EZYRException::CreateFmt(10663, "Cannot read file. Size = %d, BytesRead = %d", headerSize, 0);
  } catch (...) {
    // Back to the state after OpenFile: nothing buffered and only the first page known.
    FBuffer.Free();
    FSize = 0;
    FPageList.assign(1, FFirstPageNo);
    throw;
  }
  FSize = std::max(headerSize, 0);
  FLoaded = true;
}

void TZYRInternalDBFile::WriteFile(int32_t SessionID) {
  CheckOpened("WriteFile");
  if (FSize == 0) {
    EmptyFile(SessionID);
    return;
  }
  const int32_t D = FPageManager->GetPageDataSize();
  std::vector<int32_t> chain;
  int64_t written = 0;
  // Position in the old chain of the page last reused. If content shrinks from four pages to two,
  // it ends at 1 and the pages at 2 and 3 are removed. If it grows from two to three, it ends at 2
  // and nothing is removed.
  size_t index = 0;
  TZYRPage* p = GetChainPage(SessionID, FPageList.at(0));
  while (true) {
    // One hold per round: the page is released at the end of the round, after its successor was
    // fetched and linked.
    TPageHold hold{FPageManager, p};
    p->SetDirty(true);
    chain.push_back(p->GetPageNo());
    int32_t start = 0;
    if (chain.size() == 1) {
      ifformat::StoreHeader(p->GetData(), FSize);
      start = ifformat::kHeaderSize;
    }
    int64_t chunk = std::min<int64_t>(D - start, FSize - written);
    std::memcpy(p->GetData() + start, FBuffer.Data() + written, size_t(chunk));
    written += chunk;
    if (written == FSize) {
      SetNext(p, -1);
      break;
    }
    TZYRPage* next;
    if (index + 1 < FPageList.size()) {
      next = GetChainPage(SessionID, FPageList[++index]);
    } else {
      index = FPageList.size();  // past the old chain: every further page is new
      next = FPageManager->AddNewPage(SessionID);
      SetType(next, FPageType);
    }
    SetNext(p, next->GetPageNo());
    p = next;
  }
  // Pages of the old chain the content no longer needs.
  for (size_t i = index + 1; i < FPageList.size(); ++i) FPageManager->RemovePage(SessionID, FPageList[i]);
  FPageList = std::move(chain);
}

// Collects the page numbers from the pages themselves and holds one page at a time. Being complete
// before it returns, the list lets callers remove pages without following links through removed
// ones.
std::vector<int32_t> TZYRInternalDBFile::WalkChain(int32_t SessionID, int32_t FirstPageNo) {
  const int32_t pageCount = FPageManager->GetPageCount();
  if (FirstPageNo < ifformat::kSystemDirectoryPageNo || FirstPageNo >= pageCount)
    RaiseDamaged(FirstPageNo, "first page outside the database");
  std::vector<int32_t> chain;
  int32_t pageNo = FirstPageNo;
  while (pageNo != -1) {
    TZYRPage* p = GetChainPage(SessionID, pageNo);
    int32_t next = NextOf(p);
    FPageManager->ReleasePage(p);
    chain.push_back(pageNo);
    CheckLink(pageNo, next, chain, pageCount);
    pageNo = next;
  }
  return chain;
}

void TZYRInternalDBFile::EmptyFile(int32_t SessionID) {
  CheckOpened("EmptyFile");
  ResetPages();
  // The whole chain is checked before anything changes.
  std::vector<int32_t> chain = WalkChain(SessionID, FFirstPageNo);
  TZYRPage* p = GetChainPage(SessionID, FFirstPageNo);
  TPageHold hold{FPageManager, p};
  p->SetDirty(true);
  // The first page stays as an empty file, so its number remains valid wherever it is stored.
  SetNext(p, -1);
  SetType(p, FPageType);
  ifformat::StoreHeader(p->GetData(), 0);
  hold.Release();
  for (size_t i = 1; i < chain.size(); ++i) FPageManager->RemovePage(SessionID, chain[i]);
}

// Works from the number given and needs no OpenFile. This object is closed first and stays closed
// even if the chain turns out damaged.
void TZYRInternalDBFile::DeleteFile(int32_t SessionID, int32_t FirstPageNo) {
  FBuffer.Free();
  FPageList.clear();
  FSize = 0;
  FFirstPageNo = -1;
  // The whole chain is checked before any page is handed over for removal.
  for (int32_t no : WalkChain(SessionID, FirstPageNo)) FPageManager->RemovePage(SessionID, no);
}

}  // namespace kv::engine
