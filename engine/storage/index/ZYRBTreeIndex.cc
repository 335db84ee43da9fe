#include "engine/storage/index/ZYRBTreeIndex.h"

#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/ZYRPageManager.h"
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
  // An operation begins with nothing loaded; in a sound tree it visits each
  // page a few times per level at most (checked now and then, as the page
  // count may cost a header read).
  if (FLoaded == 0) FOperationLoads = 0;
  bool damaged = PageNo < 0 || FLoaded >= kMaxLoadedPages;
  if (++FOperationLoads % 4096 == 0)
    damaged |= FOperationLoads > (int64_t(FPages.GetPageCount()) + 16) * (btree::kMaxPathDepth + 8);
  if (damaged) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", PageNo);
  auto page = std::make_unique<TZYRBTreePage>(*this, FPages.GetPage(Session, PageNo));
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

void TZYRBTreeIndex::Insert(int32_t Session, const uint8_t* Key, const TZYRRecordID& ID) {
  if (FRootPageNo == -1) {
    auto root = NewPage(Session);
    root->InitRootLeaf();
    root->SetDirty(true);
    FRootPageNo = root->GetPageNo();
  }
  uint8_t reference[TZYRRecordID::StoredSize];
  ID.Store(reference);
  TZYRKeyPath path;
  auto root = LoadPage(Session, FRootPageNo);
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
  uint8_t reference[TZYRRecordID::StoredSize];
  ID.Store(reference);
  return TwoPasses(FExhaustiveFind, [&] {
    TZYRKeyPath path;
    auto root = LoadPage(Session, FRootPageNo);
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

bool TZYRBTreeIndex::Next(int32_t Session, TZYRKeyPath& Path) {
  TZYRKeyPathItem& leaf = Path.Top();
  auto page = LoadPage(Session, leaf.PageNo);
  if (leaf.EntryNo + 1 < page->GetCount()) {
    ++leaf.EntryNo;
    return true;
  }
  // Leaves may be empty only as the root; the walk still skips any it meets.
  for (int32_t steps = 0; page->GetNext() != -1; ++steps) {
    if (steps > FPages.GetPageCount()) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", leaf.PageNo);
    page = LoadPage(Session, page->GetNext());
    if (page->GetCount() > 0) {
      leaf = {page->GetPageNo(), 0, page->GetCount()};
      return true;
    }
  }
  return false;
}

bool TZYRBTreeIndex::Prior(int32_t Session, TZYRKeyPath& Path) {
  TZYRKeyPathItem& leaf = Path.Top();
  if (leaf.EntryNo > 0) {
    --leaf.EntryNo;
    return true;
  }
  auto page = LoadPage(Session, leaf.PageNo);
  for (int32_t steps = 0; page->GetPrior() != -1; ++steps) {
    if (steps > FPages.GetPageCount()) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", leaf.PageNo);
    page = LoadPage(Session, page->GetPrior());
    if (page->GetCount() > 0) {
      leaf = {page->GetPageNo(), page->GetCount() - 1, page->GetCount()};
      return true;
    }
  }
  return false;
}

void TZYRBTreeIndex::ReadEntry(int32_t Session, const TZYRKeyPath& Path, uint8_t* Key, TZYRRecordID* ID) {
  const TZYRKeyPathItem& leaf = Path.Items[static_cast<size_t>(Path.Depth - 1)];
  auto page = LoadPage(Session, leaf.PageNo);
  if (!page->IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= page->GetCount())
    throw EZYRException(20051, "Invalid index key path");
  if (Key) std::memcpy(Key, page->EntryKey(leaf.EntryNo), static_cast<size_t>(FKeyRef.KeySize));
  if (ID) *ID = page->RecordIDAt(leaf.EntryNo);
}

void TZYRBTreeIndex::CheckIntegrity(int32_t Session) {
  if (FRootPageNo == -1) return;
  TZYRKeyPath path;
  auto root = LoadPage(Session, FRootPageNo);
  root->Controller().CheckIntegrity(Session, path);
}

void TZYRBTreeIndex::Drop(int32_t Session) {
  if (FRootPageNo == -1) return;
  {
    auto root = LoadPage(Session, FRootPageNo);
    root->Controller().Drop(Session);
  }
  FRootPageNo = -1;
}

}  // namespace kv::engine
