/*
 * Carries out the operations of a B-tree index on single pages: leaves hold keys with record
 * identifiers, nodes hold separators with child page numbers. An operation starts at a page's
 * controller, and a node picks children by separator, pushes its own entry onto the key path and
 * calls the child's controller. Changes come back up along that path: a full page splits and hands
 * its parent a new entry, an underfull one merges into a sibling and has its entry removed, and
 * either can repeat at the parent. Entry 0 of a node has no separator of its own, so searches in
 * nodes begin at entry 1. Equal keys are kept in record identifier order, across neighbouring
 * leaves as well.
 */
#include "engine/storage/index/ZYRBTreeController.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRBTreePage.h"
#include "engine/storage/pages/ZYRPageManager.h"

namespace kv::engine {

namespace {

using TKey = std::vector<uint8_t>;

// Returns bytes of its own, which stay valid after the page is released or its entries move.
TKey CopyKey(const TZYRBTreePage& Page, int32_t I) {
  const uint8_t* k = Page.EntryKey(I);
  return TKey(k, k + Page.KeyRef().KeySize);
}

// A node entry refers to its child by page number, stored as four little-endian bytes.
std::array<uint8_t, 4> PageRef(int32_t PageNo) {
  std::array<uint8_t, 4> r;
  StoreLE32(r.data(), static_cast<uint32_t>(PageNo));
  return r;
}

// Guards the cast: the path must lead to a node here, and a leaf would be treated as the wrong
// class. Code tells the callers apart, 20020 for a split and 20024 for a merge.
TZYRBTreeNodeController& AsNode(TZYRBTreePage& Page, int32_t Code) {
  if (Page.IsLeaf()) throw EZYRException(Code, "Internal index error");
  return static_cast<TZYRBTreeNodeController&>(Page.Controller());
}

// A node without entries cannot lead anywhere: only a damaged page has one.
void CheckNodeNotEmpty(const TZYRBTreePage& Page) {
  if (Page.GetCount() == 0) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", Page.GetPageNo());
}

// A sibling reached through a damaged link may be a page of another level,
// the root or the page itself; merging into it would copy entries of one size
// into a page laid out for another.
void CheckSibling(const TZYRBTreePage& Page, const TZYRBTreePage& Sibling) {
  if (Sibling.IsLeaf() != Page.IsLeaf() || Sibling.EntrySize() != Page.EntrySize() || Sibling.IsRoot() ||
      Sibling.GetPageNo() == Page.GetPageNo())
    throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", Sibling.GetPageNo());
}

// The separator that leads down the path into the page below Level (the
// nearest ancestor entry with a number above 0), or the one that leads into
// the page after it (the nearest ancestor entry that is not its page's last).
// Either bounds the keys on both sides, so it serves as a node's entry 0 key
// when the subtree holds no entry to take the key from.
bool PathSeparator(TZYRBTreeIndex& Index, int32_t Session, TZYRKeyPath& Path, bool After, uint8_t* Key) {
  for (int32_t l = Path.Level; l >= 0; --l) {
    const TZYRKeyPathItem& item = Path.At(l);
    auto page = Index.LoadPage(Session, item.PageNo);
    // Entry 0 has no separator, so the climb goes on past it. With entry 0 on the lower level and
    // entry 2 above, the key before the page is entry 2's on the upper level; with After it is the
    // entry following the one on the path.
    const int32_t entry = After ? item.EntryNo + 1 : item.EntryNo;
    if (entry > 0 && entry < page->GetCount()) {
      std::memcpy(Key, page->EntryKey(entry), static_cast<size_t>(page->KeyRef().KeySize));
      return true;
    }
  }
  // The path runs along the left edge of the tree, or the right edge with After, where no
  // separator bounds the page.
  return false;
}

// The first (last) leaf entry of the subtree under PageNo, passing over
// empty leaves: its key into Key and its record identifier; false when the
// subtree holds no entry.
bool EdgeEntry(TZYRBTreeIndex& Index, int32_t Session, int32_t PageNo, bool Last, uint8_t* Key, TZYRRecordID& ID) {
  auto page = Index.LoadPage(Session, PageNo);
  const int32_t count = page->GetCount();
  if (page->IsLeaf()) {
    if (count == 0) return false;
    const int32_t i = Last ? count - 1 : 0;
    std::memcpy(Key, page->EntryKey(i), static_cast<size_t>(page->KeyRef().KeySize));
    ID = page->RecordIDAt(i);
    return true;
  }
  // Children are tried from the wanted edge inwards: with three children and Last the order is 2,
  // 1, 0. Key and ID are filled only when the answer is true.
  for (int32_t k = 0; k < count; ++k)
    if (EdgeEntry(Index, Session, page->ChildAt(Last ? count - 1 - k : k), Last, Key, ID)) return true;
  return false;
}

// Key and then record identifier order of two leaf entries.
int CompareEntries(const TZYRBTreeKeyRef& Keys, const uint8_t* KeyA, const TZYRRecordID& A, const uint8_t* KeyB,
                   const TZYRRecordID& B) {
  const int r = Keys.CompareKeys(KeyA, KeyB);
  return r != 0 ? r : TZYRBTreePage::CompareRecordIDs(A, B);
}

}  // namespace

// ---- shared: split and merge ----

void TZYRBTreePageController::Split(int32_t Session, TZYRKeyPath& Path) {
  TZYRBTreeIndex& index = FPage.Index();
  // The lower half stays left and the rest goes right: 5 entries give h = 2, so entries 0 and 1
  // stay and 2 to 4 move. The entry that caused the overflow is already in the page and is divided
  // with the others.
  const int32_t count = FPage.GetCount(), h = count / 2;
  // The root keeps its page number. Its entries move to two new pages and it becomes a node over
  // them, so the tree grows by one level and no parent has to be changed.
  if (FPage.IsRoot()) {
    auto left = index.NewPage(Session), right = index.NewPage(Session);
    left->CopyEntriesFrom(FPage, 0, h);
    right->CopyEntriesFrom(FPage, h, count - h);
    left->SetRoot(false);
    right->SetRoot(false);
    left->SetNext(right->GetPageNo());
    right->SetPrior(left->GetPageNo());
    left->SetDirty(true);
    right->SetDirty(true);
    // Done after both copies, because the page is then emptied and used as a node.
    FPage.SetLeaf(false);
    FPage.SetCount(0);
    // Entry 0 gets no key; the first key of the right page separates the two children.
    FPage.InsertEntry(nullptr, PageRef(left->GetPageNo()).data(), 0);
    FPage.InsertEntry(right->EntryKey(0), PageRef(right->GetPageNo()).data(), 1);
    FPage.SetDirty(true);
    return;
  }
  auto right = index.NewPage(Session);
  right->CopyEntriesFrom(FPage, h, count - h);
  FPage.SetCount(h);
  right->SetNext(FPage.GetNext());
  right->SetPrior(FPage.GetPageNo());
  // The new page goes between this one and its old right neighbour, whose back link must follow:
  // A, C becomes A, B, C.
  if (right->GetNext() != -1) {
    auto next = index.LoadPage(Session, right->GetNext());
    next->SetPrior(right->GetPageNo());
    next->SetDirty(true);
  }
  FPage.SetNext(right->GetPageNo());
  FPage.SetDirty(true);
  right->SetDirty(true);
  // Key and page number are copied out because the right page is released before the parent takes
  // them over.
  const TKey key = CopyKey(*right, 0);
  const int32_t rightNo = right->GetPageNo();
  right.reset();
  // Moves the path to the parent's entry for this page. The parent may split in turn and climb
  // further; LevelDown afterwards gives the caller its level back.
  Path.LevelUp();
  auto parent = index.LoadPage(Session, Path.PageAtLevel());
  AsNode(*parent, 20020).InsertChildEntry(Session, key.data(), Path, rightNo);
  Path.LevelDown();
}

// Tries the left sibling, then the right one. False means that nothing was changed. After true
// this page is freed and the path still stands at a higher level, so the callers use neither
// again.
bool TZYRBTreePageController::TryMerge(int32_t Session, TZYRKeyPath& Path) {
  TZYRBTreeIndex& index = FPage.Index();
  const int32_t priorNo = FPage.GetPrior(), nextNo = FPage.GetNext();
  const int32_t keySize = FPage.KeyRef().KeySize;
  if (priorNo != -1) {
    auto prior = index.LoadPage(Session, priorNo);
    CheckSibling(FPage, *prior);
    if (FPage.CanMergeWith(*prior)) {
      // Takes this page out of the sibling chain: of A, B, C the links become A to C and C to A.
      if (nextNo != -1) {
        auto next = index.LoadPage(Session, nextNo);
        next->SetPrior(priorNo);
        next->SetDirty(true);
      }
      Path.LevelUp();
      // Entry 0 of a node lands behind the sibling's entries and becomes an ordinary entry there,
      // so it needs a real separator. The key comes from the first entry below it or, when the
      // subtree is empty, from the separator on the path. This must precede the append, which
      // copies it.
      if (!FPage.IsLeaf() && FPage.GetCount() > 0) {
        TKey first(static_cast<size_t>(keySize));
        if (GetFirstKey(Session, first.data()) || PathSeparator(index, Session, Path, false, first.data()))
          FPage.SetEntryKey(0, first.data());
      }
      const int32_t junction = prior->GetCount();
      prior->AppendEntriesFrom(FPage, 0, FPage.GetCount());
      // Equal keys may meet where the two parts join, and the bisection in LowerBound relies on
      // identifier order within them.
      if (prior->IsLeaf()) prior->SortRunAt(junction);
      prior->SetNext(nextNo);
      prior->SetDirty(true);
      prior.reset();
      {
        auto parent = index.LoadPage(Session, Path.PageAtLevel());
        AsNode(*parent, 20024).RemoveChildEntry(Session, Path, true, nullptr);
      }
      // Freed last, after its entries have been taken over and the parent no longer refers to it.
      index.FreePage(Session, FPage.GetPageNo());
      return true;
    }
  }
  if (nextNo != -1) {
    auto next = index.LoadPage(Session, nextNo);
    CheckSibling(FPage, *next);
    if (FPage.CanMergeWith(*next)) {
      if (priorNo != -1) {
        auto prior = index.LoadPage(Session, priorNo);
        prior->SetNext(nextNo);
        prior->SetDirty(true);
      }
      Path.LevelUp();
      TKey first(static_cast<size_t>(keySize));
      // Here the sibling's own entry 0 moves behind the entries put before it, so that is the
      // entry which needs a real separator.
      if (!FPage.IsLeaf() && next->GetCount() > 0) {
        if (next->Controller().GetFirstKey(Session, first.data()) ||
            PathSeparator(index, Session, Path, true, first.data()))
          next->SetEntryKey(0, first.data());
      }
      const int32_t moved = FPage.GetCount();
      next->PrependEntriesFrom(FPage, 0, moved);
      if (next->IsLeaf()) next->SortRunAt(moved);
      next->SetPrior(priorNo);
      next->SetDirty(true);
      // The separator that leads to the next page must now admit the merged
      // keys; with no key at all on that side it stays as it is.
      const bool hasFirst = next->Controller().GetFirstKey(Session, first.data());
      next.reset();
      {
        auto parent = index.LoadPage(Session, Path.PageAtLevel());
        AsNode(*parent, 20024).RemoveChildEntry(Session, Path, false, hasFirst ? first.data() : nullptr);
      }
      index.FreePage(Session, FPage.GetPageNo());
      return true;
    }
  }
  return false;
}

// ---- leaf ----

void TZYRBTreeLeafController::Insert(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path,
                                     const uint8_t* Reference) {
  // Equal keys are kept in record identifier order, so one can be found by
  // bisection; rising keys try the end first.
  const TZYRRecordID id = TZYRRecordID::Load(Reference);
  const int32_t count = FPage.GetCount();
  // While the previous insert went to the end, one comparison with the last entry replaces the
  // bisection. An entry that is not above it falls back to LowerBound.
  const bool after = FPage.Index().GetAppending() && count > 0 && FPage.CompareEntryAt(Key, id, count - 1) > 0;
  const int32_t i = after ? count : FPage.LowerBound(Key, id);
  // Tells the next insert whether the shortcut is worth trying: one insert in the middle turns it
  // off, one at the end turns it on again.
  FPage.Index().SetAppending(i == count);
  // A running statement keeps what the insert changes: the header and the
  // entries from i on, or the whole page when it splits.
  TZYRPage& page = *FPage.GetPage();
  TZYRPageManager& pages = FPage.Index().GetPageManager();
  if (FPage.CanInsert()) {
    // Entries from i on move up by one, so one slot more than their number changes: with 10
    // entries and i = 7, entries 7 to 9 move to 8 to 10, which is 4 slots.
    const uint8_t* buffer = page.GetBuffer();
    pages.KeepBytes(page, {{0, int32_t(FPage.EntryKey(0) - buffer)},
                           {int32_t(FPage.EntryKey(i) - buffer), (count - i + 1) * FPage.EntrySize()}});
  } else {
    pages.KeepImage(page);
  }
  FPage.InsertEntry(Key, Reference, i);
  if (FPage.IsOverflow())
    Split(Session, Path);
  else
    FPage.SetDirty(true);
}

int32_t TZYRBTreeLeafController::FindEntry(const uint8_t* Key, const uint8_t* Reference) const {
  const int32_t count = FPage.GetCount();
  const int32_t refSize = FPage.ReferenceSize();
  // Without a key there is no order to search by, and the references are compared one by one.
  if (!Key) {
    for (int32_t i = 0; i < count; ++i)
      if (FPage.SameReferenceAt(Reference, i)) return i;
    return -1;
  }
  const int32_t i = FPage.LowerBound(Key, TZYRRecordID::Load(Reference));
  if (i < count && FPage.CompareKeyAt(Key, i) == 0 && FPage.SameReferenceAt(Reference, i)) return i;
  // The search above finds an entry only where identifier order holds. With exhaustive find the
  // whole run of equal keys is compared by reference, which also finds one out of order.
  if (!FPage.Index().GetExhaustiveFind()) return -1;
  const TZYRSearchResult r = FPage.SearchKey(Key, 0, smFirstEqual);
  if (r.Code != skFound) return -1;
  for (int32_t j = r.EntryNo; j < count && FPage.CompareKeyAt(Key, j) == 0; ++j)
    if (TZYRBTreeKeyRef::SameReference(Reference, FPage.EntryReference(j), refSize)) return j;
  return -1;
}

bool TZYRBTreeLeafController::Delete(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path,
                                     const uint8_t* Reference) {
  const int32_t i = FindEntry(Key, Reference);
  if (i < 0) return false;
  // The descent kept no image of the leaf: a running statement keeps it
  // now, before the entry goes (a merge changes it further).
  FPage.Index().GetPageManager().KeepImage(*FPage.GetPage());
  FPage.DeleteEntry(i);
  // The root has no sibling to merge with and may run empty. After a successful merge this page is
  // freed, so it is marked dirty only when TryMerge answers false.
  if (!FPage.IsRoot() && FPage.IsUnderflow()) {
    if (!TryMerge(Session, Path)) FPage.SetDirty(true);
  } else {
    FPage.SetDirty(true);
  }
  return true;
}

void TZYRBTreeLeafController::Drop(int32_t Session) { FPage.Index().FreePage(Session, FPage.GetPageNo()); }

void TZYRBTreeLeafController::CheckIntegrity(int32_t, TZYRKeyPath&) {
  // Compares neighbours only, which is enough to prove the order of the page; equal entries pass,
  // and a page with fewer than two has nothing to compare.
  for (int32_t i = 0; i + 1 < FPage.GetCount(); ++i)
    if (CompareEntries(FPage.KeyRef(), FPage.EntryKey(i), FPage.RecordIDAt(i), FPage.EntryKey(i + 1),
                       FPage.RecordIDAt(i + 1)) > 0)
      throw EZYRException::CreateFmt(20028, "Index integrity violated. PageNo=%d EntryNo=%d", FPage.GetPageNo(), i);
}

bool TZYRBTreeLeafController::FindKeyPath(int32_t, const uint8_t* Key, TZYRKeyPath& Path, const uint8_t* Reference) {
  const int32_t i = FindEntry(Key, Reference);
  if (i < 0) return false;
  Path.Push(FPage.GetPageNo(), i, FPage.GetCount());
  return true;
}

// An empty leaf pushes nothing, so the node above can go on to its next child.
bool TZYRBTreeLeafController::First(int32_t, TZYRKeyPath& Path) {
  if (FPage.GetCount() == 0) return false;
  Path.Push(FPage.GetPageNo(), 0, FPage.GetCount());
  return true;
}

bool TZYRBTreeLeafController::Last(int32_t, TZYRKeyPath& Path) {
  if (FPage.GetCount() == 0) return false;
  Path.Push(FPage.GetPageNo(), FPage.GetCount() - 1, FPage.GetCount());
  return true;
}

// Finds the first entry that satisfies Kind: 0 any, 1 equal to Key, 2 below, 3 above, 4 below or
// equal, 5 above or equal. For the keys 10, 20, 20, 30 and Key 20, kinds 1 to 5 give entries 1, 0,
// 3, 0 and 1. -1 means that this leaf holds none, and the node above goes on to the next child.
int32_t TZYRBTreeLeafController::LocateForward(const uint8_t* Key, int Kind) const {
  const int32_t count = FPage.GetCount();
  if (count == 0) return -1;
  switch (Kind) {
    case 0: return 0;
    case 1: {
      TZYRSearchResult r = FPage.SearchKey(Key, 0, smFirstEqual);
      return r.Code == skFound ? r.EntryNo : -1;
    }
    // Entries below Key start at the front of the leaf, so if entry 0 does not qualify none does.
    case 2: return FPage.CompareKeyAt(Key, 0) > 0 ? 0 : -1;
    case 4: return FPage.CompareKeyAt(Key, 0) >= 0 ? 0 : -1;
    case 3: {
      TZYRSearchResult r = FPage.SearchKey(Key, 0, smLastEqual);
      int32_t i = r.Code == skFound ? r.EntryNo + 1 : r.EntryNo;
      return i < count ? i : -1;
    }
    case 5: {
      TZYRSearchResult r = FPage.SearchKey(Key, 0, smFirstEqual);
      return r.EntryNo < count ? r.EntryNo : -1;
    }
  }
  return -1;
}

// Finds the last entry that satisfies Kind, numbered as in LocateForward. For the keys 10, 20, 20,
// 30 and Key 20, kinds 1 to 5 give entries 2, 0, 3, 2 and 3.
int32_t TZYRBTreeLeafController::LocateBackward(const uint8_t* Key, int Kind) const {
  const int32_t count = FPage.GetCount();
  if (count == 0) return -1;
  switch (Kind) {
    case 0: return count - 1;
    case 1: {
      TZYRSearchResult r = FPage.SearchKey(Key, 0, smLastEqual);
      return r.Code == skFound ? r.EntryNo : -1;
    }
    case 3: return FPage.CompareKeyAt(Key, count - 1) < 0 ? count - 1 : -1;
    case 5: return FPage.CompareKeyAt(Key, count - 1) <= 0 ? count - 1 : -1;
    case 2: {
      TZYRSearchResult r = FPage.SearchKey(Key, 0, smFirstEqual);
      // The entry before the first equal one or before the insertion point; with nothing smaller
      // in the leaf this gives -1, which is the answer for none.
      return r.EntryNo - 1;
    }
    case 4: {
      TZYRSearchResult r = FPage.SearchKey(Key, 0, smLastEqual);
      return r.Code == skFound ? r.EntryNo : r.EntryNo - 1;
    }
  }
  return -1;
}

bool TZYRBTreeLeafController::Locate(int32_t, bool Forward, TZYRKeyPath& Path, int Kind, const uint8_t* Key) {
  const int32_t i = Forward ? LocateForward(Key, Kind) : LocateBackward(Key, Kind);
  if (i < 0) return false;
  Path.Push(FPage.GetPageNo(), i, FPage.GetCount());
  return true;
}

bool TZYRBTreeLeafController::GetFirstKey(int32_t, uint8_t* Key) {
  if (FPage.GetCount() == 0) return false;
  std::memcpy(Key, FPage.EntryKey(0), static_cast<size_t>(FPage.KeyRef().KeySize));
  return true;
}

bool TZYRBTreeLeafController::GetLastKey(int32_t, uint8_t* Key) {
  if (FPage.GetCount() == 0) return false;
  std::memcpy(Key, FPage.EntryKey(FPage.GetCount() - 1), static_cast<size_t>(FPage.KeyRef().KeySize));
  return true;
}

// ---- node ----

void TZYRBTreeNodeController::Insert(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path,
                                     const uint8_t* Reference) {
  CheckNodeNotEmpty(FPage);
  // Separators hold keys only: where a run of the key spans several
  // children, the one whose entries enclose (Key, identifier) is found by
  // bisection on the children's first entries, so the run stays in order.
  // A key above the last separator goes to the last child, which rising
  // keys learn with one comparison.
  const int32_t count = FPage.GetCount();
  auto [i, last] = FPage.Index().GetAppending() && count > 1 && FPage.CompareKeyAt(Key, count - 1) > 0
                       ? std::pair{count - 1, count - 1}
                       : GetChildRange(Key, 1);
  // More than one child can hold the key, so the identifier has to decide. Child i needs no test:
  // it is the choice when every later child starts above the new entry.
  if (last > i) {
    const TZYRRecordID id = TZYRRecordID::Load(Reference);
    const TZYRBTreeKeyRef& keys = FPage.KeyRef();
    TKey first(static_cast<size_t>(keys.KeySize));
    int32_t lo = i + 1, hi = last;  // the last child whose first entry is not above (Key, id)
    while (lo <= hi) {
      const int32_t mid = (lo + hi) / 2;
      TZYRRecordID firstID;
      // A subtree without entries cannot be above the new entry, so the search moves on to the
      // right of it.
      if (EdgeEntry(FPage.Index(), Session, FPage.ChildAt(mid), false, first.data(), firstID) &&
          CompareEntries(keys, first.data(), firstID, Key, id) > 0) {
        hi = mid - 1;
      } else {
        i = mid;
        lo = mid + 1;
      }
    }
  }
  // Pushed before the descent, because a split below finds this node and the place for the new
  // separator through the path.
  Path.Push(FPage.GetPageNo(), i, FPage.GetCount());
  auto child = FPage.Index().LoadPathPage(Session, FPage.ChildAt(i));
  child->Controller().Insert(Session, Key, Path, Reference);
}

// Gives the first and last child that can hold entries satisfying Kind, numbered as in
// LocateForward. A separator may equal the last key of the child before it, so for an equal key
// that child belongs to the range. With separators 20, 20, 40 at entries 1 to 3, Key 20 and Kind 1
// give children 0 to 2; Key 30 is not found, its insertion point is 3, and only child 2 remains.
std::pair<int32_t, int32_t> TZYRBTreeNodeController::GetChildRange(const uint8_t* Key, int Kind) const {
  const int32_t count = FPage.GetCount();
  if (!Key || Kind == 0) return {0, count - 1};
  const TZYRSearchResult fe = FPage.SearchKey(Key, 1, smFirstEqual);
  const bool found = fe.Code == skFound;
  const int32_t le = found ? FPage.SearchKey(Key, 1, smLastEqual).EntryNo : 0;
  const int32_t at = fe.EntryNo;  // first equal, or the insertion point
  std::pair<int32_t, int32_t> r{0, count - 1};
  switch (Kind) {
    case 1: r = found ? std::pair{at - 1, le} : std::pair{at - 1, at - 1}; break;
    case 2: r = {0, at - 1}; break;
    case 3: r = {found ? le : at - 1, count - 1}; break;
    case 4: r = {0, found ? le : at - 1}; break;
    case 5: r = {at - 1, count - 1}; break;
  }
  // An insertion point of 0 would otherwise give child -1.
  r.first = std::max(r.first, 0);
  return r;
}

bool TZYRBTreeNodeController::Delete(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path,
                                     const uint8_t* Reference) {
  // Without a key every child has to be tried.
  const auto [first, last] = GetChildRange(Key, Key ? 1 : 0);
  for (int32_t c = first; c <= last; ++c) {
    Path.Push(FPage.GetPageNo(), c, FPage.GetCount());
    auto child = FPage.Index().LoadPathPage(Session, FPage.ChildAt(c));
    // Returns without a Pop: a merge below may have moved the path already. After a miss the entry
    // is popped so that the next child starts from the same path.
    if (child->Controller().Delete(Session, Key, Path, Reference)) return true;
    Path.Pop();
  }
  return false;
}

bool TZYRBTreeNodeController::FindKeyPath(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path,
                                          const uint8_t* Reference) {
  const auto [first, last] = GetChildRange(Key, Key ? 1 : 0);
  for (int32_t c = first; c <= last; ++c) {
    Path.Push(FPage.GetPageNo(), c, FPage.GetCount());
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(c));
    // On success the entries stay on the path, which then leads from this node down to the leaf
    // entry.
    if (child->Controller().FindKeyPath(Session, Key, Path, Reference)) return true;
    Path.Pop();
  }
  return false;
}

void TZYRBTreeNodeController::Drop(int32_t Session) {
  if (FPage.GetPageNo() == -1) return;
  // The children go first, since their page numbers are read from this page.
  for (int32_t c = 0; c < FPage.GetCount(); ++c) {
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(c));
    child->Controller().Drop(Session);
  }
  FPage.Index().FreePage(Session, FPage.GetPageNo());
}

void TZYRBTreeNodeController::CheckIntegrity(int32_t Session, TZYRKeyPath& Path) {
  const int32_t count = FPage.GetCount(), pageNo = FPage.GetPageNo();
  const TZYRBTreeKeyRef& keys = FPage.KeyRef();
  auto fail = [&](int32_t Code, const char* Text, int32_t Entry) {
    throw EZYRException::CreateFmt(Code, Text, pageNo, Entry);
  };
  for (int32_t i = 0; i < count; ++i) {
    // A page met again below itself would make the descent endless, so the path is searched before
    // the push.
    if (Path.ContainsPage(pageNo)) fail(20032, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d", i);
    Path.Push(pageNo, i, count);
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(i));
    // Neighbouring children must be linked to each other in both directions. The outer links of
    // the first and last child lead out of this node and are not compared here.
    if (i > 0 && child->GetPrior() != FPage.ChildAt(i - 1))
      fail(20033, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d", i);
    if (i < count - 1 && child->GetNext() != FPage.ChildAt(i + 1))
      fail(20034, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d", i);
    child->Controller().CheckIntegrity(Session, Path);
    Path.Pop();
  }
  // Every separator against its neighbours and the children on both sides.
  TKey key(static_cast<size_t>(keys.KeySize));
  // Starts at 1 because entry 0 has no separator. The last key on the left may equal the separator
  // and so may the first key on the right; only a key on the wrong side fails. Empty subtrees have
  // no key to compare.
  for (int32_t i = 1; i < count; ++i) {
    if (i + 1 < count && keys.CompareKeys(FPage.EntryKey(i), FPage.EntryKey(i + 1)) > 0)
      fail(20029, "Index integrity violated. PageNo=%d EntryNo=%d", i);
    {
      auto left = FPage.Index().LoadPage(Session, FPage.ChildAt(i - 1));
      if (left->Controller().GetLastKey(Session, key.data()) && keys.CompareKeys(key.data(), FPage.EntryKey(i)) > 0)
        fail(20030, "Index integrity violated. PageNo=%d EntryNo=%d", i);
    }
    auto right = FPage.Index().LoadPage(Session, FPage.ChildAt(i));
    if (right->Controller().GetFirstKey(Session, key.data()) && keys.CompareKeys(key.data(), FPage.EntryKey(i)) < 0)
      fail(20031, "Index integrity violated. PageNo=%d EntryNo=%d", i);
  }
  // A run of equal keys stays in record identifier order across children too.
  TKey before(static_cast<size_t>(keys.KeySize));
  TZYRRecordID beforeID, afterID;
  bool hasBefore = false;
  for (int32_t i = 0; i < count; ++i) {
    if (hasBefore && EdgeEntry(FPage.Index(), Session, FPage.ChildAt(i), false, key.data(), afterID) &&
        CompareEntries(keys, before.data(), beforeID, key.data(), afterID) > 0)
      fail(20028, "Index integrity violated. PageNo=%d EntryNo=%d", i);
    // An empty child leaves the last entry seen in place, so the next filled child is compared
    // with the nearest filled one before it.
    if (EdgeEntry(FPage.Index(), Session, FPage.ChildAt(i), true, before.data(), beforeID)) hasBefore = true;
  }
}

// A leaf left empty (earlier writers kept one beside an exactly full sibling)
// holds no first or last entry: the search goes on to the next child, as
// Locate does.
bool TZYRBTreeNodeController::First(int32_t Session, TZYRKeyPath& Path) {
  const int32_t count = FPage.GetCount();
  for (int32_t c = 0; c < count; ++c) {
    Path.Push(FPage.GetPageNo(), c, count);
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(c));
    if (child->Controller().First(Session, Path)) return true;
    Path.Pop();
  }
  return false;
}

bool TZYRBTreeNodeController::Last(int32_t Session, TZYRKeyPath& Path) {
  const int32_t count = FPage.GetCount();
  for (int32_t c = count - 1; c >= 0; --c) {
    Path.Push(FPage.GetPageNo(), c, count);
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(c));
    if (child->Controller().Last(Session, Path)) return true;
    Path.Pop();
  }
  return false;
}

bool TZYRBTreeNodeController::Locate(int32_t Session, bool Forward, TZYRKeyPath& Path, int Kind,
                                     const uint8_t* Key) {
  const auto [first, last] = GetChildRange(Key, Kind);
  const int32_t step = Forward ? 1 : -1;
  // Walks the range in the direction of the search, so the first child with a match holds the
  // nearest one. A child inside the range may hold none, for example when its keys end just below
  // Key.
  for (int32_t c = Forward ? first : last; Forward ? c <= last : c >= first; c += step) {
    Path.Push(FPage.GetPageNo(), c, FPage.GetCount());
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(c));
    if (child->Controller().Locate(Session, Forward, Path, Kind, Key)) return true;
    Path.Pop();
  }
  return false;
}

bool TZYRBTreeNodeController::GetFirstKey(int32_t Session, uint8_t* Key) {
  for (int32_t c = 0; c < FPage.GetCount(); ++c) {
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(c));
    if (child->Controller().GetFirstKey(Session, Key)) return true;
  }
  return false;
}

bool TZYRBTreeNodeController::GetLastKey(int32_t Session, uint8_t* Key) {
  for (int32_t c = FPage.GetCount() - 1; c >= 0; --c) {
    auto child = FPage.Index().LoadPage(Session, FPage.ChildAt(c));
    if (child->Controller().GetLastKey(Session, Key)) return true;
  }
  return false;
}

void TZYRBTreeNodeController::InsertChildEntry(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path,
                                               int32_t ChildPageNo) {
  const int32_t count = FPage.GetCount();
  // The new page holds the upper half of the child on the path, so its entry goes directly behind
  // that child's: a split of child 2 inserts entry 3.
  const int32_t at = count > 1 ? Path.At(Path.Level).EntryNo + 1 : count;
  FPage.InsertEntry(Key, PageRef(ChildPageNo).data(), std::min(at, count));
  if (FPage.IsOverflow())
    Split(Session, Path);
  else
    FPage.SetDirty(true);
}

// Removes the entry of a merged child, whose entry number is read from the path, after correcting
// the separator that its removal would leave wrong. Losing the entry can make this node underfull,
// and then the merge repeats one level up.
void TZYRBTreeNodeController::RemoveChildEntry(int32_t Session, TZYRKeyPath& Path, bool MergedIntoPrior,
                                               const uint8_t* FirstKey) {
  TZYRBTreeIndex& index = FPage.Index();
  const int32_t level = Path.Level;
  const int32_t e = Path.At(level).EntryNo;
  // The child's keys went to a page under another parent. With separators 40 and 60 here and 20
  // leading to this node, the keys from 20 up to 40 are gone, so the nearest ancestor entry above
  // 0 changes from 20 to 40.
  if (MergedIntoPrior && e == 0 && FPage.GetCount() > 1) {
    // This node's first child goes: the separator leading here must become entry 1's key.
    const TKey key = CopyKey(FPage, 1);
    for (int32_t l = level - 1; l >= 0; --l) {
      const TZYRKeyPathItem& item = Path.At(l);
      if (item.EntryNo > 0) {
        auto ancestor = index.LoadPage(Session, item.PageNo);
        ancestor->SetEntryKey(item.EntryNo, key.data());
        ancestor->SetDirty(true);
        break;
      }
    }
  } else if (!MergedIntoPrior && FirstKey) {
    // The next sibling took the merged keys over: the separator before it admits them.
    for (int32_t l = level; l >= 0; --l) {
      const TZYRKeyPathItem& item = Path.At(l);
      // This page's count is read live; for the ancestors the count noted on the path is used,
      // which saves loading them just to test for the last entry.
      const int32_t count = l == level ? FPage.GetCount() : item.EntryCount;
      // The separator in front of the next page sits behind the first path entry that is not its
      // page's last. If child 1 of 3 merged into child 2, entry 2 takes the merged page's first
      // key and becomes entry 1 after the deletion.
      if (item.EntryNo < count - 1) {
        if (l == level) {
          FPage.SetEntryKey(item.EntryNo + 1, FirstKey);
        } else {
          auto ancestor = index.LoadPage(Session, item.PageNo);
          ancestor->SetEntryKey(item.EntryNo + 1, FirstKey);
          ancestor->SetDirty(true);
        }
        break;
      }
    }
  }
  // Deleted after the separators are set, because the entry numbers used above count this entry.
  FPage.DeleteEntry(e);
  if (!FPage.IsRoot() && FPage.IsUnderflow()) {
    if (!TryMerge(Session, Path)) FPage.SetDirty(true);
  } else {
    FPage.SetDirty(true);
  }
}

}  // namespace kv::engine
