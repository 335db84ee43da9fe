// TZYRBTreeIndex, the row side: entries kept in step with rows, unique
// checks, range scans over scan search conditions, range estimates, and
// record numbers in key order.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/pages/ZYRPageVisibility.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRBTreePage.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"

namespace kv::engine {

namespace {

using TKey = std::vector<uint8_t>;

// A comparison bound (<, >, <=, >=), as opposed to equality or no bound.
bool IsComparison(const TZYRScanSearchCondition* C) { return C && C->Kind >= ckLess && C->Kind <= ckGreaterEqual; }

}  // namespace

void TZYRBTreeIndex::InsertRecordKey(int32_t Session, const uint8_t* Record, const TZYRRecordID& ID) {
  TKey key(size_t(FKeyRef.KeySize));
  FKeyRef.MakeKey(Record, key.data());
  Insert(Session, key.data(), ID);
}

void TZYRBTreeIndex::DeleteRecordKey(int32_t Session, const uint8_t* Record, const TZYRRecordID& ID) {
  // A delete per row: the usual short key is built on the stack.
  uint8_t small[64];
  TKey large;
  uint8_t* key = small;
  if (size_t(FKeyRef.KeySize) <= sizeof small) {
    std::memset(small, 0, size_t(FKeyRef.KeySize));
  } else {
    large.resize(size_t(FKeyRef.KeySize));
    key = large.data();
  }
  FKeyRef.MakeKey(Record, key);
  if (!Delete(Session, key, ID)) throw EZYRException(20027, "Index error: cannot delete entry. Entry not found");
}

void TZYRBTreeIndex::UpdateRecordKey(int32_t Session, const uint8_t* OldRecord, const uint8_t* NewRecord,
                                     const TZYRRecordID& ID) {
  if (CompareRecordKeys(OldRecord, NewRecord, FKeyRef.GetColumnCount()) == 0) return;
  DeleteRecordKey(Session, OldRecord, ID);
  InsertRecordKey(Session, NewRecord, ID);
}

bool TZYRBTreeIndex::FindRecordKeyPath(int32_t Session, const TZYRRecordID& ID, const uint8_t* Record,
                                       TZYRKeyPath& Path) {
  TKey key(size_t(FKeyRef.KeySize));
  FKeyRef.MakeKey(Record, key.data());
  return FindKeyPath(Session, key.data(), ID, Path);
}

bool TZYRBTreeIndex::IsKeyFree(int32_t Session, const uint8_t* Record) {
  if (FRootPageNo == -1 || !FUnique) return true;
  TKey key(size_t(FKeyRef.KeySize));
  FKeyRef.MakeKey(Record, key.data());
  if (IsKnownFree(Session, key.data())) return true;
  TZYRKeyPath path;
  int32_t leaf = -1;
  bool found = false;
  if (!FindInsertLeaf(Session, key.data(), path, leaf, found)) {
    leaf = -1;
    found = Locate(Session, true, ckEqual, key.data(), path);
  }
  if (found) return false;
  if (const uint64_t stamp = FPages.GetChangeStamp(); stamp != 0) {
    FFreeKey.Stamp = stamp;
    FFreeKey.Session = Session;
    FFreeKey.Key = std::move(key);
    FFreeKey.Leaf = leaf;
    FFreeKey.Path = path;
  }
  return true;
}

bool TZYRBTreeIndex::IsKnownFree(int32_t Session, const uint8_t* Key) const {
  const uint64_t stamp = FPages.GetChangeStamp();
  return stamp != 0 && FFreeKey.Stamp == stamp && FFreeKey.Session == Session &&
         std::memcmp(FFreeKey.Key.data(), Key, FFreeKey.Key.size()) == 0;
}

bool TZYRBTreeIndex::FindInsertLeaf(int32_t Session, const uint8_t* Key, TZYRKeyPath& Path, int32_t& Leaf,
                                    bool& Found) {
  Path.Clear();
  // The pages on the way stay loaded until the end, as in a recursive
  // search, so that a loop in a damaged tree is stopped the same way.
  std::array<std::unique_ptr<TZYRBTreePage>, btree::kMaxPathDepth + 1> held;
  int32_t pageNo = FRootPageNo;
  for (size_t level = 0;; ++level) {
    if (level >= held.size()) return false;
    held[level] = LoadPage(Session, pageNo);
    const TZYRBTreePage& page = *held[level];
    if (page.IsLeaf()) {
      Leaf = pageNo;
      Found = page.SearchKey(Key, 0, smFirstEqual).Code == skFound;
      return true;
    }
    const int32_t count = page.GetCount();
    if (count == 0) return false;
    const TZYRSearchResult r = page.SearchKey(Key, 1, smFirstEqual);
    if (r.Code == skFound) return false;
    const int32_t child = std::max(r.EntryNo - 1, 0);
    Path.Push(pageNo, child, count);
    pageNo = page.ChildAt(child);
  }
}

bool TZYRBTreeIndex::CanUpdateKey(int32_t Session, const uint8_t* OldRecord, const uint8_t* NewRecord) {
  if (CompareRecordKeys(OldRecord, NewRecord, FKeyRef.GetColumnCount()) != 0) return IsKeyFree(Session, NewRecord);
  return true;
}

int TZYRBTreeIndex::CompareRecordKeys(const uint8_t* A, const uint8_t* B, int32_t ColumnCount) {
  const size_t size = size_t(FKeyRef.KeySize);
  FCompared.resize(2 * size);
  uint8_t* a = FCompared.data();
  uint8_t* b = a + size;
  FKeyRef.MakeKey(A, a);
  FKeyRef.MakeKey(B, b);
  // Keys of the same bytes compare equal over any columns (the usual update,
  // which leaves the key alone) without the collation.
  if (std::memcmp(a, b, size) == 0) return 0;
  TZYRPartialKeyScope scope(FKeyRef, ColumnCount);
  return FKeyRef.CompareKeys(a, b);
}

bool TZYRBTreeIndex::LocateCondition(int32_t Session, bool Forward, const TZYRScanSearchCondition& C,
                                     TZYRKeyPath& Path) {
  if (!C.RecordBuffer && C.Kind != ckNone) throw EZYRException(20077, "Pointer is nil");
  TKey key(size_t(FKeyRef.KeySize));
  if (C.RecordBuffer) FKeyRef.MakeKey(C.RecordBuffer, key.data());
  TZYRPartialKeyScope scope(FKeyRef, C.ColumnCount > 0 ? std::min(C.ColumnCount, FKeyRef.GetColumnCount())
                                                       : FKeyRef.GetColumnCount());
  return Locate(Session, Forward, C.Kind, key.data(), Path);
}

bool TZYRBTreeIndex::HoldsOneEntryAtMost(const TZYRScanSearchCondition& C) const {
  if (!FUnique || C.Kind != ckEqual || C.RecordBuffer == nullptr) return false;
  if (C.ColumnCount > 0 && C.ColumnCount < FKeyRef.GetColumnCount()) return false;
  // A unique index keeps one entry per key of values; a key with a NULL
  // may stand several times.
  for (const auto& column : FKeyRef.Columns)
    if (IsBitSet(column.FieldNo, C.RecordBuffer)) return false;
  return true;
}

bool TZYRBTreeIndex::PositionScan(int32_t Session, bool First, bool Forward, const TZYRScanSearchCondition* Start,
                                  const uint8_t* RecordBuffer, const TZYRRecordID& ID, TZYRKeyPath& Path) {
  if (!Start) {
    if (First) return Step(Session, true, Path, Forward);
    return FindRecordKeyPath(Session, ID, RecordBuffer, Path);
  }
  if (!LocateCondition(Session, Forward, *Start, Path)) return false;
  if (First) return true;
  // Resuming from the caller's row: continue from it when it lies in the
  // range, else from one entry before the range's start.
  TZYRKeyPath row;
  if (!FindRecordKeyPath(Session, ID, RecordBuffer, row)) return false;
  const int c = TZYRKeyPath::Compare(row, Path);
  if (Forward ? c >= 0 : c <= 0) {
    Path = row;
    return true;
  }
  TZYRKeyPath before = Path;
  if (Step(Session, false, before, !Forward)) {
    Path = before;
    return true;
  }
  // The range starts at the index's first (last) entry: stand before it.
  Path.Top().EntryNo += Forward ? -1 : 1;
  return true;
}

// NULL keys sit at one end of the tree (the start when the first column is
// ascending, the end when descending), so a comparison bound that leaves
// that end open would take them in. A comparison with NULL is never true:
// a comparison bound admits an entry only when, over the columns it fixes,
// a column that decides the comparison is reached before any NULL (in the
// entry or in the bound). Equality bounds keep matching NULL to NULL.
bool TZYRBTreeIndex::AdmitsEntry(const TZYRScanSearchCondition& C, const uint8_t* Bound, const uint8_t* Key) {
  const int32_t n = C.ColumnCount > 0 ? std::min(C.ColumnCount, FKeyRef.GetColumnCount()) : FKeyRef.GetColumnCount();
  // Column i decides when the columns before it are equal and it is not:
  // some column before the first NULL must differ, which one comparison of
  // the columns before that NULL tells.
  int32_t firstNull = 0;
  while (firstNull < n) {
    const int32_t at = FKeyRef.Columns[size_t(firstNull)].KeyOffset;
    if (Key[at] == 1 || Bound[at] == 1) break;
    ++firstNull;
  }
  if (firstNull == n) return true;
  if (firstNull == 0) return false;
  TZYRPartialKeyScope scope(FKeyRef, firstNull);
  return FKeyRef.CompareKeys(Key, Bound) != 0;
}

bool TZYRBTreeIndex::AdmitsRecord(const TZYRScanSearchCondition& C, const uint8_t* Record) {
  if (!IsComparison(&C)) return true;
  if (!C.RecordBuffer) throw EZYRException(20077, "Pointer is nil");
  // Without a NULL in the columns the bound fixes there is nothing to refuse.
  if (!KeyHoldsNull(Record, C.ColumnCount) && !KeyHoldsNull(C.RecordBuffer, C.ColumnCount)) return true;
  TKey bound(size_t(FKeyRef.KeySize)), key(size_t(FKeyRef.KeySize));
  FKeyRef.MakeKey(C.RecordBuffer, bound.data());
  FKeyRef.MakeKey(Record, key.data());
  return AdmitsEntry(C, bound.data(), key.data());
}

bool TZYRBTreeIndex::KeyHoldsNull(const uint8_t* Record, int32_t ColumnCount) {
  const int32_t n = ColumnCount > 0 ? std::min(ColumnCount, FKeyRef.GetColumnCount()) : FKeyRef.GetColumnCount();
  for (int32_t i = 0; i < n; ++i)
    if (IsBitSet(FKeyRef.Columns[size_t(i)].FieldNo, Record)) return true;
  return false;
}

// Moves the path off entries that a comparison bound of the scan refuses,
// stopping past the end path. The run of NULL first columns is passed with
// one descent, or ends the scan when it lies ahead up to the tree's end.
// False when no entry is left.
bool TZYRBTreeIndex::SkipRefusedEntries(int32_t Session, bool Forward, const TZYRScanSearchCondition* Start,
                                        const TZYRScanSearchCondition* End, const TZYRKeyPath* EndPath,
                                        TZYRKeyPath& Path, TZYRIndexScanState& State, std::optional<TZYRRecordID>& ID) {
  const TZYRScanSearchCondition* bounds[2] = {IsComparison(Start) ? Start : nullptr,
                                              IsComparison(End) && End != Start ? End : nullptr};
  if (!bounds[0] && !bounds[1]) return true;
  const size_t firstNull = size_t(FKeyRef.Columns.front().KeyOffset);
  TKey* boundKeys = State.BoundKeys;
  TKey& key = State.EntryKey;
  key.resize(size_t(FKeyRef.KeySize));
  for (int b = 0; b < 2; ++b) {
    if (!bounds[b]) continue;
    if (!bounds[b]->RecordBuffer) throw EZYRException(20077, "Pointer is nil");
    boundKeys[b].resize(size_t(FKeyRef.KeySize));
    FKeyRef.MakeKey(bounds[b]->RecordBuffer, boundKeys[b].data());
    if (boundKeys[b][firstNull] == 1) return false;  // a comparison with NULL admits nothing
  }
  const bool nullsFirst = !FKeyRef.Columns.front().Descending;
  // A damaged tree whose sibling links loop must not hold the scan forever.
  // The bound may cost a header read, so it is taken only once a run of
  // refused entries grows long; a scan step usually passes none.
  constexpr int64_t kUnboundedSteps = 64;
  int64_t limit = -1;
  for (int64_t steps = 0;; ++steps) {
    if (steps > kUnboundedSteps) {
      if (limit < 0) limit = int64_t(FPages.GetPageCount()) * FPages.GetPageSize() + 1;
      if (steps > limit) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", Path.Top().PageNo);
    }
    if (EndPath) {
      const int c = TZYRKeyPath::Compare(Path, *EndPath);
      if (Forward ? c > 0 : c < 0) return false;
    }
    TZYRRecordID id;
    ReadScanEntry(Session, Path, State, key.data(), &id);
    bool admitted = true;
    for (int b = 0; b < 2 && admitted; ++b)
      if (bounds[b]) admitted = AdmitsEntry(*bounds[b], boundKeys[b].data(), key.data());
    if (admitted) {
      ID = id;
      return true;
    }
    if (key[firstNull] == 1) {
      // Every entry from here to the tree's end in this direction has a NULL first column.
      if (Forward != nullsFirst) return false;
      // Jump to the first (last) entry whose first column is not NULL.
      TKey nullKey(size_t(FKeyRef.KeySize), 0);
      nullKey[firstNull] = 1;
      TZYRKeyPath past;
      TZYRPartialKeyScope scope(FKeyRef, 1);
      if (!Locate(Session, Forward, Forward ? ckGreater : ckLess, nullKey.data(), past)) return false;
      // In a damaged tree a NULL may stand among the values: only a jump ahead is taken.
      const int c = TZYRKeyPath::Compare(past, Path);
      if (Forward ? c > 0 : c < 0) {
        Path = past;
        continue;
      }
    }
    if (!Step(Session, false, Path, Forward)) return false;
  }
}

bool TZYRBTreeIndex::ScanNext(int32_t Session, bool First, bool Forward, const TZYRScanSearchCondition* Start,
                              const TZYRScanSearchCondition* End, const uint8_t* RecordBuffer, TZYRRecordID& ID,
                              TZYRIndexScanState* State) {
  if (!State) throw EZYRException(20077, "Pointer is nil");
  if (First && State->Started) throw EZYRException(20078, "Index error: invalid params");
  TZYRKeyPath& path = State->Path;
  bool positioned = false;  // the path stands on the entry to answer
  if (First || !State->Started) {
    path.Clear();
    if (!PositionScan(Session, First, Forward, Start, RecordBuffer, ID, path)) return false;
    positioned = First;
    if (!State->Started) {
      State->EndPath.reset();
      State->EndPending = false;
      if (Start) {
        const TZYRScanSearchCondition& bound = End ? *End : *Start;
        auto end = std::make_unique<TZYRKeyPath>();
        if (positioned && &bound == Start && HoldsOneEntryAtMost(*Start)) {
          // The start found the one entry there can be: it is the end too,
          // and a second descent would only find it again.
          *end = path;
        } else if (positioned && &bound == Start && Start->Kind == ckEqual) {
          // The start stands on the first entry of its equal run, which ends
          // no earlier: a look-up that takes one answer needs no second descent.
          State->EndPending = true;
        } else if (!LocateCondition(Session, !Forward, bound, *end)) {
          return false;  // no entry satisfies the far bound: the range is empty
        }
        if (!State->EndPending) State->EndPath = std::move(end);
      }
    }
  }
  if (!positioned && State->EndPending) {
    if (!Start || Start->Kind != ckEqual) throw EZYRException(20078, "Index error: invalid params");
    auto end = std::make_unique<TZYRKeyPath>();
    if (!LocateCondition(Session, !Forward, *Start, *end)) return false;
    State->EndPath = std::move(end);
    State->EndPending = false;
  }
  if (!positioned && !Step(Session, false, path, Forward)) return false;
  std::optional<TZYRRecordID> read;  // the entry's identifier, when the skip read it
  if (!SkipRefusedEntries(Session, Forward, Start, End ? End : Start, State->EndPath.get(), path, *State, read))
    return false;
  // Every answer, the first included, lies on this side of the end (the
  // skip compared the entry it read already).
  if (State->EndPath && !read) {
    const int c = TZYRKeyPath::Compare(path, *State->EndPath);
    if (Forward ? c > 0 : c < 0) return false;
  }
  if (read)
    ID = *read;
  else
    ReadEntry(Session, path, nullptr, &ID);
  if (!State->Started) {
    State->Forward = Forward;
    State->Started = true;
  }
  return true;
}

int TZYRBTreeIndex::GetBoundKind(const TZYRScanSearchCondition& Condition) {
  switch (Condition.Kind) {
    case ckGreater:
    case ckGreaterEqual: return -1;
    case ckLess:
    case ckLessEqual: return 1;
    default: return 0;
  }
}

bool TZYRBTreeIndex::RunPositions(int32_t Session, const uint8_t* Key, int32_t Columns, double& First, double& Last) {
  TZYRPartialKeyScope scope(FKeyRef, Columns);
  TZYRKeyPath path;
  if (!Locate(Session, true, ckEqual, Key, path)) return false;
  First = path.GetRelativePosition();
  if (!Locate(Session, false, ckEqual, Key, path)) return false;
  Last = path.GetRelativePosition();
  return true;
}

// The entries a comparison bound refuses (see AdmitsEntry) share, for some
// column j it fixes, the bound's first j columns and have a NULL in column j
// (or the bound has): each such run is contiguous in key order. Answers
// false when the bound refuses every entry (its first column is NULL).
bool TZYRBTreeIndex::AddRefusedRuns(int32_t Session, const TZYRScanSearchCondition& C,
                                    std::vector<std::pair<double, double>>& Runs) {
  const int32_t n = C.ColumnCount > 0 ? std::min(C.ColumnCount, FKeyRef.GetColumnCount()) : FKeyRef.GetColumnCount();
  TKey bound(size_t(FKeyRef.KeySize));
  FKeyRef.MakeKey(C.RecordBuffer, bound.data());
  TKey probe = bound;
  double first = 0, last = 0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t at = size_t(FKeyRef.Columns[size_t(j)].KeyOffset);
    if (bound[at] == 1) {
      // Every entry with the bound's first j columns compares with a NULL.
      if (j == 0) return false;
      if (RunPositions(Session, probe.data(), j, first, last)) Runs.emplace_back(first, last);
      return true;
    }
    probe[at] = 1;  // NULL in column j; NULLs compare equal whatever their bytes
    if (RunPositions(Session, probe.data(), j + 1, first, last)) Runs.emplace_back(first, last);
    probe[at] = bound[at];
  }
  return true;
}

int64_t TZYRBTreeIndex::EstimateRangeCount(int32_t Session, const TZYRScanSearchCondition& A, int64_t Total,
                                           const TZYRScanSearchCondition& B) {
  if (FRootPageNo == -1) return 0;
  const TZYRScanSearchCondition& lower = GetBoundKind(A) < 0 ? A : B;
  const TZYRScanSearchCondition& upper = &lower == &A ? B : A;
  TZYRKeyPath path;
  if (!LocateCondition(Session, true, lower, path)) return 0;
  const double f1 = path.GetRelativePosition();
  path.Clear();
  if (!LocateCondition(Session, false, upper, path)) return 0;
  const double f2 = path.GetRelativePosition();
  double width = f2 - f1;
  // A comparison bound answers no entry that compares with a NULL (ScanNext
  // passes them over), so neither does the estimate: the NULL keys at the
  // open end of a one-sided range, and those beside the bound's own key.
  std::vector<std::pair<double, double>> runs;
  for (const TZYRScanSearchCondition* c : {&lower, &upper == &lower ? nullptr : &upper}) {
    if (!IsComparison(c)) continue;
    if (!c->RecordBuffer) throw EZYRException(20077, "Pointer is nil");
    if (!AddRefusedRuns(Session, *c, runs)) return 0;
  }
  if (!runs.empty()) {
    for (auto& [from, to] : runs) from = std::max(from, f1), to = std::min(to, f2);
    std::sort(runs.begin(), runs.end());
    double covered = f1;  // the refused width is counted once where runs overlap
    for (const auto& [from, to] : runs) {
      if (to <= covered || from > to) continue;
      width -= to - std::max(from, covered);
      covered = to;
    }
  }
  const double estimate = std::nearbyint(width * double(Total));
  return std::clamp<int64_t>(int64_t(std::max(estimate, -1.0)), 0, Total);
}

namespace {

// Trees of more entries than this count their record numbers by walking
// the leaves each time rather than keep 24 bytes an entry.
constexpr size_t RecNoCacheLimit = size_t(4) << 20;

uint64_t RecNoKey(const TZYRRecordID& ID) { return (uint64_t(uint32_t(ID.PageNo)) << 16) | ID.ItemNo; }

}  // namespace

int32_t TZYRBTreeIndex::StateCounter() {
  int32_t counter = 0;
  if (FVisibility != nullptr && FVisibility->TrustedStateCounter(counter)) return counter;
  return FPages.GetStateCounter();
}

void TZYRBTreeIndex::KeepStepPath(int32_t Session, const TZYRRecordID& ID, const TZYRKeyPath& Path,
                                  const uint8_t* Key) {
  FStep.Valid = true;
  FStep.Session = Session;
  FStep.State = StateCounter();
  FStep.Dirty = FPages.GetDirtyPageCount(Session);
  FStep.ID = ID;
  FStep.Path = Path;
  FStep.Key.assign(Key, Key + FKeyRef.KeySize);
}

bool TZYRBTreeIndex::TakeStepPath(int32_t Session, const TZYRRecordID& ID, TZYRKeyPath& Path, uint8_t* Key) {
  if (!FStep.Valid || FStep.Session != Session || !(FStep.ID == ID) || FStep.State != StateCounter() ||
      FStep.Dirty != FPages.GetDirtyPageCount(Session))
    return false;
  Path = FStep.Path;
  // A new walk: its budget counts from here.
  Path.Steps = 0;
  std::memcpy(Key, FStep.Key.data(), FStep.Key.size());
  return true;
}

void TZYRBTreeIndex::DropRecNoCache() {
  FStep.Valid = false;
  if (!FRecNos.Valid && FRecNos.IDs.empty()) return;
  FRecNos.Valid = false;
  std::vector<TZYRRecordID>().swap(FRecNos.IDs);
  std::vector<std::pair<uint64_t, int64_t>>().swap(FRecNos.Positions);
}

TZYRBTreeIndex::TRecNoCache* TZYRBTreeIndex::RecNoCache(int32_t Session) {
  const int32_t state = StateCounter();
  const size_t dirty = FPages.GetDirtyPageCount(Session);
  if (FRecNos.Valid && FRecNos.Session == Session && FRecNos.State == state && FRecNos.Dirty == dirty)
    return &FRecNos;
  DropRecNoCache();
  TZYRKeyPath path;
  if (!First(Session, path)) return nullptr;
  std::vector<TZYRRecordID> ids;
  int32_t pageNo = path.Top().PageNo;
  for (int64_t steps = 0; pageNo != -1; ++steps) {
    if (steps > FPages.GetPageCount()) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", pageNo);
    auto page = LoadPage(Session, pageNo);
    const int32_t count = page->GetCount();
    if (ids.size() + size_t(std::max(count, 0)) > RecNoCacheLimit) return nullptr;
    for (int32_t i = 0; i < count; ++i) ids.push_back(page->RecordIDAt(i));
    pageNo = page->GetNext();
  }
  FRecNos.IDs = std::move(ids);
  FRecNos.Session = Session;
  FRecNos.State = state;
  FRecNos.Dirty = dirty;
  FRecNos.Valid = true;
  return &FRecNos;
}

int64_t TZYRBTreeIndex::GetRecNo(int32_t Session, const TZYRRecordID& ID, const uint8_t* Record,
                                 const TZYRRecordBitmap* Bitmap) {
  TZYRKeyPath path;
  if (!FindRecordKeyPath(Session, ID, Record, path)) return -1;
  const bool filtered = Bitmap && Bitmap->GetActive();
  if (!filtered) {
    if (TRecNoCache* cache = RecNoCache(Session)) {
      if (cache->Positions.empty()) {
        cache->Positions.reserve(cache->IDs.size());
        for (size_t i = 0; i < cache->IDs.size(); ++i) cache->Positions.emplace_back(RecNoKey(cache->IDs[i]), int64_t(i));
        std::sort(cache->Positions.begin(), cache->Positions.end());
      }
      const auto it = std::lower_bound(cache->Positions.begin(), cache->Positions.end(),
                                       std::pair<uint64_t, int64_t>{RecNoKey(ID), 0});
      if (it != cache->Positions.end() && it->first == RecNoKey(ID)) return it->second + 1;
    }
  }
  auto* bitmap = const_cast<TZYRRecordBitmap*>(Bitmap);  // Contains may collect
  int64_t n = 0;
  int32_t pageNo = path.Top().PageNo, last = path.Top().EntryNo;
  for (int64_t steps = 0; pageNo != -1; ++steps) {
    if (steps > FPages.GetPageCount()) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", pageNo);
    auto page = LoadPage(Session, pageNo);
    const int32_t upTo = last >= 0 ? last : page->GetCount() - 1;
    if (!filtered) {
      n += upTo + 1;
    } else {
      for (int32_t i = 0; i <= upTo; ++i)
        if (bitmap->Contains(page->RecordIDAt(i))) ++n;
    }
    pageNo = page->GetPrior();
    last = -1;
  }
  return n;
}

TZYRRecordID TZYRBTreeIndex::RecNoToRecordID(int32_t Session, const TZYRRecordBitmap* Bitmap, int64_t RecNo) {
  TZYRKeyPath path;
  if (!First(Session, path)) throw EZYRException(20074, "Cannot retreive record from empty index");
  const bool filtered = Bitmap && Bitmap->GetActive();
  if (!filtered) {
    if (TRecNoCache* cache = RecNoCache(Session)) {
      if (RecNo < 1 || RecNo > int64_t(cache->IDs.size()))
        throw EZYRException(20075, "Cannot set RecNo greater than RecordCount");
      return cache->IDs[size_t(RecNo - 1)];
    }
  }
  auto* bitmap = const_cast<TZYRRecordBitmap*>(Bitmap);
  int64_t counted = 0;
  int32_t pageNo = path.Top().PageNo;
  for (int64_t steps = 0; pageNo != -1; ++steps) {
    if (steps > FPages.GetPageCount()) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", pageNo);
    auto page = LoadPage(Session, pageNo);
    const int32_t count = page->GetCount();
    if (!filtered) {
      if (counted + count >= RecNo && RecNo >= 1) return page->RecordIDAt(int32_t(RecNo - 1 - counted));
      counted += count;
    } else {
      for (int32_t i = 0; i < count; ++i) {
        const TZYRRecordID id = page->RecordIDAt(i);
        if (!bitmap->Contains(id)) continue;
        if (counted == RecNo - 1) return id;
        ++counted;
      }
    }
    pageNo = page->GetNext();
  }
  throw EZYRException(20075, "Cannot set RecNo greater than RecordCount");
}

void TZYRBTreeIndex::RemoveDuplicateKeys(int32_t Session, TZYRRecordBitmap* Bitmap) {
  if (!Bitmap) throw EZYRException(20076, "Pointer is nil");
  TZYRKeyPath path;
  if (!First(Session, path)) return;
  TKey previous, key(size_t(FKeyRef.KeySize));
  std::vector<TZYRRecordID> drop;
  int32_t pageNo = path.Top().PageNo;
  for (int64_t steps = 0; pageNo != -1; ++steps) {
    if (steps > FPages.GetPageCount()) throw EZYRException::CreateFmt(20041, "Index page is damaged. PageNo=%d", pageNo);
    auto page = LoadPage(Session, pageNo);
    for (int32_t i = 0; i < page->GetCount(); ++i) {
      const TZYRRecordID id = page->RecordIDAt(i);
      if (!Bitmap->Contains(id)) continue;
      const uint8_t* k = page->EntryKey(i);
      if (!previous.empty() && FKeyRef.CompareKeys(previous.data(), k) == 0)
        drop.push_back(id);
      else
        previous.assign(k, k + FKeyRef.KeySize);
    }
    pageNo = page->GetNext();
  }
  for (const TZYRRecordID& id : drop) Bitmap->Remove(id);
}

}  // namespace kv::engine
