// TZYRInternalDBFile: a byte string kept in a chain of pages of one page type
// and read and written whole through the page cache under a session, so its
// changes commit and roll back with that session's pages.
//
// Invariants:
// - the page list holds the chain as last read or written, first page first;
// - a read never trusts the chain: every link must name an existing page not
//   seen before, every page must carry the file's page type, and the stored
//   size must fit the pages that exist before any buffer is allocated; a
//   chain that ends early or runs on past the content is damaged;
// - after a failed read the object holds no partial content.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/pages/ZYRPageVisibility.h"

namespace kv::engine {

class TZYRInternalDBFile {
 public:
  TZYRInternalDBFile(TZYRPageManager* PageManager, uint16_t PageType,
                     TZYRPageVisibility* Visibility = nullptr);
  virtual ~TZYRInternalDBFile() = default;
  TZYRInternalDBFile(const TZYRInternalDBFile&) = delete;
  TZYRInternalDBFile& operator=(const TZYRInternalDBFile&) = delete;

  void CreateFile(int32_t SessionID, int32_t OwnerID);
  void OpenFile(int32_t FirstPageNo, bool KeepLoaded);
  void ResetPages();
  void ReadFile(int32_t SessionID);
  void WriteFile(int32_t SessionID);
  void EmptyFile(int32_t SessionID);
  void SetBufferSize(int32_t Size);
  void DeleteFile(int32_t SessionID, int32_t FirstPageNo);

  int32_t GetFirstPageNo() const { return FFirstPageNo; }
  uint16_t GetPageType() const { return FPageType; }
  int32_t GetSize() const { return FSize; }
  uint8_t* GetBuffer() const { return FBuffer.Data(); }
  const std::vector<int32_t>& GetPageList() const { return FPageList; }

 private:
  void CheckOpened(const char* Operation) const;
  TZYRPage* GetChainPage(int32_t SessionID, int32_t PageNo);
  // Raises unless Next is -1 or a page below PageCount not yet in Seen.
  void CheckLink(int32_t From, int32_t Next, const std::vector<int32_t>& Seen, int32_t PageCount);
  // The pages of the chain from FirstPageNo, every link checked.
  std::vector<int32_t> WalkChain(int32_t SessionID, int32_t FirstPageNo);
  [[noreturn]] void RaiseDamaged(int32_t PageNo, const char* Why) const;

  TZYRPageManager* FPageManager;                 // not owned
  int32_t FFirstPageNo = -1;                     // -1 while closed
  uint16_t FPageType;
  bool FKeepLoaded = false;                      // ReadFile reads once until the next OpenFile
  bool FLoaded = false;
  TZYRPageVisibility* FVisibility;          // handed to the cache on every read
  int32_t FSize = 0;                             // content bytes
  TZYRMemoryBlock FBuffer;                       // the content; none while FSize is 0
  std::vector<int32_t> FPageList;                // the chain in order
};

}  // namespace kv::engine
