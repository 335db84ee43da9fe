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
// - the cache holds at most FCacheCapacity pages not in use; pages in use may
//   push it above that until they are released;
// - after a commit the cache holds one live copy of every written page: older
//   copies are dropped, or marked stale while in use and dropped on release;
// - a page that could not be read is never left cached;
// - commit writes all of a session's pages before the new state counter
//   becomes visible to other processes (BeginCommit ... EndCommit), and a
//   cached copy is stamped with a counter read before its bytes were read, so
//   another process never keeps bytes older than the counter they carry.
//
// Page life:  GetPage miss -> [cache] --release dirty--> [dirty list]
//             AddNewPage ------------------------------> [dirty list]
//             [dirty list] --ApplyChanges--> [cache] --evicted--> freed
//             [dirty list] --CancelChanges or removal--> freed
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRConstants.h"
#include "engine/storage/ZYRPage.h"
#include "engine/storage/ZYRPageVisibility.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Stream.h"

namespace kv::engine {

struct TZYRPageSessionEntry {
  int32_t SessionID = 0;
  TZYRPageList DirtyPages;           // changed, not yet committed
  std::vector<int32_t> AddedPages;   // allocated by the session
  std::vector<int32_t> RemovedPages; // freed when the session commits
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
  virtual int32_t IncrementStateCounter();
  virtual int32_t GetStateCounter();
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream);
  virtual void AllocatePage(TZYRPage& Page) = 0;
  virtual void FreePage(int32_t PageNo) = 0;
  virtual void ReadPage(TZYRPage& Page) = 0;
  virtual void WritePage(TZYRPage& Page) = 0;
  // Every page of a commit; a store may order and group them.
  virtual void WritePages(const TZYRPageList& Pages);
  virtual void Flush();
  virtual const char* ClassName() const { return "TZYRPageManager"; }

  // Visibility (nil: always check) decides whether a cached page is refreshed.
  TZYRPage* GetPage(int32_t SessionID, int32_t PageNo, TZYRPageVisibility* Visibility = nullptr);
  TZYRPage* AddNewPage(int32_t SessionID);
  void ReleasePage(TZYRPage* Page);
  void RemovePage(int32_t SessionID, int32_t PageNo);
  void ApplyChanges(int32_t SessionID);
  void CancelChanges(int32_t SessionID);
  // Raises 20097 while a session still holds uncommitted pages; owners call
  // it before they free the store.
  void CheckNoPendingChanges();

  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetPageHeaderSize() const { return FPageHeaderSize; }
  int32_t GetPageDataSize() const { return FPageDataSize; }
  bool IsExclusive() const { return FExclusive; }
  size_t GetCacheCount() const { return FCache.Count(); }
  // The cached page of that number, or nil (for tests and diagnostics).
  TZYRPage* FindCachedPage(int32_t PageNo) const { return FCache.Find(PageNo); }

 protected:
  // Commit bracket: BeginCommit answers the new state counter;
  // PrepareCommit is told the pages about to be written (NewPages: those
  // allocated by the session, whose old bytes nobody needs) before the first
  // is written; EndCommit publishes the counter once every page is written;
  // AbortCommit ends a commit whose writes failed.
  virtual int32_t BeginCommit() { return IncrementStateCounter(); }
  virtual void PrepareCommit(const TZYRPageList& Pages, const std::vector<int32_t>& NewPages) {}
  virtual void EndCommit(int32_t NewCounter) {}
  virtual void AbortCommit(int32_t NewCounter) { EndCommit(NewCounter); }

  void SetGeometry(int32_t PageSize, int32_t PageHeaderSize);
  TZYRPageSessionEntry& AddSessionEntry(int32_t SessionID);
  TZYRPageSessionEntry* FindSessionEntry(int32_t SessionID);
  static bool FindPageInList(const TZYRPageList* List, int32_t PageNo, TZYRPage** Page);
  void DropPageFromList(TZYRPageList& List, int32_t PageNo);

  int32_t FPageCount = 0;  // for stores that count their own pages
  bool FExclusive = false; // no other process can change the storage

 private:
  void TrimCache();
  // Raises unless every page of the session's dirty list is dirty and unused.
  static void CheckDirtyPagesIdle(const TZYRPageSessionEntry& Entry, int32_t NotDirtyCode,
                                  int32_t UsedCode);
  void DropOtherCachedCopies(TZYRPage* Keep);
  bool IsChangedByOtherSession(const TZYRPage& Page) const;

  os::CriticalSection FLock;       // the page store lock
  int32_t FCacheCapacity = ZYRPageCacheSize;
  TZYRPageList FCache;             // clean pages, least recently released first
  std::map<int32_t, std::unique_ptr<TZYRPageSessionEntry>> FSessions;  // by session id
  int32_t FPageSize = 0;
  int32_t FPageHeaderSize = 0;
  int32_t FPageDataSize = 0;
};

}  // namespace kv::engine
