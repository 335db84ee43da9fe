/*
 * Works on one B-tree page in its buffer: a header, then equally sized entries of key, reference
 * and optional extension, kept in key order. Searches halve the entry range and return a position,
 * which the insert and delete routines take to shift the entries behind it. Sizes are computed
 * from the key layout and the page's own header, so that header must be valid before entries are
 * touched. An insert may push a page past its size in an enlarged buffer, and the overflow,
 * underflow and merge tests tell callers when to rebalance. The page wrappers themselves are
 * recycled through a small per-thread store.
 */
#include "engine/storage/index/ZYRBTreePage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/index/ZYRBTreeController.h"
#include "engine/storage/index/ZYRBTreeIndex.h"

namespace kv::engine {

using namespace btree;

namespace {

// Wrappers a thread keeps for its next loads; a descent holds a few per
// level. None under AddressSanitizer, which then sees every wrapper's use
// after its release.
#if defined(__SANITIZE_ADDRESS__)
#define KV_KEEP_WRAPPERS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_KEEP_WRAPPERS 0
#endif
#endif
#ifndef KV_KEEP_WRAPPERS
// Reached when neither test above set the macro, including when __has_feature exists but
// AddressSanitizer is off.
#define KV_KEEP_WRAPPERS 1
#endif

#if KV_KEEP_WRAPPERS
constexpr size_t kKeptWrappers = 16;

// A stack of raw, already destroyed blocks. Being thread-local it needs no lock, and a block freed
// on another thread simply joins that thread's stack.
struct TWrapperBlocks {
  void* Blocks[kKeptWrappers];
  size_t Count = 0;
  bool Gone = false;  // past the thread's end: wrappers go straight back to the heap
  ~TWrapperBlocks() {
    while (Count > 0) ::operator delete(Blocks[--Count]);
    // Wrappers can still be deleted by other destructors that run later in the thread's exit; a
    // block stored then would never be freed.
    Gone = true;
  }
};

thread_local TWrapperBlocks KeptWrappers;
#endif

}  // namespace

void* TZYRBTreePage::operator new(size_t Size) {
#if KV_KEEP_WRAPPERS
  TWrapperBlocks& kept = KeptWrappers;
  // The size test keeps a derived class of another size from getting a block that does not fit it.
  if (Size == sizeof(TZYRBTreePage) && kept.Count > 0) return kept.Blocks[--kept.Count];
#endif
  return ::operator new(Size);
}

void TZYRBTreePage::operator delete(void* Block, size_t Size) noexcept {
  if (Block == nullptr) return;
#if KV_KEEP_WRAPPERS
  TWrapperBlocks& kept = KeptWrappers;
  if (Size == sizeof(TZYRBTreePage) && kept.Count < kKeptWrappers && !kept.Gone) {
    kept.Blocks[kept.Count++] = Block;
    return;
  }
#else
  (void)Size;
#endif
  ::operator delete(Block);
}

// Counts this wrapper as loaded in the index; the destructor takes the count back and releases the
// page, so each wrapper accounts for one release.
TZYRBTreePage::TZYRBTreePage(TZYRBTreeIndex& Index, TZYRPage* Page)
    : TZYRPageController(Page),
      FIndex(Index),
      FKeyRef(Index.GetKeyRef()) {
  ++Index.FLoaded;
}

TZYRBTreePage::~TZYRBTreePage() {
  --FIndex.FLoaded;
  try {
    FIndex.GetPageManager().ReleasePage(GetPage());
  } catch (...) {
    // a use-count fault of the store; a destructor cannot report it
  }
}

void TZYRBTreePage::Damaged() const {
  throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", GetPageNo());
}

// Rejects a page before its header is used for address arithmetic. Flags must be 0 or 1, the
// stored key size must match this index, and the last entry must end within the page. The end is
// computed in 64 bits so that a bad count cannot wrap round.
void TZYRBTreePage::CheckHeader() const {
  const uint8_t* b = GetBuffer();
  if (b[kRootFlagOffset] > 1 || b[kLeafFlagOffset] > 1) Damaged();
  if (GetKeySize() != FKeyRef.KeySize) Damaged();
  const int64_t end = int64_t(EntriesOffset()) + int64_t(GetCount()) * EntrySize();
  if (end > GetPageSize()) Damaged();
}

int32_t TZYRBTreePage::GetPrior() const { return LoadLE32s(GetBuffer() + kPriorOffset); }
void TZYRBTreePage::SetPrior(int32_t V) { StoreLE32(GetBuffer() + kPriorOffset, static_cast<uint32_t>(V)); }
int32_t TZYRBTreePage::GetNext() const { return LoadLE32s(GetBuffer() + kNextOffset); }
void TZYRBTreePage::SetNext(int32_t V) { StoreLE32(GetBuffer() + kNextOffset, static_cast<uint32_t>(V)); }
uint16_t TZYRBTreePage::GetKeySize() const { return LoadLE16(GetBuffer() + kKeySizeOffset); }
void TZYRBTreePage::SetKeySize(uint16_t V) { StoreLE16(GetBuffer() + kKeySizeOffset, V); }
int32_t TZYRBTreePage::GetCount() const { return LoadLE16(GetBuffer() + kCountOffset); }
// The count is stored in 16 bits, so a larger value would be silently cut; it throws instead.
void TZYRBTreePage::SetCount(int32_t V) {
  if (V < 0 || V > UINT16_MAX) throw std::out_of_range("B-tree entry count");
  StoreLE16(GetBuffer() + kCountOffset, static_cast<uint16_t>(V));
}
int32_t TZYRBTreePage::GetExtraHeaderSize() const { return LoadLE16(GetBuffer() + kExtraOffset); }

int32_t TZYRBTreePage::ReferenceSize() const { return IsLeaf() ? FKeyRef.ReferenceSize : kNodeReferenceSize; }

// For one 4-byte integer column the key takes 5 bytes, so with a 6-byte leaf reference an entry is
// 11 bytes, plus the extension where the page has one.
int32_t TZYRBTreePage::EntrySize() const {
  return FKeyRef.KeySize + ReferenceSize() + (HasEntryExtension() ? kExtensionSize : 0);
}

void TZYRBTreePage::SetEntryKey(int32_t I, const uint8_t* Key) {
  std::memcpy(EntryKey(I), Key, static_cast<size_t>(FKeyRef.KeySize));
}

int32_t TZYRBTreePage::ChildAt(int32_t I) const { return LoadLE32s(EntryReference(I)); }

// The links are set after the clearing, since a zeroed link would read as page 0 instead of -1.
void TZYRBTreePage::InitHeader() {
  std::memset(GetBuffer(), 0, kHeaderSize);
  SetPrior(-1);
  SetNext(-1);
}

void TZYRBTreePage::InitRootLeaf() {
  InitHeader();
  SetRoot(true);
  SetLeaf(true);
  GetBuffer()[kFormatOffset] = 1;
  SetKeySize(static_cast<uint16_t>(FKeyRef.KeySize));
}

// Takes over the source's whole header, including links and flags, before placing entries, because
// the entry layout depends on it. The copied count is then replaced. The two pages must not share
// a buffer.
void TZYRBTreePage::CopyEntriesFrom(const TZYRBTreePage& Source, int32_t From, int32_t Count) {
  std::memcpy(GetBuffer(), Source.GetBuffer(), static_cast<size_t>(Source.EntriesOffset()));
  const int32_t es = Source.EntrySize();
  std::memcpy(EntryKey(0), Source.EntryKey(From), static_cast<size_t>(Count * es));
  SetCount(Count);
}

// Both pages must have the same entry size, and the caller must have made sure of the room, as
// nothing is checked here.
void TZYRBTreePage::AppendEntriesFrom(const TZYRBTreePage& Source, int32_t From, int32_t Count) {
  std::memcpy(EntryKey(GetCount()), Source.EntryKey(From), static_cast<size_t>(Count * EntrySize()));
  SetCount(GetCount() + Count);
}

// Old and new places can overlap, so the shift needs memmove. With 3 entries and 2 to prepend, the
// old ones move to 2 to 4 and the new ones fill 0 and 1.
void TZYRBTreePage::PrependEntriesFrom(const TZYRBTreePage& Source, int32_t From, int32_t Count) {
  const int32_t es = EntrySize();
  std::memmove(EntryKey(Count), EntryKey(0), static_cast<size_t>(GetCount() * es));
  std::memcpy(EntryKey(0), Source.EntryKey(From), static_cast<size_t>(Count * es));
  SetCount(GetCount() + Count);
}

bool TZYRBTreePage::CanInsert() const {
  return int64_t(GetCount() + 1) * EntrySize() + GetExtraHeaderSize() + kHeaderSize <= GetPageSize();
}

bool TZYRBTreePage::IsOverflow() const {
  return int64_t(GetCount()) * EntrySize() + GetExtraHeaderSize() + kHeaderSize > GetPageSize();
}

// Underflow means less than half the usable space is filled. With 1000 usable bytes and 11-byte
// entries, 45 entries (495 bytes) underflow and 46 (506) do not. The root is exempt.
bool TZYRBTreePage::IsUnderflow() const {
  if (IsRoot()) return false;
  return int64_t(GetCount()) * EntrySize() < (GetPageSize() - kHeaderSize - GetExtraHeaderSize()) / 2;
}

bool TZYRBTreePage::CanMergeWith(const TZYRBTreePage& Other) const {
  // An empty page adds nothing, so it goes even beside an exactly full one;
  // kept, an empty node would stop every descent through it.
  if (GetCount() == 0) return true;
  // The comparison is strict, so a merge that would fill the page to its last byte is refused,
  // although CanInsert accepts an exact fit.
  return int64_t(GetCount() + Other.GetCount()) * EntrySize() + EntriesOffset() < Other.GetPageSize();
}

// Gives room for one entry beyond the page size and no more, so an overflowing page has to be
// brought back to size before the next insert.
void TZYRBTreePage::ExtendPage() {
  if (GetPage()->GetBufferSize() < GetPageSize() + EntrySize()) ExpandBuffer(GetPageSize() + EntrySize());
}

// The record ID breaks ties between equal keys, which gives duplicates one definite order. It is
// read from the reference, so this is meant for leaf entries.
int TZYRBTreePage::CompareEntryAt(const uint8_t* Key, const TZYRRecordID& ID, int32_t I) const {
  int r = CompareKeyAt(Key, I);
  if (r != 0) return r;
  return CompareRecordIDs(ID, RecordIDAt(I));
}

namespace {

// Keys of one 32-bit integer column, the usual primary key, compared in
// place as TZYRBTreeKeyRef::CompareKeys compares them (NULL first).
class TInt32Keys {
 public:
  TInt32Keys(const TZYRBTreeKeyRef& Keys, const uint8_t* Key) {
    // If a condition fails, FOn stays false and the callers use the general comparison. A null key
    // or a comparison over no columns must go that way too.
    if (Key == nullptr || Keys.GetColumnCount() != 1 || Keys.CompareColumnCount < 1) return;
    const TZYRBTreeKeyColumn& c = Keys.Columns[0];
    if (c.BaseType != bftSignedInt32 || c.Size - 1 < 4 || c.KeyOffset != 0) return;
    FOn = true;
    FDescending = c.Descending != 0;
    FNull = Key[0] == 1;
    std::memcpy(&FValue, Key + 1, 4);
  }
  bool On() const { return FOn; }
  // The sign is that of the search key against the entry: negative means the key belongs before
  // it.
  int Compare(const uint8_t* Entry) const {
    const bool null = Entry[0] == 1;
    int r;
    if (FNull || null) {
      r = FNull == null ? 0 : FNull ? -1 : 1;
    } else {
      int32_t v;
      std::memcpy(&v, Entry + 1, 4);
      r = FValue < v ? -1 : FValue > v ? 1 : 0;
    }
    return FDescending ? -r : r;
  }

 private:
  bool FOn = false;
  bool FDescending = false;
  bool FNull = false;
  int32_t FValue = 0;
};

}  // namespace

// Among 10, 20, 20, 30 a search for 20 first hits position 1; smFirstEqual stays there, while a
// mode other than smFirstEqual and smAnyEqual moves on to 2. A search for 25 ends at 3 with
// skNotFound, the place where it would be inserted. Entries before Low are not looked at, even
// when they are equal.
TZYRSearchResult TZYRBTreePage::SearchKey(const uint8_t* Key, int32_t Low, int Mode) const {
  const int32_t count = GetCount();
  if (count == 0) return {0, skEmpty};
  const TInt32Keys ints(FKeyRef, Key);
  const uint8_t* entries = EntryKey(0);
  const int32_t size = EntrySize();
  auto CompareKeyAt = [&](const uint8_t* K, int32_t I) {
    return ints.On() ? ints.Compare(entries + int64_t(I) * size) : this->CompareKeyAt(K, I);
  };
  int32_t lo = Low, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int r = CompareKeyAt(Key, mid);
    if (r < 0) {
      hi = mid - 1;
    } else if (r > 0) {
      lo = mid + 1;
    } else {
      if (Mode == smAnyEqual) return {mid, skFound};
      const int32_t step = Mode == smFirstEqual ? -1 : 1;
      // Walks entry by entry, so its cost grows with the number of duplicates.
      for (int32_t m = mid + step; m >= Low && m <= count - 1 && CompareKeyAt(Key, m) == 0; m += step) mid = m;
      return {mid, skFound};
    }
  }
  return {lo, skNotFound};
}

// Gives the first position whose key and record ID are not below the given pair, or the count if
// all are. With (20, ID 1) and (20, ID 3) at positions 1 and 2, the pair (20, ID 2) yields 2. An
// empty page yields 0.
int32_t TZYRBTreePage::LowerBound(const uint8_t* Key, const TZYRRecordID& ID) const {
  const TInt32Keys ints(FKeyRef, Key);
  const uint8_t* entries = EntryKey(0);
  const int32_t size = EntrySize();
  auto CompareEntryAt = [&](const uint8_t* K, const TZYRRecordID& R, int32_t I) {
    if (!ints.On()) return this->CompareEntryAt(K, R, I);
    const uint8_t* entry = entries + int64_t(I) * size;
    const int r = ints.Compare(entry);
    return r != 0 ? r : CompareRecordIDs(R, TZYRRecordID::Load(entry + FKeyRef.KeySize));
  };
  int32_t lo = 0, hi = GetCount();
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (CompareEntryAt(Key, ID, mid) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TZYRBTreePage::InsertEntry(const uint8_t* Key, const uint8_t* Reference, int32_t I) {
  if (!CanInsert()) ExtendPage();
  const int32_t es = EntrySize(), count = GetCount();
  std::memmove(EntryKey(I + 1), EntryKey(I), static_cast<size_t>((count - I) * es));
  // Without a Key the entry keeps this zeroed key.
  std::memset(EntryKey(I), 0, static_cast<size_t>(FKeyRef.KeySize));
  if (Key) SetEntryKey(I, Key);
  std::memcpy(EntryReference(I), Reference, static_cast<size_t>(ReferenceSize()));
  SetCount(count + 1);
}

void TZYRBTreePage::DeleteEntry(int32_t I) {
  const int32_t count = GetCount();
  if (count < 1) throw EZYRException(20025, "Index error: page is empty");
  const int32_t es = EntrySize();
  std::memmove(EntryKey(I), EntryKey(I + 1), static_cast<size_t>((count - I - 1) * es));
  SetCount(count - 1);
}

void TZYRBTreePage::SortRunAt(int32_t I) {
  if (!IsLeaf() || I < 0 || I >= GetCount()) return;
  const uint8_t* key = EntryKey(I);
  std::vector<uint8_t> pivot(key, key + FKeyRef.KeySize);
  int32_t first = I, last = I;
  while (first > 0 && CompareKeyAt(pivot.data(), first - 1) == 0) --first;
  while (last + 1 < GetCount() && CompareKeyAt(pivot.data(), last + 1) == 0) ++last;
  if (first == last) return;
  const int32_t es = EntrySize(), n = last - first + 1;
  // The write-back overwrites the run in place, so the entries are read from this copy. Only
  // indexes are sorted: order {2, 0, 1} puts the third entry first.
  std::vector<uint8_t> run(EntryKey(first), EntryKey(first) + size_t(n) * es);
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) order[size_t(k)] = k;
  const int32_t ks = FKeyRef.KeySize;
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return CompareRecordIDs(TZYRRecordID::Load(&run[size_t(a) * es + ks]),
                            TZYRRecordID::Load(&run[size_t(b) * es + ks])) < 0;
  });
  for (int32_t k = 0; k < n; ++k)
    std::memcpy(EntryKey(first + k), &run[size_t(order[size_t(k)]) * es], static_cast<size_t>(es));
}

// Chosen anew at each call from the leaf flag, so a page whose flag changes gets the matching
// controller next time.
TZYRBTreePageController& TZYRBTreePage::Controller() {
  if (IsLeaf()) return FLeaf;
  return FNode;
}

}  // namespace kv::engine
