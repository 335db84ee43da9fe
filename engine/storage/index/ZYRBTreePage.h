// TZYRBTreePage: one cached page of an index seen as a B-tree node, and the
// operations that touch that node only: the in-page bisection, inserting and
// removing an entry, the fill tests that drive splits and merges, and copying
// runs of entries between pages. Index pages carry no page header: the node
// works on the whole page buffer (GetBuffer), never on GetData.
//
// Invariants of a page, checked when it is loaded: its key size is the
// index's, and its header and entries lie inside the page. Keys within a page
// never decrease; entries with equal keys on a leaf are kept in record
// identifier order by this engine (older pages may hold them in any order).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/pages/ZYRPage.h"
#include "engine/storage/index/ZYRBTreeController.h"
#include "engine/storage/index/ZYRBTreeFormat.h"
#include "engine/storage/index/ZYRBTreeKeyRef.h"

namespace kv::engine {

class TZYRBTreeIndex;
class TZYRBTreePageController;

// Results of SearchKey.
enum : int { skFound = 1, skNotFound = 2, skEmpty = 5 };
// Modes of SearchKey.
enum : int { smFirstEqual = 0, smLastEqual = 1, smAnyEqual = 2 };

struct TZYRSearchResult {
  int32_t EntryNo = 0;
  int Code = skEmpty;
};

class TZYRBTreePage : public TZYRPageController {
 public:
  // Wraps a page the caller took from the store; the wrapper releases it.
  TZYRBTreePage(TZYRBTreeIndex& Index, TZYRPage* Page);
  ~TZYRBTreePage() override;
  TZYRBTreePage(const TZYRBTreePage&) = delete;
  TZYRBTreePage& operator=(const TZYRBTreePage&) = delete;
  // A search loads a wrapper at every level: their memory comes from a
  // small free list of the thread instead of the heap each time.
  static void* operator new(size_t Size);
  static void operator delete(void* Block, size_t Size) noexcept;

  // Raises 20041 unless the header read from the page can be used: known
  // flags, the index's key size, header and entries inside the page.
  void CheckHeader() const;

  // Header fields.
  bool IsRoot() const { return GetBuffer()[btree::kRootFlagOffset] != 0; }
  void SetRoot(bool V) { GetBuffer()[btree::kRootFlagOffset] = V ? 1 : 0; }
  bool IsLeaf() const { return GetBuffer()[btree::kLeafFlagOffset] != 0; }
  void SetLeaf(bool V) { GetBuffer()[btree::kLeafFlagOffset] = V ? 1 : 0; }
  int32_t GetPrior() const;
  void SetPrior(int32_t V);
  int32_t GetNext() const;
  void SetNext(int32_t V);
  uint16_t GetKeySize() const;
  void SetKeySize(uint16_t V);
  int32_t GetCount() const;
  void SetCount(int32_t V);
  int32_t GetExtraHeaderSize() const;
  bool HasEntryExtension() const { return GetBuffer()[btree::kExtensionOffset] != 0; }

  int32_t ReferenceSize() const;
  int32_t EntrySize() const;
  int32_t EntriesOffset() const { return btree::kHeaderSize + GetExtraHeaderSize(); }
  uint8_t* EntryKey(int32_t I) const { return GetBuffer() + EntriesOffset() + I * EntrySize(); }
  uint8_t* EntryReference(int32_t I) const { return EntryKey(I) + FKeyRef.KeySize; }
  void SetEntryKey(int32_t I, const uint8_t* Key);
  int32_t ChildAt(int32_t I) const;
  TZYRRecordID RecordIDAt(int32_t I) const { return TZYRRecordID::Load(EntryReference(I)); }

  void InitHeader();
  void InitRootLeaf();
  // This page takes Source's header and Count of its entries from From.
  void CopyEntriesFrom(const TZYRBTreePage& Source, int32_t From, int32_t Count);
  void AppendEntriesFrom(const TZYRBTreePage& Source, int32_t From, int32_t Count);
  void PrependEntriesFrom(const TZYRBTreePage& Source, int32_t From, int32_t Count);

  // Fill tests.
  bool CanInsert() const;
  bool IsOverflow() const;
  bool IsUnderflow() const;
  bool CanMergeWith(const TZYRBTreePage& Other) const;
  // The in-memory buffer grows by one entry, so an insertion can overflow it.
  void ExtendPage();

  int CompareKeyAt(const uint8_t* Key, int32_t I) const { return FKeyRef.CompareKeys(Key, EntryKey(I)); }
  // Record identifier order: page number, then item number.
  static int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) {
    if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
    return A.ItemNo == B.ItemNo ? 0 : A.ItemNo < B.ItemNo ? -1 : 1;
  }
  // Key and then record identifier order of a leaf entry.
  int CompareEntryAt(const uint8_t* Key, const TZYRRecordID& ID, int32_t I) const;
  bool SameReferenceAt(const uint8_t* Reference, int32_t I) const {
    return TZYRBTreeKeyRef::SameReference(Reference, EntryReference(I), ReferenceSize());
  }
  TZYRSearchResult SearchKey(const uint8_t* Key, int32_t Low, int Mode) const;
  // The first leaf entry not below (Key, ID).
  int32_t LowerBound(const uint8_t* Key, const TZYRRecordID& ID) const;
  // Key may be nil: the key area is then zeros.
  void InsertEntry(const uint8_t* Key, const uint8_t* Reference, int32_t I);
  void DeleteEntry(int32_t I);
  // Puts the run of equal keys around entry I of a leaf back into record
  // identifier order (after a merge joined two runs).
  void SortRunAt(int32_t I);

  TZYRBTreePageController& Controller();
  TZYRBTreeIndex& Index() const { return FIndex; }
  const TZYRBTreeKeyRef& KeyRef() const { return FKeyRef; }

 private:
  [[noreturn]] void Damaged() const;

  TZYRBTreeIndex& FIndex;                               // owner of the tree; borrowed
  const TZYRBTreeKeyRef& FKeyRef;                       // the index's key; borrowed
  // Kept in the page (no allocation per page loaded, which a search does at every level).
  TZYRBTreeLeafController FLeaf{*this};                 // works on the page while it is a leaf
  TZYRBTreeNodeController FNode{*this};                 // ... while it is an inner node
};

}  // namespace kv::engine
