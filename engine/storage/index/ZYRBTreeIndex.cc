#include "engine/storage/index/ZYRBTreeIndex.h"

#include <algorithm>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/index/ZYRBTreeController.h"
#include "engine/storage/index/ZYRBTreePage.h"

namespace kv::engine {

namespace {

// A descent holds a few pages per level; more than this many at once means a
// loop in a damaged tree.
constexpr int32_t kMaxLoadedPages = 4 * btree::kMaxPathDepth;

}  // namespace

TZYRBTreeIndex::TZYRBTreeIndex(TZYRPageManager& Pages, TZYRBTreeKeyRef KeyRef, int32_t RootPageNo)
    : FPages(Pages), FKeyRef(std::move(KeyRef)), FRootPageNo(RootPageNo) {
  FKeyRef.ReferenceSize = btree::kLeafReferenceSize;
  const int64_t room = Pages.GetPageSize() - btree::kHeaderSize;
  if (FKeyRef.KeySize <= 0 || room / (FKeyRef.KeySize + btree::kLeafReferenceSize) < btree::kMinEntriesPerPage)
    throw EZYRException(20042, "Index key is too large for the page size");
}

TZYRBTreeIndex::~TZYRBTreeIndex() = default;

std::unique_ptr<TZYRBTreePage> TZYRBTreeIndex::LoadPage(int32_t Session, int32_t PageNo) {
  return Load(Session, PageNo, true);
}

std::unique_ptr<TZYRBTreePage> TZYRBTreeIndex::LoadPathPage(int32_t Session, int32_t PageNo) {
  return Load(Session, PageNo, false);
}

std::unique_ptr<TZYRBTreePage> TZYRBTreeIndex::Load(int32_t Session, int32_t PageNo, bool WithImage) {
  // An operation begins with nothing loaded; in a sound tree it visits each
  // page a few times per level at most (checked now and then, as the page
  // count may cost a header read).
  if (FLoaded == 0) FOperationLoads = 0;
  bool damaged = PageNo < 0 || FLoaded >= kMaxLoadedPages;
  if (++FOperationLoads % 4096 == 0)
    damaged |= FOperationLoads > (int64_t(FPages.GetPageCount()) + 16) * (btree::kMaxPathDepth + 8);
  if (damaged) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", PageNo);
  auto page = std::make_unique<TZYRBTreePage>(*this, FPages.GetPage(Session, PageNo, FVisibility, WithImage));
  page->CheckHeader();
  return page;
}

std::unique_ptr<TZYRBTreePage> TZYRBTreeIndex::NewPage(int32_t Session) {
  auto page = std::make_unique<TZYRBTreePage>(*this, FPages.AddNewPage(Session));
  page->InitHeader();
  page->SetKeySize(static_cast<uint16_t>(FKeyRef.KeySize));
  return page;
}

void TZYRBTreeIndex::FreePage(int32_t Session, int32_t PageNo) { FPages.RemovePage(Session, PageNo); }

void TZYRBTreeIndex::CreateRoot(int32_t Session) {
  if (FRootPageNo != -1) return;
  DropRecNoCache();
  auto root = NewPage(Session);
  root->InitRootLeaf();
  root->SetDirty(true);
  FRootPageNo = root->GetPageNo();
}

void TZYRBTreeIndex::Insert(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID) {
  DropRecNoCache();
  CreateRoot(Session);
  uint8_t reference[TZYRRecordID::StoredSize];
  ID.Store(reference);
  if (FFreeKey.Leaf != -1 && IsKnownFree(Session, Key)) {
    // The check found the leaf a moment ago and nothing changed since.
    TZYRKeyPath path = FFreeKey.Path;
    auto leaf = LoadPage(Session, FFreeKey.Leaf);
    FFreeKey.Stamp = 0;
    leaf->Controller().Insert(Session, Key, path, reference);
    return;
  }
  TZYRKeyPath path;
  auto root = LoadPathPage(Session, FRootPageNo);
  root->Controller().Insert(Session, Key, path, reference);
}

namespace {

// Runs a find first by bisection only, then, when that misses, walking runs
// of equal keys (trees whose duplicates are not in record identifier order).
template <class F>
bool TwoPasses(bool& Exhaustive, F&& Find) {
  Exhaustive = false;
  if (Find()) return true;
  Exhaustive = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{Exhaustive};
  return Find();
}

}  // namespace

bool TZYRBTreeIndex::Delete(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID) {
  if (FRootPageNo == -1) return false;
  DropRecNoCache();
  uint8_t reference[TZYRRecordID::StoredSize];
  ID.Store(reference);
  return TwoPasses(FExhaustiveFind, [&] {
    TZYRKeyPath path;
    auto root = LoadPathPage(Session, FRootPageNo);
    return root->Controller().Delete(Session, Key, path, reference);
  });
}

bool TZYRBTreeIndex::FindKeyPath(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID, TZYRKeyPath& Path) {
  if (FRootPageNo == -1) return false;
  uint8_t reference[TZYRRecordID::StoredSize];
  ID.Store(reference);
  return TwoPasses(FExhaustiveFind, [&] {
    Path.Clear();
    auto root = LoadPage(Session, FRootPageNo);
    return root->Controller().FindKeyPath(Session, Key, Path, reference);
  });
}

bool TZYRBTreeIndex::First(int32_t Session, TZYRKeyPath& Path) {
  Path.Clear();
  if (FRootPageNo == -1) return false;
  auto root = LoadPage(Session, FRootPageNo);
  return root->Controller().First(Session, Path);
}

bool TZYRBTreeIndex::Last(int32_t Session, TZYRKeyPath& Path) {
  Path.Clear();
  if (FRootPageNo == -1) return false;
  auto root = LoadPage(Session, FRootPageNo);
  return root->Controller().Last(Session, Path);
}

bool TZYRBTreeIndex::Locate(int32_t Session, bool Forward, int Kind, const uint8_t* Key, TZYRKeyPath& Path) {
  Path.Clear();
  if (FRootPageNo == -1) return false;
  auto root = LoadPage(Session, FRootPageNo);
  return root->Controller().Locate(Session, Forward, Path, Kind, Kind == 0 ? nullptr : Key);
}

// A walk over a sound tree lands on each leaf entry, or empty leaf, once. A
// damaged tree whose sibling links cycle through children shared by several
// nodes makes every step short but the walk as long as the product of the
// entry counts of its levels. No walk needs more moves than the file has
// pages times the most entries a page takes; twice that leaves room for rows
// added ahead of a walk while it runs. The page count is read again only when
// the budget from the last reading is spent.
void TZYRBTreeIndex::CountWalkStep(TZYRKeyPath& Path) {
  if (++Path.Steps <= FWalkBudget) return;
  const int64_t perPage = (FPages.GetPageSize() - btree::kHeaderSize) / (FKeyRef.KeySize + btree::kNodeReferenceSize);
  FWalkBudget = 2 * (int64_t(FPages.GetPageCount()) + 1) * std::max<int64_t>(perPage, 1);
  if (Path.Steps > FWalkBudget)
    throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", Path.Top().PageNo);
}

bool TZYRBTreeIndex::MovePath(int32_t Session, TZYRKeyPath& Path, bool Forward) {
  if (Path.Depth == 0) throw EZYRException(20069, "Index error: invalid position");
  CountWalkStep(Path);
  int32_t level = Path.Depth - 1;
  for (; level >= 0; --level) {
    const TZYRKeyPathItem& it = Path.At(level);
    if (Forward ? it.EntryNo < it.EntryCount - 1 : it.EntryNo > 0) break;
  }
  if (level < 0) return false;
  Path.At(level).EntryNo += Forward ? 1 : -1;
  // The levels below move to their sibling pages, in step.
  for (int32_t l = level + 1; l < Path.Depth; ++l) {
    TZYRKeyPathItem& it = Path.At(l);
    int32_t sibling;
    {
      auto page = LoadPage(Session, it.PageNo);
      sibling = Forward ? page->GetNext() : page->GetPrior();
    }
    if (sibling == -1)
      throw EZYRException(Forward ? 20070 : 20071, "Index error: invalid page number");
    auto page = LoadPage(Session, sibling);
    it = {sibling, Forward ? 0 : page->GetCount() - 1, page->GetCount()};
  }
  return true;
}

bool TZYRBTreeIndex::Next(int32_t Session, TZYRKeyPath& Path) {
  // A leaf left empty (no sibling could take it over) is passed over.
  TZYRKeyPath moved = Path;
  do {
    if (!MovePath(Session, moved, true)) return false;
  } while (moved.Top().EntryCount == 0);
  Path = moved;
  return true;
}

bool TZYRBTreeIndex::Prior(int32_t Session, TZYRKeyPath& Path) {
  TZYRKeyPath moved = Path;
  do {
    if (!MovePath(Session, moved, false)) return false;
  } while (moved.Top().EntryCount == 0);
  Path = moved;
  return true;
}

bool TZYRBTreeIndex::Step(int32_t Session, bool FromEnd, TZYRKeyPath& Path, bool Forward) {
  if (FromEnd) return Forward ? First(Session, Path) : Last(Session, Path);
  return Forward ? Next(Session, Path) : Prior(Session, Path);
}

void TZYRBTreeIndex::ReadEntry(int32_t Session, const TZYRKeyPath& Path, uint8_t* Key, TZYRRecordID* ID) {
  if (Path.Depth == 0) throw EZYRException(20068, "Index error: invalid position");
  const TZYRKeyPathItem& leaf = Path.Items[static_cast<size_t>(Path.Depth - 1)];
  auto page = LoadPage(Session, leaf.PageNo);
  if (!page->IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= page->GetCount())
    throw EZYRException(20051, "Invalid index key path");
  if (Key) std::memcpy(Key, page->EntryKey(leaf.EntryNo), static_cast<size_t>(FKeyRef.KeySize));
  if (ID) *ID = page->RecordIDAt(leaf.EntryNo);
}

void TZYRBTreeIndex::ReadScanEntry(int32_t Session, const TZYRKeyPath& Path, TZYRIndexScanState& State, uint8_t* Key,
                                   TZYRRecordID* ID) {
  TZYRCommittedReadKey key;
  if (Path.Depth == 0 || !TZYRCommittedReadKey::Take(FPages, FVisibility, Session, key))
    return ReadEntry(Session, Path, Key, ID);
  const TZYRKeyPathItem& leaf = Path.Items[static_cast<size_t>(Path.Depth - 1)];
  TZYRIndexScanState::TLeafCopy& copy = State.Leaf;
  if (copy.PageNo != leaf.PageNo || !(copy.Key == key)) {
    copy.PageNo = -1;
    auto page = LoadPage(Session, leaf.PageNo);
    if (!page->IsLeaf()) throw EZYRException(20051, "Invalid index key path");
    copy.Count = page->GetCount();
    copy.EntrySize = page->EntrySize();
    copy.Entries.assign(page->EntryKey(0), page->EntryKey(0) + size_t(copy.Count) * size_t(copy.EntrySize));
    copy.Key = key;
    copy.PageNo = leaf.PageNo;
  }
  if (leaf.EntryNo < 0 || leaf.EntryNo >= copy.Count) throw EZYRException(20051, "Invalid index key path");
  const uint8_t* entry = copy.Entries.data() + size_t(leaf.EntryNo) * size_t(copy.EntrySize);
  if (Key) std::memcpy(Key, entry, static_cast<size_t>(FKeyRef.KeySize));
  if (ID) *ID = TZYRRecordID::Load(entry + FKeyRef.KeySize);
}

void TZYRBTreeIndex::CheckIntegrity(int32_t Session) {
  if (FRootPageNo == -1) return;
  TZYRKeyPath path;
  auto root = LoadPage(Session, FRootPageNo);
  root->Controller().CheckIntegrity(Session, path);
}

void TZYRBTreeIndex::Drop(int32_t Session) {
  if (FRootPageNo == -1) return;
  DropRecNoCache();
  {
    auto root = LoadPage(Session, FRootPageNo);
    root->Controller().Drop(Session);
  }
  FRootPageNo = -1;
}

}  // namespace kv::engine
