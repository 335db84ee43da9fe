// TZYRBTreeIndex: one index's B+-tree in a page store: its key, its root
// page and the page access the controllers go through, with the tree
// operations an index needs: insert, delete, find, position and step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/index/ZYRBTreeKeyRef.h"
#include "engine/storage/index/ZYRKeyPath.h"

namespace kv::engine {

class TZYRPageManager;
class TZYRBTreePage;

class TZYRBTreeIndex {
 public:
  // RootPageNo -1: the tree has no page yet. Raises 20042 when the page
  // holds fewer than four leaf entries of this key.
  TZYRBTreeIndex(TZYRPageManager& Pages, TZYRBTreeKeyRef KeyRef, int32_t RootPageNo = -1);
  ~TZYRBTreeIndex();

  TZYRPageManager& GetPageManager() const { return FPages; }
  TZYRBTreeKeyRef& GetKeyRef() { return FKeyRef; }
  int32_t GetRootPageNo() const { return FRootPageNo; }

  // Page access of the controllers. A loaded page's header is checked (20041).
  std::unique_ptr<TZYRBTreePage> LoadPage(int32_t Session, int32_t PageNo);
  std::unique_ptr<TZYRBTreePage> NewPage(int32_t Session);
  void FreePage(int32_t Session, int32_t PageNo);
  // Whether leaf searches must walk runs of equal keys entry by entry.
  bool GetExhaustiveFind() const { return FExhaustiveFind; }

  void Insert(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID);
  // False when no entry has that key and record identifier.
  bool Delete(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID);
  bool FindKeyPath(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID, TZYRKeyPath& Path);
  bool First(int32_t Session, TZYRKeyPath& Path);
  bool Last(int32_t Session, TZYRKeyPath& Path);
  bool Locate(int32_t Session, bool Forward, int Kind, const uint8_t* Key, TZYRKeyPath& Path);
  // Moves the path's leaf entry to the next (prior) entry of the leaf level;
  // false at the end. Only the path's last item is kept up to date.
  bool Next(int32_t Session, TZYRKeyPath& Path);
  bool Prior(int32_t Session, TZYRKeyPath& Path);
  // The key and record identifier of the path's leaf entry.
  void ReadEntry(int32_t Session, const TZYRKeyPath& Path, uint8_t* Key, TZYRRecordID* ID);
  // Raises at the first violation of the tree's order or links.
  void CheckIntegrity(int32_t Session);
  // Gives every page back; the tree has no page afterwards.
  void Drop(int32_t Session);

 private:
  friend class TZYRBTreePage;

  TZYRPageManager& FPages;       // the table's page store
  TZYRBTreeKeyRef FKeyRef;
  int32_t FRootPageNo;           // never changes once the tree has a page
  bool FExhaustiveFind = false;  // set for the second, walking pass of a find
  int32_t FLoaded = 0;           // pages loaded now: bounds a descent through a damaged tree
  int64_t FOperationLoads = 0;   // loads by the running operation: bounds a walk through
                                 // children shared by several nodes of a damaged tree
};

}  // namespace kv::engine
