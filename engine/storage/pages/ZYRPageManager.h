// TZYRPageManager: the page store every storage kind reads and changes its
// pages through: a small cache of clean pages shared by all sessions, and per
// session the pages it changed, allocated and removed but has not committed.
//
// Invariants:
// - a page object lives in exactly one list: the cache or one session's dirty
//   list; a page released dirty moves to its session's dirty list, so other
//   sessions keep reading the committed bytes from storage;
// - a session sees its own uncommitted pages first; others see committed ones;
// - a page in use (use count > 0) is never freed, evicted, or refreshed under
//   its user; one in use by another session is refused (20090);
// - at most one session holds changes of a page: a page released dirty while
//   another session's changes hold it, or after a newer commit of it, is
//   dropped and refused (20091), so no commit overwrites another unseen;
// - a session with no changed, added or removed pages commits nothing;
// - a removed page has no cached copy (it may have been changed in place
//   before it went), so a cancel or a statement rolled back reads it again;
// - the cache holds at most FCacheCapacity pages not in use; pages in use may
//   push it above that until they are released;
// - after a commit the cache holds one live copy of every written page: older
//   copies are dropped, or marked stale while in use and dropped on release;
// - a page that could not be read is never left cached;
// - GetStateCounter answers another process's new counter only once that
//   commit has finished (or was rolled back), although a disk store writes
//   the counter before the commit's pages (BeginCommit ... EndCommit), and a
//   cached copy is stamped with a counter read before its bytes were read, or
//   with one its table vouches for (read after the table lock that keeps
//   every writer of the page out was granted, and still held), so another
//   process never keeps bytes older than the counter they carry;
// - a page the session allocated itself since its last commit is never
//   looked at in storage for another process's commit (none can reach it):
//   a miss or a cached copy of it costs no read of the state counter;
// - a session's changed pages above the dirty memory limit leave memory
//   before the commit: those the session allocated itself are written to
//   their place (nothing committed refers to them) and read back from there;
//   pages that exist in a commit go to the store's parking file (stores that
//   have one: disk files), never to their place, and come back into the
//   session's dirty list when next taken; the commit journals and writes
//   them as any changed page. So a transaction holds at most about the limit
//   in memory however many pages it changes;
// - a statement rolled back leaves the session's lists and pages as they were
//   when it began: what it allocated is freed, what it changed gets the image
//   kept when the statement first took the page (or, for a page clean in
//   storage, is dropped so that it is read again).
//
// Page life:  GetPage miss -> [cache] --release dirty--> [dirty list]
//             AddNewPage ------------------------------> [dirty list]
//             [dirty list] --ApplyChanges--> [cache] --evicted--> freed
//             [dirty list] --CancelChanges or removal--> freed
//             [dirty list] --over the memory limit, own new page--> storage
//             [dirty list] --over the memory limit, older page--> [parked]
//             [parked] --GetPage--> [dirty list]; --ApplyChanges--> storage
//             [dirty list] --statement rolled back--> image put back, or freed
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/base/runtime/ZYRConstants.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/pages/ZYRPage.h"
#include "engine/storage/pages/ZYRPageRuns.h"
#include "engine/storage/pages/ZYRParkedPages.h"
#include "engine/storage/pages/ZYRStatementPageTable.h"
#include "engine/storage/pages/ZYRPageVisibility.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Stream.h"

namespace kv::engine {

// The bytes a page had when the running statement first took it.
struct TZYRPageImage {
  bool WasDirty = false;        // in the session's dirty list then
  uint8_t* Block = nullptr;     // the store's block the page borrowed then, or nil
  int32_t Size = 0;             // bytes in Bytes (the page's buffer size then)
  TZYRMemoryBlock Bytes;
};

// What a statement savepoint needs to take a statement back.
struct TZYRStatementState {
  uint64_t Serial = 0;                               // this statement among all of the store
  size_t AddedMark = 0;                              // AddedPages before the statement
  size_t RemovedMark = 0;                            // RemovedPages before the statement
  TZYRStatementPageTable<TZYRPageImage> Images;     // first images, by page number
  TZYRStatementPageTable<bool> Added;                // pages the statement allocated
  TZYRStatementPageTable<bool> NewlyDirty;           // clean pages the statement released dirty
  // Bytes kept by KeepBytes, put back after the images, last first.
  struct TKeptBytes {
    int32_t PageNo, Offset, Size;
    size_t At;  // in KeptBytes
  };
  std::vector<TKeptBytes> Kept;
  std::vector<uint8_t> KeptBytes;
  TZYRStatementPageTable<int64_t> KeptPages;         // bytes kept of each page; such pages stay in memory
};

// Page numbers as bits: a session allocating a hundred thousand pages keeps
// their set in kilobytes, not megabytes of hash nodes. Bits cover the page
// numbers a page list looks up directly (TZYRPageNumberMap); numbers past
// them (a sparse file far out, at most 2 MiB of bits before) and negative
// ones go to a hash set, so one far number costs no bit for every page below.
class TZYRPageNumberSet {
 public:
  bool Contains(int32_t PageNo) const {
    if (!Direct(PageNo)) return !FOthers.empty() && FOthers.count(PageNo) != 0;
    const size_t w = size_t(PageNo) / 64;
    return w < FWords.size() && (FWords[w] >> (PageNo % 64) & 1) != 0;
  }
  void Insert(int32_t PageNo) {
    if (!Direct(PageNo)) {
      FOthers.insert(PageNo);
      return;
    }
    const size_t w = size_t(PageNo) / 64;
    if (w >= FWords.size()) FWords.resize(w + 1, 0);
    FWords[w] |= uint64_t{1} << (PageNo % 64);
  }
  void Erase(int32_t PageNo) {
    if (!Direct(PageNo))
      FOthers.erase(PageNo);
    else if (Contains(PageNo))
      FWords[size_t(PageNo) / 64] &= ~(uint64_t{1} << (PageNo % 64));
  }
  void Clear() noexcept {
    FWords.clear();
    FOthers.clear();
  }

 private:
  static constexpr int32_t kBitPages = int32_t{1} << 24;  // as TZYRPageNumberMap's direct table
  static bool Direct(int32_t PageNo) { return PageNo >= 0 && PageNo < kBitPages; }
  std::vector<uint64_t> FWords;        // bit n of word w: page w * 64 + n
  std::unordered_set<int32_t> FOthers; // numbers outside the bits
};

struct TZYRPageSessionEntry {
  int32_t SessionID = 0;
  TZYRPageList DirtyPages;           // changed, not yet committed
  TZYRPageRuns AddedPages;           // allocated by the session, in order
  TZYRPageNumberSet Own;             // AddedPages for look-ups
  size_t NextSpillAt = 0;            // dirty pages at which the next spill is tried
  std::vector<int32_t> RemovedPages; // freed when the session commits
  // Changed pages of the last commit that left memory for the parking file
  // (TZYRParkedPages): page number -> slot. Taken back into DirtyPages when
  // next asked for; the commit writes them from there.
  std::unordered_map<int32_t, int64_t> Parked;
  std::unique_ptr<TZYRStatementState> Statement;  // nil: no statement running
  // The last statement's state, emptied, for the next: its tables keep their
  // room, so a statement per row allocates nothing for its bookkeeping.
  std::unique_ptr<TZYRStatementState> SpareStatement;
};

class TZYRPageManager {
 public:
  TZYRPageManager();
  virtual ~TZYRPageManager();
  TZYRPageManager(const TZYRPageManager&) = delete;
  TZYRPageManager& operator=(const TZYRPageManager&) = delete;

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  os::CriticalSection& GetLock() { return FLock; }

  // Storage slots; the base keeps no storage.
  virtual int32_t GetPageCount();
  // The page count as last read, for bounds that ask GetPageCount only when
  // it is exceeded (a shared file may have grown since; it never shrinks
  // under a reader's pages).
  virtual int32_t GetKnownPageCount() { return GetPageCount(); }
  virtual int32_t IncrementStateCounter();
  virtual int32_t GetStateCounter();
  // The counter for a caller holding a table lock that keeps every writer of
  // its pages out: as GetStateCounter, but a commit running meanwhile (of
  // other tables, then) does not hold the answer back. Pages read under
  // that lock may carry it (TZYRPageVisibility::TrustedStateCounter).
  virtual int32_t GetLockedStateCounter() { return GetStateCounter(); }
  // The counter as last confirmed, without looking at storage: stamps pages
  // that only the asking session can have changed since.
  virtual int32_t GetKnownStateCounter() { return GetStateCounter(); }
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream);
  virtual void AllocatePage(TZYRPage& Page) = 0;
  virtual void FreePage(int32_t PageNo) = 0;
  // Frees the pages in order; a store may free them in one step. A failure
  // ends the call: the pages not freed yet stay taken.
  virtual void FreePages(const std::vector<int32_t>& Pages);
  virtual void ReadPage(TZYRPage& Page) = 0;
  virtual void WritePage(TZYRPage& Page) = 0;
  // Every page of a commit; a store may order and group them.
  virtual void WritePages(const TZYRPageList& Pages);
  virtual void Flush();
  virtual const char* ClassName() const { return "TZYRPageManager"; }

  // Visibility (nil: always check) decides whether a cached page is refreshed,
  // and may vouch for the state counter that a page read now carries.
  // Without WithImage a running statement keeps no image of the page yet:
  // for a caller that reads the page and changes it only after KeepImage.
  TZYRPage* GetPage(int32_t SessionID, int32_t PageNo, TZYRPageVisibility* Visibility = nullptr,
                    bool WithImage = true);
  // Keeps the statement's image of a page taken without one, before its
  // first change (as GetPage would have kept it).
  void KeepImage(TZYRPage& Page);
  // For a page taken without an image and changed in a few places: keeps
  // the bytes of Ranges (offsets in its buffer) before they change, so that
  // a statement rolled back puts them back instead of a whole image.
  struct TByteRange {
    int32_t Offset, Size;
  };
  void KeepBytes(TZYRPage& Page, std::initializer_list<TByteRange> Ranges);
  // Filled: the caller writes the new page's whole data area (a full page of
  // a chain), so a store need not clear it first.
  TZYRPage* AddNewPage(int32_t SessionID, bool Filled = false);
  // For a reader that only copies bytes out of consecutive pages (a long
  // item's chain): up to Count pages from PageNo on as GetPage would give
  // them to the session, straight from storage and without entering the
  // cache. Page i's header goes to Headers + i x header size, its data area
  // to Data + i x data size, until DataBytes bytes of data are read (the
  // last page's tail is left out). Answers the pages read: the run stops
  // before a page the session changed or one a session is using (to be
  // taken through GetPage), and at the store's last page; 0 also when the
  // store reads no runs.
  int32_t ReadPageRun(int32_t SessionID, int32_t PageNo, int32_t Count, int64_t DataBytes, uint8_t* Headers,
                      uint8_t* Data, TZYRPageVisibility* Visibility = nullptr);
  void ReleasePage(TZYRPage* Page);
  void RemovePage(int32_t SessionID, int32_t PageNo);
  void ApplyChanges(int32_t SessionID);
  void CancelChanges(int32_t SessionID);
  // Raises 20097 while a session still holds uncommitted pages; owners call
  // it before they free the store.
  void CheckNoPendingChanges();

  // Statement savepoints: a row operation that fails half-way takes back its
  // page changes, and the session's earlier changes stay for its commit.
  // - BeginStatement marks the session's state; one statement per session at
  //   a time (a second Begin raises 20098), not nested. The session holds no
//   page across Begin: a page taken before it is not guarded.
  // - EndStatement keeps what the statement did; RollbackStatement puts the
  //   session's pages back as they were at Begin: pages it allocated are
  //   freed, pages it removed stay, changed pages get their bytes back. Every
  //   page the session took must be released first (20099 otherwise). Both do
  //   nothing when no statement runs. A commit or cancel ends the statement.
  // - Cost without a failure: one copy of a page the first time the statement
  //   takes it, when the session had already changed it or the store lends
  //   its own block (memory stores), so that changes in place can be undone.
  void BeginStatement(int32_t SessionID);
  void EndStatement(int32_t SessionID);
  void RollbackStatement(int32_t SessionID);
  bool InStatement(int32_t SessionID);

  // A caller about to take Count new pages one after another (a BLOB's
  // chain) may ask for them up front: a store that can hands out numbers in
  // one step, the same ones single allocations would give. Numbers not taken
  // by AddNewPage are given back by DropPreparedPages (TZYRPreparedPages
  // does both).
  // A store also prepares runs by itself while InRunOfNewPages says the
  // session asking has taken many new pages since its last commit; a commit
  // or cancel gives back what such a run left.
  virtual void PrepareNewPages(int32_t Count) {}
  virtual void DropPreparedPages() noexcept {}

  // Bytes of a session's changed pages held in memory before the pages it
  // allocated itself start going to their place ahead of the commit (stores
  // that can write them early: disk files) and its older changed pages
  // park in the store's temporary file (disk files); 4 MiB by default.
  void SetDirtyMemoryLimit(int64_t Bytes) { FDirtyMemoryLimit = Bytes; }
  int64_t GetDirtyMemoryLimit() const { return FDirtyMemoryLimit; }

  // Clean pages the cache keeps while they are not in use (30 by default);
  // a smaller capacity frees the least recently released at once.
  void SetCacheCapacity(int32_t Pages);
  int32_t GetCacheCapacity() const { return FCacheCapacity; }

  // A number that moves whenever a page a session can see may have changed
  // (released changed, added, removed, committed, cancelled, a statement
  // rolled back, the store loaded); 0 for a store whose storage another
  // process may change, which cannot tell. A search's answer found at one
  // stamp holds while the stamp stays.
  uint64_t GetChangeStamp() const { return FChangeStamp.load(std::memory_order_relaxed); }

  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetPageHeaderSize() const { return FPageHeaderSize; }
  int32_t GetPageDataSize() const { return FPageDataSize; }
  bool IsExclusive() const { return FExclusive; }
  size_t GetCacheCount() const { return FCache.Count(); }
  // Changed pages the session holds in memory (for tests and diagnostics).
  size_t GetDirtyPageCount(int32_t SessionID);
  // Changed pages of the session in the parking file (for tests and diagnostics).
  size_t GetParkedPageCount(int32_t SessionID);
  // Whether the session holds nothing uncommitted (no changed, parked, new or
  // freed page, no statement), with the commits this store has begun: while
  // both stay the same, what the session reads of committed pages changes
  // only through another process (see TZYRPageCopy).
  bool HoldsNoChanges(int32_t SessionID, uint64_t& Commits);
  // The cached page of that number, or nil (for tests and diagnostics).
  TZYRPage* FindCachedPage(int32_t PageNo) const { return FCache.Find(PageNo); }

 protected:
  // Writes pages a session allocated itself, unused and changed, to their
  // place before its commit, answering false when the store cannot. Nothing
  // committed refers to such pages, so no journal needs their old bytes; the
  // commit's sync makes them durable with the rest.
  virtual bool SpillPages(std::vector<TZYRPage*>& Pages) { return false; }
  // The parking file for changed pages that existed before the session's
  // commit; nil when the store keeps them all in memory (the default).
  virtual std::unique_ptr<TZYRParkedPages> MakeParkedPages() { return nullptr; }
  // Storage's half of ReadPageRun (no page of the run is cached dirty or in
  // use); answers the pages read, 0 when the store reads no runs.
  virtual int32_t ReadRunFromStorage(int32_t PageNo, int32_t Count, int64_t DataBytes, uint8_t* Headers,
                                     uint8_t* Data) {
    (void)PageNo, (void)Count, (void)DataBytes, (void)Headers, (void)Data;
    return 0;
  }

  // Commit bracket: BeginCommit answers the new state counter;
  // PrepareCommit is told the pages about to be written (NewPages: those
  // allocated by the session, whose old bytes nobody needs; ParkedPages: the
  // pages written from the parking file after Pages) before the first is
  // written; EndCommit ends the commit once every page is written (a disk
  // store writes the counter in PrepareCommit, readers trust it after EndCommit);
  // AbortCommit ends a commit whose writes failed.
  virtual int32_t BeginCommit() { return IncrementStateCounter(); }
  virtual void PrepareCommit(const TZYRPageList& Pages, const TZYRPageRuns& NewPages,
                             const std::vector<int32_t>& ParkedPages) {}
  virtual void EndCommit(int32_t NewCounter) {}
  virtual void AbortCommit(int32_t NewCounter) { EndCommit(NewCounter); }

  void SetGeometry(int32_t PageSize, int32_t PageHeaderSize);
  // (The session of the last call answers without a look-up: calls come in runs of one session.)
  TZYRPageSessionEntry& AddSessionEntry(int32_t SessionID) {
    if (FLastSession && FLastSession->SessionID == SessionID) return *FLastSession;
    return AddOtherSessionEntry(SessionID);
  }
  TZYRPageSessionEntry* FindSessionEntry(int32_t SessionID) {
    if (FLastSession && FLastSession->SessionID == SessionID) return FLastSession;
    return FindOtherSessionEntry(SessionID);
  }
  static bool FindPageInList(const TZYRPageList* List, int32_t PageNo, TZYRPage** Page);
  void DropPageFromList(TZYRPageList& List, int32_t PageNo);

  // For stores no other process changes: GetChangeStamp answers from now on.
  void TrackChanges() { FChangeStamp.store(1, std::memory_order_relaxed); }
  void NoteChange() {
    if (const uint64_t stamp = FChangeStamp.load(std::memory_order_relaxed); stamp != 0)
      FChangeStamp.store(stamp + 1, std::memory_order_relaxed);
  }

  // Inside AllocatePage: the session asking has allocated many pages since
  // its last commit, so a run of pages is likely to be wanted.
  bool InRunOfNewPages() const { return FRunOfNewPages; }
  // Inside AllocatePage: the caller fills the page's data area whole.
  bool NewPageFilled() const { return FNewPageFilled; }

  int32_t FPageCount = 0;  // for stores that count their own pages
  bool FExclusive = false; // no other process can change the storage

 private:
  void TrimCache();
  // Whether Visibility vouches for a state counter (never for an exclusive store, which needs none).
  bool TrustedCounter(TZYRPageVisibility* Visibility, int32_t& Counter) const;
  // Raises unless every page of the session's dirty list is dirty and unused.
  static void CheckDirtyPagesIdle(const TZYRPageSessionEntry& Entry, int32_t NotDirtyCode,
                                  int32_t UsedCode);
  void DropOtherCachedCopies(TZYRPage* Keep);
  // Frees Pages, removed by a finished commit, as far as it can: a page
  // whose free fails stays taken.
  void FreeCommittedRemovals(const std::vector<int32_t>& Pages);
  // Spills the session's pages once its dirty list holds more than the limit
  // (most releases leave it well within and ask nothing more).
  void KeepWithinLimit(const TZYRPageList& Dirty, int32_t SessionID) noexcept {
    if (FSpilledRoom == 0 && FPageSize > 0 && int64_t(Dirty.Count()) * FPageSize <= FDirtyMemoryLimit) return;
    SpillOverLimit(Dirty, SessionID);
  }
  void SpillOverLimit(const TZYRPageList& Dirty, int32_t SessionID) noexcept;
  TZYRPageSessionEntry& AddOtherSessionEntry(int32_t SessionID);
  TZYRPageSessionEntry* FindOtherSessionEntry(int32_t SessionID);
  // Sends the session's own new pages to storage, and its older pages to
  // the parking file, until its dirty list is down to half the memory limit.
  void SpillSessionPages(TZYRPageSessionEntry& Entry);
  // Pages to the parking file, out of the dirty list; false when the store has none.
  bool ParkPages(TZYRPageSessionEntry& Entry, const std::vector<TZYRPage*>& Pages);
  // The parked page PageNo back in the session's dirty list, or nil.
  TZYRPage* Unpark(TZYRPageSessionEntry& Entry, int32_t PageNo);
  // The session's parked pages to storage, a bounded batch at a time.
  void WriteParkedPages(const TZYRPageSessionEntry& Entry);
  // Forgets the session's parked pages (their slots go back).
  void DropParkedPages(TZYRPageSessionEntry& Entry) noexcept;
  // Keeps Page's image for the statement where a rollback needs one.
  void KeepImageOf(TZYRStatementState& Statement, const TZYRPageSessionEntry& Entry, TZYRPage& Page);
  // Keeps the first image of Page for the session's running statement.
  void KeepStatementImage(TZYRStatementState& Statement, TZYRPage& Page, bool InDirtyList);
  // Ends the session's statement: its image buffers go back to the spare
  // buffers and its emptied state is kept for the next statement.
  void FinishStatement(TZYRPageSessionEntry& Entry, std::unique_ptr<TZYRStatementState> Statement) noexcept;
  bool IsChangedByOtherSession(const TZYRPage& Page) const;

  friend class TZYRPage;
  // A page-size buffer a page object left behind, or an empty block.
  TZYRMemoryBlock TakeSpareBuffer();
  // Keeps the buffer of a page object that goes, up to half the dirty memory
  // limit: what a spill frees, the session's next new pages take.
  void KeepSpareBuffer(TZYRMemoryBlock&& Buffer) noexcept;
  // At the end of a commit or cancel: the spare buffers down to a few.
  void KeepFewSpareBuffers() noexcept;

  static constexpr size_t kSpillParts = 8;  // a spill writes this part of the dirty memory limit
  static constexpr size_t kRunOfNewPagesAfter = 64;  // pages a session allocated before runs pay
  bool FRunOfNewPages = false;     // see InRunOfNewPages
  bool FNewPageFilled = false;     // see NewPageFilled
  std::atomic<uint64_t> FChangeStamp{0};  // see GetChangeStamp; moved under FLock
  os::CriticalSection FLock;       // the page store lock
  // Buffers of pages that went, reused for new ones: a long transaction
  // frees and takes thousands of page buffers, which the heap serves poorly.
  // Declared before the lists, so that it outlives their pages.
  std::vector<TZYRMemoryBlock> FSpareBuffers;
  // Buffers of statement images that ended, reused by the next statements
  // (of any size: B-tree pages carry room for one entry more than a page).
  std::vector<TZYRMemoryBlock> FImageBuffers;
  std::unique_ptr<TZYRParkedPages> FParked;  // made on the first park; nil before
  bool FParkingTried = false;      // MakeParkedPages was asked
  int32_t FCacheCapacity = ZYRPageCacheSize;
  uint64_t FCommits = 0;           // commits begun, see HoldsNoChanges
  // Pages the cache keeps beyond its capacity: pages of FSpilledSession
  // written before its commit, in the room its dirty list leaves under the
  // memory limit (0 once it commits or cancels).
  size_t FSpilledRoom = 0;
  int32_t FSpilledSession = 0;
  int64_t FDirtyMemoryLimit = int64_t{4} << 20;  // per session, before its new pages spill
  TZYRPageList FCache;             // clean pages, least recently released first
  std::map<int32_t, std::unique_ptr<TZYRPageSessionEntry>> FSessions;  // by session id
  // The entry looked up last: a session asks for many pages in a row.
  // Entries stay for the store's life, so the pointer never dangles.
  TZYRPageSessionEntry* FLastSession = nullptr;
  int32_t FPageSize = 0;
  int32_t FPageHeaderSize = 0;
  int32_t FPageDataSize = 0;
  uint64_t FStatementSerial = 0;   // the last statement begun
};

// A statement of one session for a scope: rolled back when the scope is left
// without Commit (an exception on its way out, say), kept by Commit. Page
// holders declared inside the scope are released before it ends.
class TZYRStatementScope {
 public:
  TZYRStatementScope(TZYRPageManager& Store, int32_t SessionID) : FStore(Store), FSessionID(SessionID) {
    FStore.BeginStatement(SessionID);
  }
  ~TZYRStatementScope() {
    if (FOpen) {
      try {
        FStore.RollbackStatement(FSessionID);
      } catch (...) {
        // A destructor cannot report; the session's changes stay for its cancel.
      }
    }
  }
  TZYRStatementScope(const TZYRStatementScope&) = delete;
  TZYRStatementScope& operator=(const TZYRStatementScope&) = delete;

  void Commit() {
    FOpen = false;
    FStore.EndStatement(FSessionID);
  }
  void Rollback() {
    FOpen = false;
    FStore.RollbackStatement(FSessionID);
  }

 private:
  TZYRPageManager& FStore;  // not owned
  int32_t FSessionID;
  bool FOpen = true;        // neither committed nor rolled back yet
};

// New pages prepared for a scope (see PrepareNewPages); those the scope did
// not take are given back when it ends.
class TZYRPreparedPages {
 public:
  TZYRPreparedPages(TZYRPageManager& Store, int32_t Count) : FStore(Store) { FStore.PrepareNewPages(Count); }
  ~TZYRPreparedPages() { FStore.DropPreparedPages(); }
  TZYRPreparedPages(const TZYRPreparedPages&) = delete;
  TZYRPreparedPages& operator=(const TZYRPreparedPages&) = delete;

 private:
  TZYRPageManager& FStore;  // not owned
};

}  // namespace kv::engine
