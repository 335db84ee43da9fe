// B-tree search and update across pages. TZYRBTreePageController is the
// work one page does in a tree operation; the leaf and node controllers
// implement each slot for their kind of page. Pages are reached only through
// the owning TZYRBTreeIndex, and a TZYRKeyPath travels with each descent:
// every node pushes (its page, the entry taken, its count), and splits and
// merges walk back up through the path's Level.
//
// Invariants kept by every operation: all leaves are on one level; each
// level is a doubly linked list in key order across parents; entry i >= 1 of
// a node is not above any key of child i and not below any key of child
// i - 1; entry 0's key of a node is never compared; a run of equal keys is
// in record identifier order across leaves too; the root keeps its page
// number. Changed pages are marked dirty in the session's view only.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/storage/index/ZYRKeyPath.h"

namespace kv::engine {

class TZYRBTreePage;

class TZYRBTreePageController {
 public:
  explicit TZYRBTreePageController(TZYRBTreePage& Page) : FPage(Page) {}
  virtual ~TZYRBTreePageController() = default;

  virtual void Insert(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) = 0;
  virtual bool Delete(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) = 0;
  virtual void Drop(int32_t Session) = 0;
  virtual void CheckIntegrity(int32_t Session, TZYRKeyPath& Path) = 0;
  virtual bool FindKeyPath(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) = 0;
  virtual bool First(int32_t Session, TZYRKeyPath& Path) = 0;
  virtual bool Last(int32_t Session, TZYRKeyPath& Path) = 0;
  // Kind: a condition kind (0 none: Key is nil).
  virtual bool Locate(int32_t Session, bool Forward, TZYRKeyPath& Path, int Kind, const uint8_t* Key) = 0;
  // The first (last) key of the subtree, passing over leaves left empty;
  // false, Key untouched, when the subtree holds no entry.
  virtual bool GetFirstKey(int32_t Session, uint8_t* Key) = 0;
  virtual bool GetLastKey(int32_t Session, uint8_t* Key) = 0;

  // Splits the over-full page: the root in place into two children, any
  // other page by posting its new right half to the parent.
  void Split(int32_t Session, TZYRKeyPath& Path);
  // Merges an under-full page into its prior or next sibling when both fit
  // one page; false when neither does.
  bool TryMerge(int32_t Session, TZYRKeyPath& Path);

 protected:
  TZYRBTreePage& FPage;  // the page worked on; its owner
};

class TZYRBTreeLeafController : public TZYRBTreePageController {
 public:
  using TZYRBTreePageController::TZYRBTreePageController;

  void Insert(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) override;
  bool Delete(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) override;
  void Drop(int32_t Session) override;
  void CheckIntegrity(int32_t Session, TZYRKeyPath& Path) override;
  bool FindKeyPath(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) override;
  bool First(int32_t Session, TZYRKeyPath& Path) override;
  bool Last(int32_t Session, TZYRKeyPath& Path) override;
  bool Locate(int32_t Session, bool Forward, TZYRKeyPath& Path, int Kind, const uint8_t* Key) override;
  bool GetFirstKey(int32_t Session, uint8_t* Key) override;
  bool GetLastKey(int32_t Session, uint8_t* Key) override;

  // The entry of (Key, Reference), or -1. A bisection in key and record
  // identifier order, and when the index asks for an exhaustive search,
  // a walk over the equal keys (pages whose duplicates are in any order).
  int32_t FindEntry(const uint8_t* Key, const uint8_t* Reference) const;
  // The entry a scan in that direction starts at for the condition, or -1.
  int32_t LocateForward(const uint8_t* Key, int Kind) const;
  int32_t LocateBackward(const uint8_t* Key, int Kind) const;
};

class TZYRBTreeNodeController : public TZYRBTreePageController {
 public:
  using TZYRBTreePageController::TZYRBTreePageController;

  void Insert(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) override;
  bool Delete(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) override;
  void Drop(int32_t Session) override;
  void CheckIntegrity(int32_t Session, TZYRKeyPath& Path) override;
  bool FindKeyPath(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) override;
  bool First(int32_t Session, TZYRKeyPath& Path) override;
  bool Last(int32_t Session, TZYRKeyPath& Path) override;
  bool Locate(int32_t Session, bool Forward, TZYRKeyPath& Path, int Kind, const uint8_t* Key) override;
  bool GetFirstKey(int32_t Session, uint8_t* Key) override;
  bool GetLastKey(int32_t Session, uint8_t* Key) override;

  // The children that can hold keys satisfying the condition.
  std::pair<int32_t, int32_t> GetChildRange(const uint8_t* Key, int Kind) const;
  // Takes the entry posted by a split of the child the path's Level names.
  void InsertChildEntry(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, int32_t ChildPageNo);
  // Removes the entry of a child merged into a sibling; FirstKey is the
  // first key of the sibling that took it over when that was the next one.
  void RemoveChildEntry(int32_t Session, TZYRKeyPath& Path, bool MergedIntoPrior, const uint8_t* FirstKey);
};

}  // namespace kv::engine
