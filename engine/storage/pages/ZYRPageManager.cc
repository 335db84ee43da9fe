#include "engine/storage/pages/ZYRPageManager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

TZYRPageManager::TZYRPageManager() = default;

TZYRPageManager::~TZYRPageManager() = default;

int32_t TZYRPageManager::GetPageCount() { return FPageCount; }
int32_t TZYRPageManager::IncrementStateCounter() { return 0; }
int32_t TZYRPageManager::GetStateCounter() { return 0; }
void TZYRPageManager::LoadFromStream(os::TStream&) {}
void TZYRPageManager::SaveToStream(os::TStream&) {}
void TZYRPageManager::Flush() {}

void TZYRPageManager::FreePages(const std::vector<int32_t>& Pages) {
  for (int32_t no : Pages) FreePage(no);
}

void TZYRPageManager::WritePages(const TZYRPageList& Pages) {
  for (auto& p : Pages.Items()) WritePage(*p);
}

TZYRMemoryBlock TZYRPageManager::TakeSpareBuffer() {
  std::lock_guard guard(FLock);
  if (FSpareBuffers.empty()) return {};
  TZYRMemoryBlock block = std::move(FSpareBuffers.back());
  FSpareBuffers.pop_back();
  return block;
}

void TZYRPageManager::KeepSpareBuffer(TZYRMemoryBlock&& Buffer) noexcept {
  std::lock_guard guard(FLock);
  if (FPageSize <= 0 || int64_t(FSpareBuffers.size() + 1) * FPageSize > FDirtyMemoryLimit / 2 + FPageSize) return;
  try {
    FSpareBuffers.push_back(std::move(Buffer));
  } catch (...) {
    // No room to keep it: the block frees itself.
  }
}

void TZYRPageManager::KeepFewSpareBuffers() noexcept {
  // Enough for the next few small commits; a long transaction's buffers go
  // back to the heap instead of staying with the store until it closes.
  constexpr size_t kKeptBetweenCommits = 64;
  if (FSpareBuffers.size() > kKeptBetweenCommits) FSpareBuffers.resize(kKeptBetweenCommits);
}

void TZYRPageManager::SetGeometry(int32_t PageSize, int32_t PageHeaderSize) {
  if (PageSize != FPageSize) FSpareBuffers.clear();  // kept buffers fit the old size
  // A file opened anew gets a parking file of its own kind when first needed.
  bool parked = false;
  for (auto& [id, entry] : FSessions) parked = parked || !entry->Parked.empty();
  if (!parked) {
    FParked.reset();
    FParkingTried = false;
  }
  FPageSize = PageSize;
  FPageHeaderSize = PageHeaderSize;
  FPageDataSize = PageSize - PageHeaderSize;
}

void TZYRPageManager::CheckNoPendingChanges() {
  std::lock_guard guard(FLock);
  for (auto& [id, entry] : FSessions)
    if (!entry->DirtyPages.Empty() || !entry->Parked.empty())
      throw EZYRException::CreateFmt(
          20097, "Cannot free not commited pages, page manager classname = %s", ClassName());
}

TZYRPageSessionEntry& TZYRPageManager::AddOtherSessionEntry(int32_t SessionID) {
  auto& slot = FSessions[SessionID];
  if (!slot) {
    slot = std::make_unique<TZYRPageSessionEntry>();
    slot->SessionID = SessionID;
  }
  FLastSession = slot.get();
  return *slot;
}

TZYRPageSessionEntry* TZYRPageManager::FindOtherSessionEntry(int32_t SessionID) {
  auto it = FSessions.find(SessionID);
  if (it == FSessions.end()) return nullptr;
  FLastSession = it->second.get();
  return FLastSession;
}

bool TZYRPageManager::FindPageInList(const TZYRPageList* List, int32_t PageNo, TZYRPage** Page) {
  *Page = List ? List->Find(PageNo) : nullptr;
  return *Page != nullptr;
}

void TZYRPageManager::DropPageFromList(TZYRPageList& List, int32_t PageNo) {
  TZYRPage* page = List.Find(PageNo);
  if (!page) return;
  // A page somebody still uses is only hidden; its release frees it.
  if (page->GetUseCount() > 0)
    List.MarkStale(page);
  else
    List.Remove(page);
}

TZYRPage* TZYRPageManager::GetPage(int32_t SessionID, int32_t PageNo, TZYRPageVisibility* Visibility,
                                   bool WithImage) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry& entry = AddSessionEntry(SessionID);
  TZYRPage* page = entry.DirtyPages.Find(PageNo);
  if (!page && !entry.Parked.empty()) page = Unpark(entry, PageNo);
  if (!page) {
    page = FCache.Find(PageNo);
    if (!page) {
      auto fresh = std::make_unique<TZYRPage>(this);
      fresh->SetPageNo(PageNo);
      fresh->FSessionID = SessionID;
      page = FCache.Append(std::move(fresh));
      try {
        // The counter before the bytes: see Refresh. A page the session
        // allocated itself (written early, read back) changes through it
        // alone: the counter it last knew does.
        int32_t counter = 0;
        if (entry.Own.Contains(PageNo))
          counter = GetKnownStateCounter();
        else if (!TrustedCounter(Visibility, counter))
          counter = GetStateCounter();
        ReadPage(*page);
        page->SetStateCounter(counter);
      } catch (...) {
        FCache.Remove(page);  // nothing unread stays cached
        throw;
      }
    } else {
      if (page->GetUseCount() > 0 && page->GetSessionID() != SessionID)
        throw EZYRException(20090, "Page is used by other session");
      // A page in use or changed by its own session keeps its bytes.
      bool mayRefresh = page->GetUseCount() == 0 && !page->IsDirty();
      if (mayRefresh && !FExclusive && (!Visibility || Visibility->MustRefresh(page->GetStateCounter())) &&
          !entry.Own.Contains(PageNo)) {
        try {
          int32_t counter = 0;
          if (TrustedCounter(Visibility, counter)) {
            // Read before the lock that vouches for the counter: read again.
            ReadPage(*page);
            page->SetStateCounter(counter);
          } else {
            page->Refresh();
          }
        } catch (...) {
          FCache.Remove(page);
          throw;
        }
      }
    }
  }
  if (WithImage && entry.Statement) KeepImageOf(*entry.Statement, entry, *page);
  page->FSessionID = SessionID;
  ++page->FUseCount;
  return page;
}

void TZYRPageManager::KeepImage(TZYRPage& Page) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(Page.GetSessionID());
  if (entry && entry->Statement) KeepImageOf(*entry->Statement, *entry, Page);
}

void TZYRPageManager::KeepBytes(TZYRPage& Page, std::initializer_list<TByteRange> Ranges) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(Page.GetSessionID());
  if (!entry || !entry->Statement || Page.FStatementMark == entry->Statement->Serial) return;
  TZYRStatementState& statement = *entry->Statement;
  const bool inDirtyList = Page.GetHoldingList() == &entry->DirtyPages;
  const int32_t no = Page.GetPageNo();
  // A page clean in storage is read again; one with an image or of the
  // statement's own needs nothing; a borrowed block, or bytes outside the
  // buffer, take the whole image.
  if (!inDirtyList && Page.OwnsBuffer()) return;
  bool inside = true;
  int64_t bytes = 0;
  for (const TByteRange& r : Ranges) {
    inside = inside && r.Offset >= 0 && r.Size >= 0 && int64_t(r.Offset) + r.Size <= Page.GetBufferSize();
    bytes += r.Size;
  }
  if (!inside || !Page.OwnsBuffer() || statement.Images.Contains(no) || statement.Added.Contains(no) ||
      statement.NewlyDirty.Contains(no)) {
    KeepStatementImage(statement, Page, inDirtyList);
    return;
  }
  // A page changed over and over in one statement (a bulk change) keeps no
  // more than a page of bytes: then its image, once.
  int64_t& kept = *statement.KeptPages.Add(no).first;
  if (kept + bytes > Page.GetBufferSize()) {
    KeepStatementImage(statement, Page, inDirtyList);
    return;
  }
  kept += bytes;
  for (const TByteRange& r : Ranges) {
    const size_t at = statement.KeptBytes.size();
    const uint8_t* from = Page.GetBuffer() + r.Offset;
    statement.KeptBytes.insert(statement.KeptBytes.end(), from, from + r.Size);
    statement.Kept.push_back({no, r.Offset, r.Size, at});
  }
}

void TZYRPageManager::KeepImageOf(TZYRStatementState& Statement, const TZYRPageSessionEntry& Entry, TZYRPage& Page) {
  // A page object taken again in the statement was settled the first time.
  if (Page.FStatementMark == Statement.Serial) return;
  const bool inDirtyList = Page.GetHoldingList() == &Entry.DirtyPages;
  // Changes in place to a page clean in storage are undone by reading it
  // again; only bytes nothing else holds need a copy.
  if (inDirtyList || !Page.OwnsBuffer()) KeepStatementImage(Statement, Page, inDirtyList);
}

bool TZYRPageManager::TrustedCounter(TZYRPageVisibility* Visibility, int32_t& Counter) const {
  return Visibility && !FExclusive && Visibility->TrustedStateCounter(Counter);
}

void TZYRPageManager::KeepStatementImage(TZYRStatementState& Statement, TZYRPage& Page, bool InDirtyList) {
  const int32_t no = Page.GetPageNo();
  // The statement's own pages need no image: they are dropped or freed.
  if (Statement.Added.Contains(no) || Statement.NewlyDirty.Contains(no)) {
    Page.FStatementMark = Statement.Serial;
    return;
  }
  auto [kept, fresh] = Statement.Images.Add(no);
  if (!fresh) {
    Page.FStatementMark = Statement.Serial;
    return;
  }
  TZYRPageImage& image = *kept;
  image.WasDirty = InDirtyList;
  image.Block = Page.OwnsBuffer() ? nullptr : Page.GetBuffer();
  image.Size = Page.GetBufferSize();
  // A statement per row takes images of the same few pages over and over:
  // their buffers are those of earlier statements rather than the heap's.
  try {
    if (!FImageBuffers.empty()) {
      image.Bytes = std::move(FImageBuffers.back());
      FImageBuffers.pop_back();
      if (image.Bytes.Size() < image.Size) image.Bytes.Resize(image.Size);
    } else {
      image.Bytes = TZYRMemoryBlock(image.Size);
    }
  } catch (...) {
    // No image without its bytes: a rollback would copy from too small a buffer.
    Statement.Images.RemoveLast();
    throw;
  }
  std::memcpy(image.Bytes.Data(), Page.GetBuffer(), static_cast<size_t>(image.Size));
  Page.FStatementMark = Statement.Serial;
}

size_t TZYRPageManager::GetDirtyPageCount(int32_t SessionID) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  return entry ? entry->DirtyPages.Count() : 0;
}

bool TZYRPageManager::HoldsNoChanges(int32_t SessionID, uint64_t& Commits) {
  std::lock_guard guard(FLock);
  Commits = FCommits;
  const TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  return !entry || (entry->DirtyPages.Empty() && entry->AddedPages.Empty() && entry->RemovedPages.empty() &&
                    entry->Parked.empty() && !entry->Statement);
}

size_t TZYRPageManager::GetParkedPageCount(int32_t SessionID) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  return entry ? entry->Parked.size() : 0;
}

void TZYRPageManager::BeginStatement(int32_t SessionID) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry& entry = AddSessionEntry(SessionID);
  if (entry.Statement)
    throw EZYRException::CreateFmt(20098, "Statement already started in session %d", SessionID);
  std::unique_ptr<TZYRStatementState> statement = std::move(entry.SpareStatement);
  if (!statement) statement = std::make_unique<TZYRStatementState>();
  statement->Serial = ++FStatementSerial;
  statement->AddedMark = entry.AddedPages.Size();
  statement->RemovedMark = entry.RemovedPages.size();
  entry.Statement = std::move(statement);
}

void TZYRPageManager::EndStatement(int32_t SessionID) {
  std::lock_guard guard(FLock);
  if (TZYRPageSessionEntry* entry = FindSessionEntry(SessionID)) FinishStatement(*entry, std::move(entry->Statement));
}

void TZYRPageManager::FinishStatement(TZYRPageSessionEntry& Entry,
                                      std::unique_ptr<TZYRStatementState> Statement) noexcept {
  if (!Statement) return;
  // Enough buffers for the images of a few row changes; the rest go.
  constexpr size_t kKeptImageBuffers = 64;
  for (auto& [no, image] : Statement->Images) {
    if (!image.Bytes.Data() || FImageBuffers.size() >= kKeptImageBuffers) continue;
    try {
      FImageBuffers.push_back(std::move(image.Bytes));
    } catch (...) {
      // No room to keep it: the block frees itself.
    }
  }
  Statement->Images.Clear();
  Statement->Added.Clear();
  Statement->NewlyDirty.Clear();
  // The room of a row change's few kept bytes is kept; a large statement's is not.
  if (Statement->KeptBytes.capacity() > (size_t{64} << 10)) {
    std::vector<uint8_t>().swap(Statement->KeptBytes);
    std::vector<TZYRStatementState::TKeptBytes>().swap(Statement->Kept);
  }
  Statement->KeptBytes.clear();
  Statement->Kept.clear();
  Statement->KeptPages.Clear();
  Entry.SpareStatement = std::move(Statement);
}

bool TZYRPageManager::InStatement(int32_t SessionID) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  return entry && entry->Statement;
}

void TZYRPageManager::RollbackStatement(int32_t SessionID) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  if (!entry || !entry->Statement) return;
  NoteChange();
  // Nothing changes unless every page of the session is back: a page still
  // in use may be changed further by its holder after the rollback.
  auto checkIdle = [](const TZYRPage& p) {
    if (p.GetUseCount() > 0)
      throw EZYRException::CreateFmt(20099, "Cannot roll back statement, page is in use, pageNo = %d",
                                     p.GetPageNo());
  };
  for (auto& p : entry->DirtyPages.Items()) checkIdle(*p);
  for (auto& p : FCache.Items())
    if (p->GetSessionID() == SessionID) checkIdle(*p);
  std::unique_ptr<TZYRStatementState> statement = std::move(entry->Statement);
  // Pages clean in storage before the statement are read again when next taken.
  for (auto& [no, _] : statement->NewlyDirty) DropPageFromList(entry->DirtyPages, no);
  for (auto& [no, image] : statement->Images) {
    if (image.WasDirty) {
      if (TZYRPage* page = entry->DirtyPages.Find(no)) page->RestoreImage(image.Bytes.Data(), image.Size, image.Block);
    } else if (image.Block) {
      // A borrowed block changed in place: its bytes come back, and a cached
      // copy that took a buffer of its own goes, so the next taker borrows again.
      std::memcpy(image.Block, image.Bytes.Data(), static_cast<size_t>(image.Size));
      if (TZYRPage* cached = FCache.Find(no); cached && cached->OwnsBuffer()) DropPageFromList(FCache, no);
    }
  }
  // Bytes were kept only of pages with no image, before each change: the
  // last kept first brings every page back to where the statement found it.
  for (auto k = statement->Kept.rbegin(); k != statement->Kept.rend(); ++k)
    if (TZYRPage* page = entry->DirtyPages.Find(k->PageNo); page && int64_t(k->Offset) + k->Size <= page->GetBufferSize())
      std::memcpy(page->GetBuffer() + k->Offset, statement->KeptBytes.data() + k->At, size_t(k->Size));
  entry->RemovedPages.resize(std::min(entry->RemovedPages.size(), statement->RemovedMark));
  // Freed last: a store that fails to free a page only leaks it.
  std::vector<int32_t> added = entry->AddedPages.ToVector(statement->AddedMark);
  entry->AddedPages.Truncate(statement->AddedMark);
  FinishStatement(*entry, std::move(statement));
  for (int32_t no : added) {
    entry->Own.Erase(no);
    DropPageFromList(entry->DirtyPages, no);
    DropPageFromList(FCache, no);  // read back after it was written early
  }
  std::exception_ptr failure;
  for (int32_t no : added) {
    try {
      FreePage(no);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

int32_t TZYRPageManager::ReadPageRun(int32_t SessionID, int32_t PageNo, int32_t Count, int64_t DataBytes,
                                     uint8_t* Headers, uint8_t* Data, TZYRPageVisibility* Visibility) {
  std::lock_guard guard(FLock);
  if (PageNo < 0 || Count <= 0 || DataBytes <= 0 || FPageDataSize <= 0) return 0;
  Count = int32_t(std::min<int64_t>(Count, int64_t(INT32_MAX) - PageNo + 1));
  // The session's own changes, and a page somebody holds (changing it in
  // place, or refused to others), are GetPage's to answer.
  const TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  int32_t n = 0;
  for (; n < Count; ++n) {
    const int32_t no = PageNo + n;
    if (entry && (entry->DirtyPages.Find(no) || entry->Parked.count(no))) break;
    if (const TZYRPage* cached = FCache.Find(no); cached && cached->GetUseCount() > 0) break;
  }
  if (n == 0) return 0;
  // Storage holds the last commit of every other page (a clean cached copy
  // is never newer); a dead writer's half commit is rolled back first, as
  // before any page read, unless the table's lock vouches for the counter.
  int32_t counter = 0;
  if (!TrustedCounter(Visibility, counter)) GetStateCounter();
  return ReadRunFromStorage(PageNo, n, std::min<int64_t>(DataBytes, int64_t(n) * FPageDataSize), Headers, Data);
}

TZYRPage* TZYRPageManager::AddNewPage(int32_t SessionID, bool Filled) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry& entry = AddSessionEntry(SessionID);
  NoteChange();
  auto fresh = std::make_unique<TZYRPage>(this);
  // A session deep in a large change (a bulk insert) is likely to want more:
  // a store may then allocate a run of pages at once (InRunOfNewPages).
  FRunOfNewPages = entry.AddedPages.Size() >= kRunOfNewPagesAfter;
  FNewPageFilled = Filled;
  try {
    AllocatePage(*fresh);
  } catch (...) {
    FRunOfNewPages = FNewPageFilled = false;
    throw;
  }
  FRunOfNewPages = FNewPageFilled = false;
  if (fresh->GetPageNo() == -1) throw EZYRException(20064, "Invalid page number");
  fresh->FUseCount = 1;
  fresh->SetDirty(true);
  fresh->FSessionID = SessionID;
  int32_t no = fresh->GetPageNo();
  TZYRPage* page = entry.DirtyPages.Append(std::move(fresh));
  entry.AddedPages.PushBack(no);
  entry.Own.Insert(no);
  if (entry.Statement) entry.Statement->Added.Add(no);
  return page;
}

void TZYRPageManager::ReleasePage(TZYRPage* Page) {
  if (Page->GetPageNo() == -1) throw EZYRException(20065, "Invalid page number");
  std::lock_guard guard(FLock);
  TZYRPageList* holder = Page->GetHoldingList();
  if (!holder) throw EZYRException(20040, "Used page was released too early");
  if (Page->IsDirty()) NoteChange();
  if (Page->FUseCount - 1 < 0)
    throw EZYRException::CreateFmt(10665, "Error - invalid use count = %d, pageNo = %d",
                                   Page->FUseCount - 1, Page->GetPageNo());
  --Page->FUseCount;
  if (Page->FUseCount > 0) return;
  if (holder != &FCache) {
    Page->FReleasedAgain = true;  // a spill passes it over once more
    KeepWithinLimit(*holder, Page->GetSessionID());
    return;
  }
  if (Page->IsDirty()) {
    // Two changes of one page would both be committed, the later one silently
    // overwriting the earlier: table locks should keep this from happening,
    // so when they did not, the late change is dropped and the caller told.
    // A stale page was changed on bytes older than a commit: the same case.
    if (Page->FStale || IsChangedByOtherSession(*Page)) {
      const int32_t no = Page->GetPageNo();
      FCache.Remove(Page);
      throw EZYRException::CreateFmt(20091, "Page is changed by other session, pageNo = %d", no);
    }
    TZYRPageSessionEntry& owner = AddSessionEntry(Page->GetSessionID());
    if (owner.Statement) owner.Statement->NewlyDirty.Add(Page->GetPageNo());
    Page->FReleasedAgain = false;
    owner.DirtyPages.MoveToEnd(Page);
    KeepWithinLimit(owner.DirtyPages, owner.SessionID);
    return;
  }
  if (Page->FStale) {
    FCache.Remove(Page);
    return;
  }
  FCache.MoveToEnd(Page);
  TrimCache();
}

bool TZYRPageManager::IsChangedByOtherSession(const TZYRPage& Page) const {
  for (const auto& [id, entry] : FSessions)
    if (id != Page.GetSessionID() && (entry->DirtyPages.Find(Page.GetPageNo()) || entry->Parked.count(Page.GetPageNo())))
      return true;
  return false;
}

void TZYRPageManager::SpillOverLimit(const TZYRPageList& Dirty, int32_t SessionID) noexcept {
  if (FSpilledRoom > 0 && SessionID == FSpilledSession && FPageSize > 0) {
    // The session's changes take back the room its written pages had.
    const size_t limit = size_t(FDirtyMemoryLimit / FPageSize);
    FSpilledRoom = std::min(FSpilledRoom, limit > Dirty.Count() ? limit - Dirty.Count() : 0);
    TrimCache();
  }
  if (FPageSize <= 0 || int64_t(Dirty.Count()) * FPageSize <= FDirtyMemoryLimit) return;
  try {
    TZYRPageSessionEntry& owner = AddSessionEntry(SessionID);
    if (Dirty.Count() >= owner.NextSpillAt) SpillSessionPages(owner);
  } catch (...) {
    // The pages stay in memory; the commit writes them or reports the failure.
  }
}

void TZYRPageManager::SpillSessionPages(TZYRPageSessionEntry& Entry) {
  const TZYRStatementState* statement = Entry.Statement.get();
  // A spill writes the oldest part of the limit; the rest stays dirty, since
  // a page written and then changed again is written twice.
  const size_t limit = size_t(std::max<int64_t>(0, FDirtyMemoryLimit / FPageSize));
  const size_t batch = std::max<size_t>(1, limit / kSpillParts);
  const size_t keep = limit > batch ? limit - batch : 0;
  if (!FParkingTried) {
    FParkingTried = true;
    FParked = MakeParkedPages();
  }
  const bool park = FParked != nullptr;
  std::vector<TZYRPage*> pages, older;
  size_t left = Entry.DirtyPages.Count();
  // The list runs from the page first changed to the last; a page released
  // again since it was last passed over goes to the end instead of leaving
  // (a second chance), so the pages the session keeps coming back to, such
  // as a B-tree's upper levels, stay. Two rounds find pages to leave even
  // when every page had been released again.
  auto& items = Entry.DirtyPages.Items();
  auto it = items.begin();
  for (size_t steps = 2 * items.size(); steps > 0 && it != items.end() && left > keep; --steps) {
    TZYRPage* p = (it++)->get();
    const int32_t no = p->GetPageNo();
    // A statement restores a page from its image or kept bytes, or by reading
    // it again: only pages it has none of these for may leave memory.
    if (p->GetUseCount() > 0 || !p->IsDirty() ||
        (statement && (statement->Images.Contains(no) || statement->NewlyDirty.Contains(no) ||
                       statement->KeptPages.Contains(no))))
      continue;
    if (p->FReleasedAgain) {
      p->FReleasedAgain = false;
      Entry.DirtyPages.MoveToEnd(p);
      if (it == items.end()) it = std::prev(items.end());
      continue;
    }
    if (Entry.Own.Contains(no))
      pages.push_back(p);
    else if (park)
      older.push_back(p);
    else
      continue;
    --left;
  }
  // Pages that must stay are passed over again only after another batch of
  // changes, so a session changing many old pages does not scan them on
  // every release.
  Entry.NextSpillAt = Entry.DirtyPages.Count() + batch;
  // A parking file that cannot be made or grow (temporary folder refused or
  // full) keeps the older pages in memory; the session's own pages still go.
  std::exception_ptr parkFailure;
  try {
    if (!older.empty() && ParkPages(Entry, older)) Entry.NextSpillAt -= older.size();
  } catch (...) {
    parkFailure = std::current_exception();
  }
  if (!pages.empty() && SpillPages(pages)) {
    // Written to their place, the pages stay as clean copies in the room the
    // dirty list leaves under the limit, until the session's next changes take
    // it back: a page the session comes back to soon is not read again.
    const int32_t counter = GetKnownStateCounter();
    for (TZYRPage* p : pages) {
      p->SetDirty(false);
      p->SetStateCounter(counter);
      FCache.MoveToEnd(p);
    }
    Entry.NextSpillAt -= pages.size();
    FSpilledSession = Entry.SessionID;
    FSpilledRoom = limit > Entry.DirtyPages.Count() ? limit - Entry.DirtyPages.Count() : 0;
    TrimCache();
  }
  if (parkFailure) std::rethrow_exception(parkFailure);
}

bool TZYRPageManager::ParkPages(TZYRPageSessionEntry& Entry, const std::vector<TZYRPage*>& Pages) {
  if (!FParked) return false;
  std::vector<const uint8_t*> bytes;
  bytes.reserve(Pages.size());
  for (TZYRPage* p : Pages) bytes.push_back(p->GetBuffer());
  Entry.Parked.reserve(Entry.Parked.size() + Pages.size());  // nothing below throws once parked
  std::vector<int64_t> slots;
  FParked->Park(bytes.data(), bytes.size(), slots);
  for (size_t i = 0; i < Pages.size(); ++i) {
    Entry.Parked.emplace(Pages[i]->GetPageNo(), slots[i]);
    Entry.DirtyPages.Remove(Pages[i]);
  }
  return true;
}

TZYRPage* TZYRPageManager::Unpark(TZYRPageSessionEntry& Entry, int32_t PageNo) {
  auto it = Entry.Parked.find(PageNo);
  if (it == Entry.Parked.end()) return nullptr;
  auto fresh = std::make_unique<TZYRPage>(this);
  fresh->SetPageNo(PageNo);
  fresh->AllocBuffer(false);
  FParked->Read(it->second, fresh->GetBuffer());
  fresh->SetDirty(true);
  fresh->FSessionID = Entry.SessionID;
  TZYRPage* page = Entry.DirtyPages.Append(std::move(fresh));
  FParked->Free(it->second);
  Entry.Parked.erase(it);
  return page;
}

void TZYRPageManager::WriteParkedPages(const TZYRPageSessionEntry& Entry) {
  if (Entry.Parked.empty()) return;
  std::vector<std::pair<int32_t, int64_t>> parked(Entry.Parked.begin(), Entry.Parked.end());
  std::sort(parked.begin(), parked.end());
  // A MiB of pages in memory at a time, whatever the commit's size.
  const size_t batch = std::max<size_t>(1, (size_t(1) << 20) / size_t(FPageSize));
  for (size_t i = 0; i < parked.size(); i += batch) {
    TZYRPageList pages;
    for (size_t k = i; k < std::min(parked.size(), i + batch); ++k) {
      auto page = std::make_unique<TZYRPage>(this);
      page->SetPageNo(parked[k].first);
      page->AllocBuffer(false);
      FParked->Read(parked[k].second, page->GetBuffer());
      page->SetDirty(true);
      pages.Append(std::move(page));
    }
    WritePages(pages);
  }
}

void TZYRPageManager::DropParkedPages(TZYRPageSessionEntry& Entry) noexcept {
  if (FParked)
    for (const auto& [no, slot] : Entry.Parked) FParked->Free(slot);
  Entry.Parked.clear();
}

void TZYRPageManager::SetCacheCapacity(int32_t Pages) {
  std::lock_guard guard(FLock);
  FCacheCapacity = std::max(Pages, 0);
  TrimCache();
}

void TZYRPageManager::TrimCache() {
  const size_t capacity = static_cast<size_t>(FCacheCapacity) + FSpilledRoom;
  if (FCache.Count() <= capacity) return;
  auto& items = FCache.Items();
  for (auto it = items.begin(); it != items.end() && FCache.Count() > capacity;) {
    TZYRPage* p = it->get();
    ++it;
    if (p->GetUseCount() == 0) FCache.Remove(p);
  }
}

void TZYRPageManager::DropOtherCachedCopies(TZYRPage* Keep) {
  // Only older copies can be found: Keep is not in the cache yet.
  while (TZYRPage* older = FCache.Find(Keep->GetPageNo())) DropPageFromList(FCache, older->GetPageNo());
}

void TZYRPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  std::lock_guard guard(FLock);
  NoteChange();
  AddSessionEntry(SessionID).RemovedPages.push_back(PageNo);
  // A page may be changed in place and then removed without being released
  // dirty (a B-tree page merged into its sibling): the cached copy no longer
  // holds the stored bytes, and a cancel or a statement rolled back would
  // leave it in view. It is read again when next taken.
  DropPageFromList(FCache, PageNo);
}

void TZYRPageManager::CheckDirtyPagesIdle(const TZYRPageSessionEntry& Entry, int32_t NotDirtyCode,
                                          int32_t UsedCode) {
  for (auto& p : Entry.DirtyPages.Items()) {
    if (!p->IsDirty())
      throw EZYRException::CreateFmt(NotDirtyCode, "Page is not dirty, pageNo = %d", p->GetPageNo());
    if (p->GetUseCount() > 0)
      throw EZYRException::CreateFmt(UsedCode, "Cannot remove used page, pageNo = %d, UseCount = %d",
                                     p->GetPageNo(), p->GetUseCount());
  }
}

void TZYRPageManager::ApplyChanges(int32_t SessionID) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  if (entry) FinishStatement(*entry, std::move(entry->Statement));  // a commit keeps what the statement did
  NoteChange();  // other sessions see the session's pages from here on
  // A session that only read pages commits nothing: raising the state counter
  // would make every other process read its cached pages again.
  if (!entry || (entry->DirtyPages.Empty() && entry->AddedPages.Empty() && entry->RemovedPages.empty() &&
                 entry->Parked.empty()))
    return;
  // Every page is checked before the first is written, so a caller's mistake
  // cannot leave half a commit on disk.
  CheckDirtyPagesIdle(*entry, 10822, 10823);
  ++FCommits;
  int32_t counter = BeginCommit();
  try {
    // New pages written early count too: their maps and the file's size must
    // be on disk, and synced, before the header that commits them.
    std::vector<int32_t> parked;
    parked.reserve(entry->Parked.size());
    for (const auto& [no, slot] : entry->Parked) parked.push_back(no);
    if (!entry->DirtyPages.Empty() || !entry->AddedPages.Empty() || !parked.empty())
      PrepareCommit(entry->DirtyPages, entry->AddedPages, parked);
    // The pages stay the session's until every one is written and the commit
    // is complete: a failed commit leaves them dirty (or parked) for a retry
    // or a cancel.
    WritePages(entry->DirtyPages);
    WriteParkedPages(*entry);
    EndCommit(counter);
  } catch (...) {
    AbortCommit(counter);
    throw;
  }
  // The commit followed the state its counter names one below: a clean page
  // stamped with that state and not written here holds the new state too, so
  // it is not read again for the commit that only this session made. Stores
  // without a counter (memory and temporary ones: always 0) have nothing to move.
  if (counter != 0)
    for (auto& p : FCache.Items())
      if (!p->IsDirty() && p->GetStateCounter() == counter - 1) p->SetStateCounter(counter);
  while (!entry->DirtyPages.Empty()) {
    TZYRPage* page = entry->DirtyPages.Items().front().get();
    page->SetDirty(false);
    page->SetStateCounter(counter);
    DropOtherCachedCopies(page);
    FCache.MoveToEnd(page);
  }
  // Parked pages have no copy of their own: older ones are read again.
  for (const auto& [no, slot] : entry->Parked) DropPageFromList(FCache, no);
  DropParkedPages(*entry);
  std::vector<int32_t> removed = std::move(entry->RemovedPages);
  entry->RemovedPages.clear();
  entry->AddedPages.Clear();
  entry->Own.Clear();
  entry->NextSpillAt = 0;
  if (FSpilledSession == SessionID) FSpilledRoom = 0;  // its written pages leave with the cache's trim
  for (int32_t no : removed) {
    DropPageFromList(entry->DirtyPages, no);
    DropPageFromList(FCache, no);
  }
  FreeCommittedRemovals(removed);
  DropPreparedPages();  // what a run of allocations left over goes back
  TrimCache();
  KeepFewSpareBuffers();
}

void TZYRPageManager::FreeCommittedRemovals(const std::vector<int32_t>& Pages) {
  // The commit is done whatever happens here, and is not reported as failed.
  // Pages a failed free leaves stay taken (leaked, never handed out twice).
  // They are not tried again: the failed call may have freed them all the
  // same, and a page handed out since would be freed under its new owner.
  try {
    FreePages(Pages);
  } catch (...) {
  }
}

void TZYRPageManager::CancelChanges(int32_t SessionID) {
  std::lock_guard guard(FLock);
  TZYRPageSessionEntry* entry = FindSessionEntry(SessionID);
  if (!entry) return;
  NoteChange();
  CheckDirtyPagesIdle(*entry, 10820, 10821);
  FinishStatement(*entry, std::move(entry->Statement));
  std::vector<int32_t> added = entry->AddedPages.ToVector();
  entry->AddedPages.Clear();
  entry->Own.Clear();
  entry->NextSpillAt = 0;
  if (FSpilledSession == SessionID) FSpilledRoom = 0;  // its written pages leave with the cache's trim
  for (int32_t no : added) DropPageFromList(FCache, no);  // read back after it was written early
  DropParkedPages(*entry);
  FreePages(added);
  while (!entry->DirtyPages.Empty()) entry->DirtyPages.Remove(entry->DirtyPages.Items().front().get());
  entry->RemovedPages.clear();
  DropPreparedPages();
  TrimCache();
  KeepFewSpareBuffers();
}

}  // namespace kv::engine
